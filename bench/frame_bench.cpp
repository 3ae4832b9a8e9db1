// The whole pass of the game loop in a real window: events, step, stepTrain,
// draw and swap, through the real Application. Each scenario runs in a child
// process of its own (SDL and the window are set up once per process) and
// reports frames per second and the ratio of simulated to real time.
//
// Needs an X display; `make bench` runs it under xvfb-run.
#include <SDL.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Application.h"
#include "mechanics/World.h"
#include "tests/support/TrussGenerator.h"

namespace {

const double kRunSeconds = 10.0;  // wall-clock length of each scenario

struct Scenario {
    const char* name;
    const char* bridgeFile;  // nullptr: a generated truss
    int beams;
};

// A generated truss on flat ground, saved so that the game loads it as a player would.
std::string writeGeneratedBridge(int beams)
{
    World world;
    TrussSpec spec;
    spec.panels = trussPanelsForBeams(beams);
    spec.origin = Vec2(4, 20);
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

void runScenario(const Scenario& s)
{
    std::string bridge = s.bridgeFile ? s.bridgeFile : writeGeneratedBridge(s.beams);
    // Keep the banner out of the table.
    if (!std::freopen("/dev/null", "w", stdout))
        std::exit(1);
    World* world = new World;
    Application app;
    app.world = world;
    app.startup(800, 600, 0, bridge.c_str(), nullptr);
    if (!s.bridgeFile)
        unlink(bridge.c_str());
    app.handleKey(SDLK_t, 0);  // simulation with the train, when it can be placed
    const int beamCount = static_cast<int>(world->beams.size());
    const bool train = app.mode == TrainRun;

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    double simulated = 0.0;
    long passes = 0;
    double elapsed = 0.0;
    while (elapsed < kRunSeconds) {
        app.pass();
        simulated += app.lastPlan.count * app.lastPlan.dt;
        ++passes;
        if (app.mode == Simulate && train)
            app.handleKey(SDLK_t, 0);  // keep a train on the bridge
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::fprintf(stderr, "| %-34s | %6d | %5s | %8.0f | %7.3f | %6.3f |\n", s.name, beamCount,
                 train ? "yes" : "no", passes / elapsed, 1000.0 * elapsed / passes,
                 simulated / elapsed);
    SDL_Quit();
}

}  // namespace

int main()
{
    const Scenario scenarios[] = {
        {"example truss, default train", "data/examples/truss.brg", 0},
        {"generated truss, 500 beams", nullptr, 500},
        {"generated truss, 2000 beams", nullptr, 2000},
    };
    std::fprintf(stderr, "| %-34s | %6s | %5s | %8s | %7s | %6s |\n", "bridge", "beams", "train",
                 "passes/s", "ms/pass", "sim/real");
    std::fprintf(stderr, "|%s|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(),
                 std::string(8, '-').c_str(), std::string(7, '-').c_str(),
                 std::string(10, '-').c_str(), std::string(9, '-').c_str(),
                 std::string(10, '-').c_str());
    int failures = 0;
    for (const Scenario& s : scenarios) {
        const pid_t pid = fork();
        if (pid == 0) {
            runScenario(s);
            std::_Exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failures;
    }
    return failures ? 1 : 0;
}
