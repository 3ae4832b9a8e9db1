// The fixed-step pacing: how many 5 ms steps a pass makes for the time it
// took, and that any pattern of frame times gives vartok-sim's run at dt
// 0.005 to the last bit.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Pacing.h"
#include "files/StateFile.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"
#include "LoadTestRun.h"

namespace {

TEST(StepsForPass, FiveMillisecondStepsWithTheRestCarried)
{
    // One pass after another: real milliseconds, steps made, quarter
    // milliseconds still owed after it.
    const struct { uint32_t ms; bool slow; int steps; uint64_t owed; } passes[] = {
        {0, false, 0, 0},  {1, false, 0, 4},   {3, false, 0, 16},  {1, false, 1, 0},   // 5 ms: a step
        {5, false, 1, 0},  {7, false, 1, 8},   {3, false, 1, 0},   {16, false, 3, 4},
        {17, false, 3, 12}, {2, false, 1, 0},
        {40, false, 8, 0}, {41, false, 8, 4},  {1, false, 0, 8},   // the cap
        {45, false, 8, 8}, {58, false, 8, 0},  {203, false, 8, 12},  // beyond it: whole steps lost
        {4294967295u, false, 8, 12},
    };
    Watch watch;
    for (const auto& p : passes) {
        watch.slowMotion = p.slow;
        EXPECT_EQ(stepsForPass(watch, p.ms), p.steps) << p.ms << " ms";
        EXPECT_EQ(watch.owedQuarterMs, p.owed) << p.ms << " ms";
    }
}

TEST(StepsForPass, SlowMotionIsAQuarterOfRealTimeWithNothingLost)
{
    Watch watch;
    watch.slowMotion = true;
    uint32_t realMs = 0;
    int steps = 0;
    for (uint32_t ms : {3u, 7u, 1u, 19u, 2u, 8u, 40u, 0u, 13u, 27u}) {
        realMs += ms;
        steps += stepsForPass(watch, ms);
        EXPECT_EQ(steps * kStepQuarterMs + watch.owedQuarterMs, realMs) << "after " << realMs << " ms";
    }
    EXPECT_EQ(steps, 6);  // 120 ms of real time, 30 ms simulated
    // Switching back keeps what is owed: a quarter millisecond is worth the
    // same at either speed.
    watch.slowMotion = false;
    const uint64_t owed = watch.owedQuarterMs;
    EXPECT_EQ(stepsForPass(watch, 4), static_cast<int>((owed + 16) / kStepQuarterMs));
    // 160 real ms in slow motion are 40 simulated ms: 8 steps, none lost.
    Watch slow;
    slow.slowMotion = true;
    EXPECT_EQ(stepsForPass(slow, 160), 8);
    EXPECT_EQ(slow.owedQuarterMs, 0u);
}

TEST(StepsForPass, PausedNothingIsOwedAndDotMakesOneStep)
{
    Watch watch;
    EXPECT_EQ(stepsForPass(watch, 3), 0);
    watch.paused = true;
    EXPECT_EQ(stepsForPass(watch, 1000), 0);
    EXPECT_EQ(watch.owedQuarterMs, 12u) << "the pause owes nothing more";
    watch.stepRequested = true;
    EXPECT_EQ(stepsForPass(watch, 1000), 1);
    EXPECT_FALSE(watch.stepRequested);
    EXPECT_EQ(stepsForPass(watch, 1000), 0);
    watch.paused = false;
    EXPECT_EQ(stepsForPass(watch, 2), 1) << "3 ms before the pause and 2 after it make a step";

    // A replay keeps slow motion and nothing else; a new simulation keeps nothing.
    watch.slowMotion = true;
    watch.paused = true;
    watch.owedQuarterMs = 7;
    restartWatch(watch);
    EXPECT_TRUE(watch.slowMotion);
    EXPECT_FALSE(watch.paused);
    EXPECT_EQ(watch.owedQuarterMs, 0u);
    resetWatch(watch);
    EXPECT_FALSE(watch.slowMotion);
}

// Real milliseconds of successive passes, the clock read as whole
// milliseconds like SDL's: 16.7 ms frames come as 16 and 17.
std::vector<uint32_t> framePattern(const std::string& name, int passes)
{
    std::vector<uint32_t> ms;
    std::mt19937 random(12345);  // not rand(): that belongs to the run
    double clock = 0.0;
    uint32_t previous = 0;
    for (int i = 0; i < passes; ++i) {
        if (name == "1 ms")
            clock += 1.0;
        else if (name == "16.7 ms")
            clock += 1000.0 / 60.0;
        else if (name == "33 ms")
            clock += 33.0;
        else if (name == "random 0 to 60 ms")
            clock += std::uniform_real_distribution<double>(0.0, 60.0)(random);
        else  // one stall of 200 ms among 16.7 ms frames
            clock += i == passes / 3 ? 200.0 : 1000.0 / 60.0;
        const uint32_t now = static_cast<uint32_t>(clock);
        ms.push_back(now - previous);
        previous = now;
    }
    return ms;
}

// vartok-sim's state for this bridge and seed at dt 0.005, with the train or
// without, after steps passes (or the pass the train finished in).
std::string loadTestState(const std::string& bridge, uint32_t seed, int64_t steps, bool withTrain)
{
    std::vector<std::string> args = {"-b", bridge, "--dt", "0.005", "--seed", std::to_string(seed),
                                     "--seconds", std::to_string(steps * 0.005)};
    if (withTrain)
        args.push_back("--train");
    return load_test_run::stateOf(args);
}

struct PacedRun {
    std::string state;  // what the game wrote to the state file
    int64_t steps = 0;
};

// The game's run of the bridge under t with frame times from the pattern,
// through the pacing, until the train has left the bridge or maxPasses.
PacedRun pacedRun(const std::string& bridge, const std::vector<uint32_t>& frames, bool withTrain)
{
    model_test::TempDir dir;
    const std::string statePath = dir.file("state.txt");
    setenv(kStateVariable, statePath.c_str(), 1);
    World world;
    Application app;
    app.world = &world;
    app.campaign.trainFile = kDefaultTrain;
    PacedRun run;
    if (!world.loadBridge(bridge.c_str()) || !world.train.loadTrain(kDefaultTrain)) {
        unsetenv(kStateVariable);
        return run;
    }
    model_test::WorkingFolder folder;
    app.mode = Edit;
    app.handleKey(withTrain ? SDLK_t : SDLK_s, 0);
    for (uint32_t ms : frames) {
        app.stepSimulation(stepsForPass(app.watch, ms));
        if (withTrain && app.mode != TrainRun)
            break;  // the train left: its run has ended and written its state
    }
    run.steps = world.stepsMade;
    app.endRun();  // as s would (the state is written once a run)
    run.state = model_test::readFile(statePath);
    unsetenv(kStateVariable);
    return run;
}

// Every frame-time pattern makes the same steps as vartok-sim --dt 0.005 with
// the same seed: the same state at the train's finish, bit for bit, and, for
// the structure alone, the same state after the same number of steps.
TEST(FixedStep, EveryFramePatternGivesTheLoadTestsRun)
{
    const std::string bridge = std::string(VARTOK_FIXTURE_DIR) + "/window/marginal-fails.brg";
    const uint32_t seed = 20261225;
    setenv(kSeedVariable, std::to_string(seed).c_str(), 1);
    const std::string withTrain = loadTestState(bridge, seed, 6000, true);
    ASSERT_EQ(withTrain.rfind("steps 2268\n", 0), 0u) << withTrain.substr(0, 40);
    ASSERT_NE(withTrain.find("\ndebris 0\n"), std::string::npos);

    for (const char* name : {"1 ms", "16.7 ms", "33 ms", "random 0 to 60 ms", "stall of 200 ms"}) {
        // Enough passes for the crossing (11.34 s) at the pattern's speed.
        const std::string pattern = name;
        const int passes = pattern == "1 ms" ? 12000 : 1500;
        const PacedRun train = pacedRun(bridge, framePattern(pattern, passes), true);
        EXPECT_TRUE(train.state == withTrain) << name << ": the states differ";

        // Stopped once 6.8 s are simulated, with the first beam broken (at
        // 6.5 s) and its debris, drawn from rand(), in flight; and the
        // structure alone once 2.5 s are.
        for (const auto& cut : {std::make_pair(1360, true), std::make_pair(500, false)}) {
            std::vector<uint32_t> frames = framePattern(pattern, passes);
            Watch count;
            int steps = 0;
            uint32_t total = 0;
            size_t keep = 0;
            while (keep < frames.size() && steps < cut.first) {
                steps += stepsForPass(count, frames[keep]);
                total += frames[keep++];
            }
            frames.resize(keep);
            const PacedRun stopped = pacedRun(bridge, frames, cut.second);
            ASSERT_GT(stopped.steps, 0) << name;
            EXPECT_LE(stopped.steps * 5, static_cast<int64_t>(total)) << name;
            const std::string expected = loadTestState(bridge, seed, stopped.steps, cut.second);
            if (cut.second) {
                EXPECT_EQ(expected.find("\ndebris 0\n"), std::string::npos) << name << ": no debris in flight after " << stopped.steps << " steps";
            }
            EXPECT_TRUE(stopped.state == expected)
                << name << ": the states after " << stopped.steps << " steps differ";
        }
    }
    unsetenv(kSeedVariable);
}

}  // namespace
