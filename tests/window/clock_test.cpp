// Simulated against real time over a whole crossing of a marginal bridge in
// the real game, unthrottled and with every swap held to a 60 Hz tick: within
// 3 %. Run alone (ctest runs these serially), since a starved game drops the
// time of passes slower than 40 ms by design.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "window/FixedStepSupport.h"

using namespace wintest;

namespace {

void checkClock(const Marginal& bridge, const FrameRate& rate)
{
    GameProcess game;
    const long realMs = crossOnce(game, bridge, rate);
    ASSERT_GE(realMs, 0) << game.report();
    const std::string state = game.readFile(kStateFile);
    long steps = 0;
    ASSERT_EQ(std::sscanf(state.c_str(), "steps %ld", &steps), 1) << state.substr(0, 40);
    const double ratio = steps * 0.005 / (realMs / 1000.0);
    std::fprintf(stderr, "%s, %s: %ld steps, %.3f s simulated in %.3f s, ratio %.4f\n", bridge.file,
                 rate.name, steps, steps * 0.005, realMs / 1000.0, ratio);
    EXPECT_NEAR(ratio, 1.0, 0.03) << rate.name;
    quitWithEscape(game);
}

TEST(FixedStepClock, CrossingKeepsToTheClockUnthrottled) { checkClock(kHolds, kPlain); }
TEST(FixedStepClock, CrossingKeepsToTheClockAtSixtyHertz) { checkClock(kHolds, kSixty); }

}  // namespace
