// The window's run is vartok-sim's run: two marginal bridges (each passes at
// some step length and fails at others) sent across in the real game, with
// the loop unthrottled and with every buffer swap held to a 60 Hz tick, give
// the very end state that vartok-sim writes for the command the game names,
// and the replay with r gives it again. They run beside other tests: a pass
// that comes late then drops time, and the run must stay the same.
#include <gtest/gtest.h>

#include <string>

#include "window/FixedStepSupport.h"

using namespace wintest;

namespace {

void checkCrossing(const Marginal& bridge, const FrameRate& rate)
{
    // The whole crossing: the game writes the state as the train leaves.
    GameProcess game;
    ASSERT_GE(crossOnce(game, bridge, rate), 0) << game.report();
    const std::string first = game.readFile(kStateFile);
    keepScreenshotOnFailure(game, std::string("fixed-step-") + bridge.file);

    // The command the display gives, run where the game ran.
    const int status = runLoadTest(game.workDir, {"-b", "data/tested.brg", "--train", "--seed", kSeed,
                                                  "--state", "expected-state.txt"});
    ASSERT_EQ(status, bridge.holds ? 0 : 3) << game.readFile("load-test.out");
    const std::string report = game.readFile("load-test.out");
    EXPECT_NE(report.find(bridge.failure), std::string::npos) << report;
    EXPECT_TRUE(first == game.readFile("expected-state.txt"))
        << rate.name << ": the window's end state is not vartok-sim's";

    // r: the same run again, bit for bit.
    ASSERT_TRUE(game.removeFile(kStateFile));
    ASSERT_TRUE(game.key(XK_r)) << game.report();
    ASSERT_GE(waitForState(game, kCrossingTimeoutMs), 0) << game.report();
    EXPECT_TRUE(game.readFile(kStateFile) == first) << rate.name << ": the replay differs";
    quitWithEscape(game);
}

TEST(FixedStep, MarginalBridgeThatHoldsUnthrottled) { checkCrossing(kHolds, kPlain); }
TEST(FixedStep, MarginalBridgeThatHoldsAtSixtyHertz) { checkCrossing(kHolds, kSixty); }
TEST(FixedStep, MarginalBridgeThatFailsUnthrottled) { checkCrossing(kFails, kPlain); }
TEST(FixedStep, MarginalBridgeThatFailsAtSixtyHertz) { checkCrossing(kFails, kSixty); }

// The marginal bridges are marginal: vartok-sim gives another verdict at
// another step length (the window's old steps ran from 1 to 5 ms).
TEST(FixedStep, TheMarginalBridgesChangeTheirVerdictWithTheStep)
{
    GameProcess game;  // only for its working folder with data/
    ASSERT_TRUE(game.ready());
    const struct { const Marginal* bridge; const char* dt; int status; } cases[] = {
        {&kHolds, "0.005", 0}, {&kHolds, "0.003", 3}, {&kFails, "0.005", 3}, {&kFails, "0.003", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runLoadTest(game.workDir, {"-b", fixture(c.bridge->file), "--train", "--seed", "1",
                                             "--dt", c.dt}),
                  c.status)
            << c.bridge->file << " at dt " << c.dt;
    }
}

}  // namespace
