// The whole pass of the game loop in a real window, through the real
// Application, on generated trusses of 50 to 10,000 beams with the default
// train kept on them. The tables:
//
// - Simulated seconds per real second, with the game's own loop (pass()) and
//   with the loop as it was before it followed the clock, in three regimes:
//   Mesa's software renderer as it comes; Mesa's no-op driver (GALLIUM_NOOP=1:
//   every CPU-side OpenGL call, nothing drawn), standing for a fast graphics
//   card; and a 60 Hz display with vertical sync (the swap shim preloaded,
//   every swap returns at the next 1/60 s tick).
// - What one pass costs on the software renderer: events, one 5 ms step and
//   stepTrain, drawing and the swap, without the wait for the clock. The
//   scene is drawn as the game draws it and as it was drawn before, vertex by
//   vertex (tests/support/ImmediateSceneDrawing.h), with the view at the
//   start of the bridge and in its middle; the heads-up display is off unless
//   the column says otherwise. The table is run three times over, and each
//   cell shows the lowest of its three median passes, so that load from
//   elsewhere on the machine drops out of the comparison.
//
// - What the heads-up display costs a pass (on/off rounds), and its work on
//   the game's thread alone in CPU time, which load elsewhere disturbs less.
// - Big bridges in real time, the view at their left end.
//
// Each cell runs in a process of its own (this program again, with the
// regime's environment). Needs an X display; `make bench` runs it under
// xvfb-run.
#include <GL/gl.h>
#include <SDL.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/HudDrawing.h"
#include "app/SceneDrawing.h"
#include "mechanics/World.h"
#include "tests/support/ImmediateSceneDrawing.h"
#include "tests/support/TrussGenerator.h"

