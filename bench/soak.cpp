// Soak run of the model: train runs back to back for minutes of simulated
// time, on a bridge that holds and on one that breaks, the way a player who
// keeps restarting the train would run them (startSimulation, findDeckPath,
// startTrain, then step and stepTrain until the train has left the bridge or
// the run's time is up). It is built with AddressSanitizer, so any memory
// error ends it, and the leak check runs at exit. Besides, it fails when
//  - a position the drawing reads (joints, train nodes, debris, smoke) is not
//    finite after a step, or
//  - the heap in use after a run grows beyond the figure of the first runs
//    (every run ends with the debris and the smoke emptied, so nothing that a
//    run allocates may be left over).
//
// Usage: vartok_soak [simulated seconds per bridge]    (default 600)
// Runs from the repository root, where data/ and bench/fixtures/ resolve.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#define VARTOK_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARTOK_SOAK_ASAN 1
#endif
#endif

#ifdef VARTOK_SOAK_ASAN
extern "C" {
size_t __sanitizer_get_current_allocated_bytes();

// The soak's own defaults; ASAN_OPTIONS in the environment still override them.
const char* __asan_default_options()
{
    return "detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1";
}
}
#endif

namespace {

using model_test::brokenBeams;

const double kDefaultSecondsPerBridge = 600.0;  // simulated seconds per bridge
const double kRunLimitSeconds = 30.0;  // simulated; a train that has not left by then is stopped
const unsigned kModelSeed = 20240607;  // srand() seed for the model's own draws
const uint32_t kStepSeed = 1789;       // mt19937 seed for the step lengths
const uint32_t kMinStepMs = 1;         // the main loop's step is 1..5 ms
const uint32_t kStepChoices = 5;
const int kWarmupRuns = 2;             // runs whose heap figure is the baseline
const size_t kGrowthSlack = 4096;      // bytes the heap after a run may exceed the baseline
const int kHeapSampleSteps = 256;      // steps between two samples of the heap during a run

enum Expectation { Holds, Breaks };

struct Scenario {
    const char* name;
    const char* bridgeFile;
    const char* trainFile;
    Expectation expected;
};

// Bytes the program holds on the heap right now.
size_t heapInUse()
{
#ifdef VARTOK_SOAK_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Resident set size of the process, from /proc/self/statm.
size_t residentBytes()
{
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long total = 0;
    unsigned long resident = 0;
    const int got = std::fscanf(statm, "%lu %lu", &total, &resident);
    std::fclose(statm);
    if (got != 2)
        return 0;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

double kib(size_t bytes) { return bytes / 1024.0; }

bool finite(const Vec2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Figures of one scenario.
struct Soak {
    int runs = 0;
    int finished = 0;        // runs in which the train left the bridge
    int brokeSomething = 0;  // runs in which at least one beam broke
    long steps = 0;
    double simulated = 0.0;  // seconds
    long positionsChecked = 0;
    size_t maxDebris = 0;
    size_t maxSmoke = 0;
    size_t heapFirst = 0;    // after the first run
    size_t heapLast = 0;     // after the last run
    size_t heapMax = 0;      // largest figure after a run
    size_t heapBaseline = 0; // largest figure after the warm-up runs
    size_t heapPeak = 0;     // largest sample during the runs
    size_t rssFirst = 0;
    size_t rssLast = 0;
    size_t rssMax = 0;
    std::string failure;     // empty while everything is sound
};

// Every position the drawing of a running simulation reads. Records the first
// one that is not finite in soak.failure.
bool checkPositions(const World& world, Soak& soak, double runTime)
{
    char where[160];
    const auto fail = [&](const char* what, long index, const Vec2& p) {
        std::snprintf(where, sizeof where, "run %d, %.3f s into it: %s %ld at (%g, %g)",
                      soak.runs, runTime, what, index, p.x, p.y);
        soak.failure = where;
        return false;
    };
    long i = 0;
    for (const Node& n : world.nodes) {
        if (!finite(n.pos))
            return fail("joint", i, n.pos);
        ++i;
    }
    i = 0;
    for (const Node& n : world.train.nodes) {
        if (!finite(n.pos))
            return fail("train node", i, n.pos);
        ++i;
    }
    i = 0;
    for (const Particle& p : world.debris.particles) {
        if (!finite(p.pos))
            return fail("debris particle", i, p.pos);
        ++i;
    }
    i = 0;
    for (const Particle& p : world.train.smoke.particles) {
        if (!finite(p.pos))
            return fail("smoke particle", i, p.pos);
        ++i;
    }
    soak.positionsChecked += static_cast<long>(world.nodes.size() + world.train.nodes.size() +
                                                world.debris.particles.size() +
                                                world.train.smoke.particles.size());
    return true;
}

// One train run from a fresh start of the structure; false on a failure.
bool runOnce(World& world, std::mt19937& stepLengths, double budget, Soak& soak)
{
    Train& train = world.train;
    world.startSimulationAndFindDeck();
    if (!train.startTrain(world)) {
        soak.failure = "the train could not be placed on the roadway";
        return false;
    }
    ++soak.runs;

    double runTime = 0.0;
    bool left = false;
    long stepsInRun = 0;
    while (runTime < kRunLimitSeconds && soak.simulated + runTime < budget) {
        const double dt = (kMinStepMs + stepLengths() % kStepChoices) / 1000.0;
        world.step(dt);
        const int done = train.stepTrain(dt);
        runTime += dt;
        ++stepsInRun;
        if (!checkPositions(world, soak, runTime))
            return false;
        if (world.debris.particles.size() > soak.maxDebris)
            soak.maxDebris = world.debris.particles.size();
        if (train.smoke.particles.size() > soak.maxSmoke)
            soak.maxSmoke = train.smoke.particles.size();
        if (stepsInRun % kHeapSampleSteps == 0 && heapInUse() > soak.heapPeak)
            soak.heapPeak = heapInUse();
        if (done) {
            left = true;
            break;
        }
    }
    soak.simulated += runTime;
    soak.steps += stepsInRun;
    soak.finished += left ? 1 : 0;
    soak.brokeSomething += brokenBeams(world) > 0 ? 1 : 0;

    // As the player does: s stops a train still on the bridge, s again leaves
    // the simulation and empties the smoke and the debris.
    if (!left)
        train.stopTrain();
    train.smoke.clear();
    world.debris.clear();
    return true;
}

// Heap and resident size after a run; false when the heap grew past the
// baseline of the warm-up runs.
bool recordMemory(Soak& soak)
{
    const size_t heap = heapInUse();
    const size_t rss = residentBytes();
    if (soak.runs == 1) {
        soak.heapFirst = heap;
        soak.rssFirst = rss;
    }
    soak.heapLast = heap;
    soak.rssLast = rss;
    if (heap > soak.heapMax)
        soak.heapMax = heap;
    if (rss > soak.rssMax)
        soak.rssMax = rss;
    if (heap > soak.heapPeak)
        soak.heapPeak = heap;
    if (soak.runs <= kWarmupRuns) {
        if (heap > soak.heapBaseline)
            soak.heapBaseline = heap;
        return true;
    }
    if (heap > soak.heapBaseline + kGrowthSlack) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "heap grew after run %d: %zu bytes in use, %zu after the first %d runs",
                      soak.runs, heap, soak.heapBaseline, kWarmupRuns);
        soak.failure = text;
        return false;
    }
    return true;
}

Soak runScenario(const Scenario& s, double budget)
{
    Soak soak;
    std::srand(kModelSeed);
    std::mt19937 stepLengths(kStepSeed);
    World world;
    if (!world.loadBridge(s.bridgeFile)) {
        soak.failure = std::string("cannot read ") + s.bridgeFile;
        return soak;
    }
    if (!world.train.loadTrain(s.trainFile)) {
        soak.failure = std::string("cannot read ") + s.trainFile;
        return soak;
    }
    while (soak.simulated < budget) {
        if (!runOnce(world, stepLengths, budget, soak) || !recordMemory(soak))
            break;
    }
    return soak;
}

void printRow(const Scenario& s, const Soak& soak, double wall)
{
    std::printf("| %-17s | %5d | %8d | %6d | %7.1f | %6.1f | %11ld | %6zu | %6zu |\n", s.name,
                soak.runs, soak.finished, soak.brokeSomething, soak.simulated, wall,
                soak.positionsChecked, soak.maxDebris, soak.maxSmoke);
}

void printMemory(const Scenario& s, const Soak& soak)
{
    std::printf("  %-17s heap after a run: first %.1f KiB, last %.1f KiB, max %.1f KiB"
                " (peak during runs %.1f KiB); RSS after a run: first %.1f MiB, last %.1f MiB,"
                " max %.1f MiB\n",
                s.name, kib(soak.heapFirst), kib(soak.heapLast), kib(soak.heapMax),
                kib(soak.heapPeak), kib(soak.rssFirst) / 1024.0, kib(soak.rssLast) / 1024.0,
                kib(soak.rssMax) / 1024.0);
}

}  // namespace

int main(int argc, char** argv)
{
    double perBridge = kDefaultSecondsPerBridge;
    if (argc > 1) {
        char* end = nullptr;
        perBridge = std::strtod(argv[1], &end);
        if (end == argv[1] || *end != '\0' || !(perBridge > 0.0)) {
            std::fprintf(stderr, "usage: %s [simulated seconds per bridge]\n", argv[0]);
            return 1;
        }
    }

    // Each bridge's time is shared between its two trains.
    const Scenario scenarios[] = {
        {"truss, S-Bahn", "data/examples/truss.brg", "data/sbahn.trn", Holds},
        {"truss, steam", "data/examples/truss.brg", "data/steam.trn", Holds},
        {"bare deck, steam", "bench/fixtures/bare-deck.brg", "data/steam.trn", Breaks},
        {"bare deck, S-Bahn", "bench/fixtures/bare-deck.brg", "data/sbahn.trn", Breaks},
    };
    const double budget = perBridge / 2.0;

#ifdef VARTOK_SOAK_ASAN
    std::printf("soak under AddressSanitizer");
#else
    std::printf("soak without AddressSanitizer");
#endif
    std::printf(": %.0f s simulated per bridge, runs of at most %.0f s, steps of 1..5 ms"
                " (mt19937 seed %u, srand seed %u)\n",
                perBridge, kRunLimitSeconds, kStepSeed, kModelSeed);
    std::printf("| %-17s | %5s | %8s | %6s | %7s | %6s | %11s | %6s | %6s |\n", "bridge, train",
                "runs", "finished", "broken", "sim s", "wall s", "positions", "debris",
                "smoke");
    std::printf("|-------------------|-------|----------|--------|---------|--------|"
                "-------------|--------|--------|\n");
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    int failures = 0;
    Soak results[sizeof scenarios / sizeof scenarios[0]];
    int index = 0;
    for (const Scenario& s : scenarios) {
        const Clock::time_point start = Clock::now();
        Soak soak = runScenario(s, budget);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        printRow(s, soak, wall);
        std::fflush(stdout);
        results[index++] = soak;
    }
    index = 0;
    for (const Scenario& s : scenarios) {
        const Soak& soak = results[index++];
        printMemory(s, soak);
        if (!soak.failure.empty()) {
            std::printf("  %-17s FAILED: %s\n", s.name, soak.failure.c_str());
            ++failures;
            continue;
        }
        // The scenarios must be what they claim, or they soak the wrong paths.
        if (s.expected == Holds && (soak.brokeSomething > 0 || soak.finished < soak.runs - 1))
            std::printf("  %-17s note: meant to hold, but %d of %d runs broke a beam and %d"
                        " finished\n",
                        s.name, soak.brokeSomething, soak.runs, soak.finished);
        if (s.expected == Breaks && soak.brokeSomething < soak.runs) {
            std::printf("  %-17s FAILED: meant to break, but only %d of %d runs broke a beam\n",
                        s.name, soak.brokeSomething, soak.runs);
            ++failures;
        }
    }
    std::printf("soak %s: every drawn position finite after every step, heap after each run"
                " within %zu bytes of the first %d runs%s\n",
                failures ? "FAILED" : "passed", kGrowthSlack, kWarmupRuns,
                failures ? " (see above)" : "");
    return failures ? 1 : 0;
}