namespace {

const double kRatioSeconds = 4.0;  // wall-clock length of a cell of the first table
const double kCostSeconds = 1.0;   // and of one round of a cell of the second
const int kCostRounds = 3;         // rounds over the whole second table; each cell keeps its best
const int kWarmUpPasses = 20;
const double kDisplayCostSeconds = 6.0;  // wall-clock length of the display's on/off rounds
const int kDisplayRoundPasses = 10;      // passes in one of those rounds
const int kRealTimeBeams[] = {100000, 1000000};  // the big bridges of the real-time table
const int kBridgeSizes[] = {50, 500, 2000, 10000};  // beams asked for
const Vec2 kOrigin(4, 20);                          // left deck anchor of the truss

using Clock = std::chrono::steady_clock;

// The CPU time of the calling thread, in seconds.
double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A generated truss on flat ground, saved so that the game loads it as a player would.
std::string writeGeneratedBridge(int beams)
{
    World world;
    TrussSpec spec;
    spec.panels = trussPanelsForBeams(beams);
    spec.origin = kOrigin;
    buildTruss(world, spec);
    const double right = spec.origin.x + spec.panels + 4;
    for (double x : {0.0, spec.origin.x, right}) {
        Node t(Vec2(x, 20));
        t.kind = Fixed;
        world.terrain.push_back(t);
    }
    char path[] = "/tmp/vartok-frame-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        std::exit(1);
    close(fd);
    if (!world.saveBridge(path))
        std::exit(1);
    return path;
}

// The game started on a generated truss with the train sent across (or,
// without withTrain, the simulation alone started).
void startGame(Application& app, int beams, bool withTrain = true)
{
    const std::string bridge = writeGeneratedBridge(beams);
    if (!std::freopen("/dev/null", "w", stdout))  // the banner
        std::exit(1);
    app.world = new World;
    app.startup(800, 600, 0, bridge.c_str(), nullptr);
    unlink(bridge.c_str());
    app.handleKey(withTrain ? SDLK_t : SDLK_s, 0);
    if (app.mode != (withTrain ? TrainRun : Simulate))
        std::exit(1);
}

// Sends the train again once it has left, so that one is always on the bridge.
void keepTrain(Application& app)
{
    if (app.mode == Simulate)
        app.handleKey(SDLK_t, 0);
}

// The game's own loop, or with before set the loop as it was: one step per
// pass of the elapsed time clamped to 1..5 ms, the scene sent vertex by
// vertex, no heads-up display. Reports passes, real seconds, simulated
// seconds and beams.
void ratioCell(int beams, bool before)
{
    Application app;
    startGame(app, beams);
    app.previousTicks = SDL_GetTicks();
    const Clock::time_point start = Clock::now();
    double simulated = 0.0;
    long passes = 0;
    double elapsed = 0.0;
    while (elapsed < kRatioSeconds) {
        if (before) {
            app.handleEvents();
            const uint32_t ms = SDL_GetTicks() - app.previousTicks;
            app.previousTicks = SDL_GetTicks();
            // One step of the pass's time, as the loop made it then.
            const double dt = std::min(std::max(ms, 1u), kStepMs) / 1000.0;
            app.world->step(dt);
            if (app.mode == TrainRun && app.world->train.stepTrain(dt))
                app.mode = Simulate;
            simulated += dt;
            immediate_scene::drawFrame(app);
            SDL_GL_SwapBuffers();
        } else {
            app.pass();
            simulated += app.lastSteps * kStepSeconds;
        }
        ++passes;
        keepTrain(app);
        elapsed = secondsSince(start);
    }
    std::fprintf(stderr, "result %ld %.6f %.6f %zu\n", passes, elapsed, simulated, app.world->beams.size());
    SDL_Quit();
}

// The median cost of a pass without the clock wait, in milliseconds.
void costCell(int beams, bool middle, bool immediate, bool hud)
{
    Application app;
    startGame(app, beams);
    app.display.on = hud;
    if (middle) {
        const int panels = trussPanelsForBeams(beams);
        const int left = static_cast<int>(kOrigin.x) + panels / 2 - static_cast<int>(app.view.width / 2);
        app.view.left = left;
        app.view.scrollMin = left;  // the view stays where it was put
        app.view.scrollMax = left;
        setupProjection(app.view);
    }
    std::vector<double> costs;
    const Clock::time_point start = Clock::now();
    for (int i = 0; secondsSince(start) < kCostSeconds || i < kWarmUpPasses; ++i) {
        const Clock::time_point t0 = Clock::now();
        app.handleEvents();
        app.stepSimulation(1);
        keepTrain(app);
        if (immediate) {
            immediate_scene::drawFrame(app);
            if (app.display.on)
                drawHud(app);
            SDL_GL_SwapBuffers();
        } else {
            app.draw();
        }
        if (i >= kWarmUpPasses)
            costs.push_back(1000.0 * secondsSince(t0));
    }
    std::sort(costs.begin(), costs.end());
    std::fprintf(stderr, "result %.4f %zu\n", costs[costs.size() / 2], costs.size());
    SDL_Quit();
}

// What the heads-up display costs a pass: rounds of passes (events, one 5 ms
// step and stepTrain, drawing, swap) with the display off and on in turn, in
// one process; each pair of rounds gives a difference, and the median of
// those is the cost, so that load from elsewhere on the machine, which comes
// and goes, drops out. Reports the median ms a pass with it on and off and
// the median difference.
void displayCostCell(int beams)
{
    Application app;
    startGame(app, beams);
    std::vector<double> on, off, differences;
    const Clock::time_point start = Clock::now();
    for (int round = 0; secondsSince(start) < kDisplayCostSeconds || round < 8; ++round) {
        const bool displayOn = round % 2 == 1;
        app.display.on = displayOn;
        for (int i = 0; i < 2; ++i) {
            app.handleEvents();
            app.stepSimulation(1);
            keepTrain(app);
            app.draw();
        }
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < kDisplayRoundPasses; ++i) {
            app.handleEvents();
            app.stepSimulation(1);
            keepTrain(app);
            app.draw();
        }
        const double pass = 1000.0 * secondsSince(t0) / kDisplayRoundPasses;
        (displayOn ? on : off).push_back(pass);
        if (displayOn)
            differences.push_back(pass - off.back());
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::fprintf(stderr, "result %.4f %.4f %.4f\n", median(on), median(off), median(differences));
    SDL_Quit();
}

// The display's work, measured in the CPU time of this thread (run with
// LP_NUM_THREADS=0, so that the software renderer draws on it too, which
// load from elsewhere on the machine disturbs far less than wall time): a
// frame drawn and finished (glFinish) without and with the display in turn,
// and the display's own calls until they return, and the frame with the
// display's panels layered (hudBackedPanels(false)). Reports the medians:
// frame without, frame with, the calls, the difference, and the difference
// with the panels layered.
void displayPartsCell(int beams)
{
    Application app;
    startGame(app, beams);
    std::vector<double> off, on, calls, differences, layered;
    for (int i = 0; i < 10; ++i) {
        app.stepSimulation(1);
        keepTrain(app);
        app.draw();
    }
    const Clock::time_point start = Clock::now();
    while (secondsSince(start) < kDisplayCostSeconds) {
        app.stepSimulation(1);
        keepTrain(app);
        double t0 = threadSeconds();
        drawFrame(app);
        glFinish();
        off.push_back(1000.0 * (threadSeconds() - t0));
        t0 = threadSeconds();
        drawFrame(app);
        const double t1 = threadSeconds();
        drawHud(app);
        calls.push_back(1000.0 * (threadSeconds() - t1));
        glFinish();
        on.push_back(1000.0 * (threadSeconds() - t0));
        differences.push_back(on.back() - off.back());
        // The same frame with the display's panels and texts blended in
        // turn, as it was drawn before its panels were backed.
        hudBackedPanels(false);
        t0 = threadSeconds();
        drawFrame(app);
        drawHud(app);
        glFinish();
        layered.push_back(1000.0 * (threadSeconds() - t0) - off.back());
        hudBackedPanels(true);
        SDL_GL_SwapBuffers();
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::fprintf(stderr, "result %.4f %.4f %.4f %.4f %.4f\n", median(off), median(on), median(calls),
                 median(differences), median(layered));
    SDL_Quit();
}

// The game's own loop on a big bridge without the train, the view at its
// left end: simulated seconds per real second, and the passes.
void realTimeCell(int beams)
{
    Application app;
    startGame(app, beams, false);
    app.previousTicks = SDL_GetTicks();
    const Clock::time_point start = Clock::now();
    double simulated = 0.0;
    long passes = 0;
    double elapsed = 0.0;
    while (elapsed < kRatioSeconds) {
        app.pass();
        simulated += app.lastSteps * kStepSeconds;
        ++passes;
        elapsed = secondsSince(start);
    }
    std::fprintf(stderr, "result %ld %.6f %.6f %zu\n", passes, elapsed, simulated,
                 app.world->beams.size());
    SDL_Quit();
}

// Runs this program again for one cell with the regime's environment and
// returns the numbers of its result line (empty when it failed).
std::vector<double> runCell(const std::vector<std::string>& args, const char* regime)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 2);
        if (std::strcmp(regime, "noop") == 0)
            setenv("GALLIUM_NOOP", "1", 1);
        else if (std::strcmp(regime, "onethread") == 0)
            setenv("LP_NUM_THREADS", "0", 1);
        else if (std::strcmp(regime, "60hz") == 0)
            setenv("LD_PRELOAD", VARTOK_SWAP_WAIT, 1);
        std::vector<char*> argv;
        static char self[] = "vartok_frame_bench";
        argv.push_back(self);
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string output;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        output.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<double> numbers;
    const size_t at = output.find("result ");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos) {
        std::fprintf(stderr, "cell failed:\n%s", output.c_str());
        return numbers;
    }
    const char* p = output.c_str() + at + 7;
    char* end = nullptr;
    for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
        numbers.push_back(v);
        p = end;
    }
    return numbers;
}

std::string withThousands(long v)
{
    std::string s = std::to_string(v);
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3)
        s.insert(static_cast<size_t>(i), ",");
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--ratio") == 0) {
        ratioCell(std::atoi(argv[2]), std::strcmp(argv[3], "before") == 0);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--display-cost") == 0) {
        displayCostCell(std::atoi(argv[2]));
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--display-parts") == 0) {
        displayPartsCell(std::atoi(argv[2]));
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--real-time") == 0) {
        realTimeCell(std::atoi(argv[2]));
        return 0;
    }
    if (argc >= 6 && std::strcmp(argv[1], "--cost") == 0) {
        costCell(std::atoi(argv[2]), std::strcmp(argv[3], "middle") == 0,
                 std::strcmp(argv[4], "immediate") == 0, std::strcmp(argv[5], "hud") == 0);
        return 0;
    }

    int failures = 0;
    std::printf("Simulated / real time (ms per pass), the view at the start, the loop as it was "
                "before and the game's own loop now:\n\n");
    std::printf("| beams | software renderer, before | now | no-op driver, before | now "
                "| 60 Hz with vertical sync, before | now |\n");
    std::printf("|--:|--:|--:|--:|--:|--:|--:|\n");
    for (int beams : kBridgeSizes) {
        std::string row;
        long count = 0;
        for (const char* regime : {"llvmpipe", "noop", "60hz"}) {
            for (const char* loop : {"before", "now"}) {
                const std::vector<double> r = runCell({"--ratio", std::to_string(beams), loop}, regime);
                char cell[64];
                if (r.size() < 4) {
                    ++failures;
                    std::snprintf(cell, sizeof cell, " failed |");
                } else {
                    count = static_cast<long>(r[3]);
                    std::snprintf(cell, sizeof cell, " %.3f (%.2f) |", r[2] / r[1], 1000.0 * r[1] / r[0]);
                }
                row += cell;
            }
        }
        std::printf("| %s |%s\n", withThousands(count).c_str(), row.c_str());
        std::fflush(stdout);
    }

    std::printf("\nOne pass on the software renderer, median ms (events, one step, draw, swap):\n\n");
    std::printf("| beams | before, start | before, middle | now, start | now, middle | now, middle, with the display |\n");
    std::printf("|--:|--:|--:|--:|--:|--:|\n");
    struct Column { const char* view; const char* drawing; const char* hud; };
    const Column columns[] = {
        {"start", "immediate", "nohud"}, {"middle", "immediate", "nohud"},
        {"start", "batched", "nohud"},   {"middle", "batched", "nohud"},
        {"middle", "batched", "hud"},
    };
    const size_t sizes = sizeof kBridgeSizes / sizeof kBridgeSizes[0];
    const size_t columnCount = sizeof columns / sizeof columns[0];
    std::vector<double> best(sizes * columnCount, -1.0);
    for (int round = 0; round < kCostRounds; ++round) {
        for (size_t b = 0; b < sizes; ++b) {
            for (size_t c = 0; c < columnCount; ++c) {
                const Column& col = columns[c];
                const std::vector<double> r = runCell(
                    {"--cost", std::to_string(kBridgeSizes[b]), col.view, col.drawing, col.hud}, "llvmpipe");
                double& cell = best[b * columnCount + c];
                if (r.empty())
                    ++failures;
                else if (cell < 0.0 || r[0] < cell)
                    cell = r[0];
            }
        }
    }
    for (size_t b = 0; b < sizes; ++b) {
        std::string row;
        for (size_t c = 0; c < columnCount; ++c) {
            char cell[32];
            const double v = best[b * columnCount + c];
            if (v < 0.0)
                std::snprintf(cell, sizeof cell, " failed |");
            else
                std::snprintf(cell, sizeof cell, " %.3f |", v);
            row += cell;
        }
        std::printf("| %s |%s\n",
                    withThousands(trussBeamCount(trussPanelsForBeams(kBridgeSizes[b]))).c_str(),
                    row.c_str());
    }

    std::printf("\nThe heads-up display on the software renderer: ms a pass with it on and off "
                "(the median of short rounds of each in turn) and the median difference of a "
                "round with it on from the round before:\n\n");
    std::printf("| beams | display on | display off | the display's cost |\n");
    std::printf("|--:|--:|--:|--:|\n");
    for (int beams : kBridgeSizes) {
        const std::vector<double> r = runCell({"--display-cost", std::to_string(beams)}, "llvmpipe");
        const std::string count = withThousands(trussBeamCount(trussPanelsForBeams(beams)));
        if (r.size() < 3) {
            ++failures;
            std::printf("| %s | failed | | |\n", count.c_str());
        } else {
            std::printf("| %s | %.3f | %.3f | %.3f |\n", count.c_str(), r[0], r[1], r[2]);
        }
        std::fflush(stdout);
    }

    std::printf("\nThe same display's work, the software renderer on the game's thread alone "
                "(LP_NUM_THREADS=0), CPU ms of that thread a frame (medians): the frame drawn and "
                "finished without the display, with it, the display's own calls, the difference, and the "
                "difference with its panels and texts blended in turn as before they were backed:\n\n");
    std::printf("| beams | without | with | the display's calls | the display's work | layered |\n");
    std::printf("|--:|--:|--:|--:|--:|--:|\n");
    for (int beams : kBridgeSizes) {
        const std::vector<double> r = runCell({"--display-parts", std::to_string(beams)}, "onethread");
        const std::string count = withThousands(trussBeamCount(trussPanelsForBeams(beams)));
        if (r.size() < 5) {
            ++failures;
            std::printf("| %s | failed | | | | |\n", count.c_str());
        } else {
            std::printf("| %s | %.3f | %.3f | %.3f | %.3f | %.3f |\n", count.c_str(), r[0], r[1], r[2], r[3], r[4]);
        }
        std::fflush(stdout);
    }

    std::printf("\nBig bridges without the train, the view at the left end, the game's own loop "
                "on the software renderer: simulated / real time (ms per pass):\n\n");
    std::printf("| beams | simulated / real |\n");
    std::printf("|--:|--:|\n");
    for (int beams : kRealTimeBeams) {
        const std::vector<double> r = runCell({"--real-time", std::to_string(beams)}, "llvmpipe");
        if (r.size() < 4) {
            ++failures;
            std::printf("| %s | failed |\n", withThousands(beams).c_str());
        } else {
            std::printf("| %s | %.3f (%.2f) |\n", withThousands(static_cast<long>(r[3])).c_str(),
                        r[2] / r[1], 1000.0 * r[1] / r[0]);
        }
        std::fflush(stdout);
    }
    return failures ? 1 : 0;
}
