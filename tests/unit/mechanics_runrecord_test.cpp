// What the World keeps of a run: the first beam that broke (which, when, how
// far strained, stretched or compressed) and every beam's peak strains.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mechanics/Limits.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"

namespace {

const double kStiffness = 10000000.0;  // N per unit, the structure's beams
const double kGravity = 9.81;          // m/s^2
const double kDt = 0.005;              // s

Node fixedAt(const Vec2& p)
{
    Node node(p);
    node.kind = Fixed;
    return node;
}

// Free joints on unit bars from fixed joints, one bar per load pushed the
// given way (down: the joint hangs below its support; up: the joint stands on
// it and the bar is a post). The loads grow by rampPerStep newtons each step,
// so slowly that each bar follows them statically: its strain is its joint's
// weight plus the load over the stiffness.
struct LoadedBars {
    World world;
    std::vector<int> joints;  // the free joint of each bar
    double rampPerStep;       // N
};

void addBar(LoadedBars& bars, double x, bool post)
{
    World& w = bars.world;
    const int support = static_cast<int>(w.nodes.size());
    w.nodes.push_back(fixedAt(Vec2(x, 10)));
    w.nodes.push_back(Node(Vec2(x, post ? 11 : 9)));
    w.beams.push_back(Beam(support, support + 1));
    bars.joints.push_back(support + 1);
}

// Steps until a beam broke (at most maxSteps), each step's load set before it.
void stepUntilABeamBreaks(LoadedBars& bars, int maxSteps)
{
    World& w = bars.world;
    for (int n = 1; n <= maxSteps && w.firstFailure.beam < 0; ++n) {
        for (int k : bars.joints)
            w.nodes[k].load = bars.rampPerStep * n;
        w.step(kDt);
    }
}

// By hand: a unit bar with a 600 kg joint (half of 1,200 kg) carries
// 600 g + load; it breaks at the first step n in which that exceeds the limit
// times the stiffness, i.e. n > (limit * k - 600 g) / ramp.
int64_t passByHand(double limit, double ramp)
{
    return static_cast<int64_t>(std::floor((limit * kStiffness - 600.0 * kGravity) / ramp)) + 1;
}

TEST(RunRecord, TheFirstFailureOfABarIsWhereTheStaticsPutIt)
{
    const struct {
        const char* name;
        bool post;
        double limit;
        FailureMode mode;
    } cases[] = {
        {"hanger, stretched", false, kFailureStrainTension, Stretched},
        {"post, compressed", true, -kFailureStrainCompression, Compressed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedBars bars;
        bars.rampPerStep = 100.0;
        addBar(bars, 0, c.post);
        // A joint clicked without a drag on the support: it breaks in the
        // first step, but a beam from a joint to itself is no failure.
        bars.world.beams.insert(bars.world.beams.begin(), Beam(0, 0));
        bars.world.startSimulation();
        ASSERT_EQ(bars.world.beams.size(), 2u);
        stepUntilABeamBreaks(bars, 6000);

        const World& w = bars.world;
        const BeamFailure& f = w.firstFailure;
        EXPECT_EQ(w.beams[0].broken, 1);  // the self-beam still breaks in the model
        ASSERT_EQ(f.beam, 1);
        EXPECT_EQ(f.a, 0);
        EXPECT_EQ(f.b, 1);
        EXPECT_EQ(f.mode, c.mode);
        const int64_t expected = passByHand(c.limit, bars.rampPerStep);
        EXPECT_LE(std::llabs(f.pass - expected), 1) << "by hand " << expected;
        EXPECT_EQ(f.pass, w.stepsMade);
        EXPECT_EQ(f.time, static_cast<double>(f.pass) * kDt);  // no drift from the sum
        EXPECT_EQ(f.time, w.simulatedTime);
        // Just past the limit, as the step computed it.
        EXPECT_GT(std::fabs(f.strain), c.limit);
        EXPECT_LT(std::fabs(f.strain), c.limit + 1e-4);
        EXPECT_EQ(c.post ? w.peakCompression[1] : w.peakTension[1], f.strain);
        EXPECT_EQ(w.peakTension[0], 0.0);
        EXPECT_EQ(w.peakCompression[0], 0.0);
    }
}

TEST(RunRecord, OfBarsThatBreakInOneStepTheFirstInBeamOrderCounts)
{
    // Four equal hangers under equal loads break in the same step; the first
    // failure is the lowest beam index whatever the order of the joints.
    LoadedBars bars;
    bars.rampPerStep = 100.0;
    for (int i = 0; i < 4; ++i)
        addBar(bars, 3.0 * i, false);
    World& w = bars.world;
    std::swap(w.beams[0], w.beams[3]);  // beam 0 now holds the last bar
    w.startSimulation();
    stepUntilABeamBreaks(bars, 6000);

    EXPECT_EQ(model_test::brokenBeams(w), 4);
    EXPECT_EQ(w.firstFailure.beam, 0);
    EXPECT_EQ(w.firstFailure.a, w.beams[0].a);
    EXPECT_EQ(w.firstFailure.b, w.beams[0].b);
    EXPECT_EQ(w.firstFailure.mode, Stretched);
}

TEST(RunRecord, PeaksFollowTheStrainAndAStartBeginsANewRecord)
{
    LoadedBars bars;
    bars.rampPerStep = 100.0;
    addBar(bars, 0, false);
    addBar(bars, 5, true);
    World& w = bars.world;
    w.startSimulation();
    for (int n = 0; n < 400; ++n) {
        w.step(kDt);
        for (std::size_t j = 0; j < w.beams.size(); ++j) {
            const double strain = w.beams[j].length / w.beams[j].restLength - 1.0;
            ASSERT_GE(w.peakTension[j], strain) << j;
            ASSERT_LE(w.peakCompression[j], strain) << j;
        }
    }
    // Under their own weight the hanger only stretches and the post only shortens.
    EXPECT_GT(w.peakTension[0], 0.0);
    EXPECT_EQ(w.peakCompression[0], 0.0);
    EXPECT_EQ(w.peakTension[1], 0.0);
    EXPECT_LT(w.peakCompression[1], 0.0);
    EXPECT_EQ(w.firstFailure.beam, -1);
    EXPECT_EQ(w.stepsMade, 400);
    EXPECT_EQ(w.simulatedTime, 400 * kDt);

    w.nodes[bars.joints[0]].load = 1e7;
    w.step(kDt);
    w.step(kDt);
    ASSERT_EQ(w.firstFailure.beam, 0);
    const int64_t pass = w.firstFailure.pass;
    EXPECT_GE(pass, 401);
    w.step(kDt);
    EXPECT_EQ(w.firstFailure.pass, pass);  // the first stays the first

    w.nodes[bars.joints[0]].load = 0.0;
    w.startSimulation();
    EXPECT_EQ(w.stepsMade, 0);
    EXPECT_EQ(w.simulatedTime, 0.0);
    EXPECT_EQ(w.simulatedTimeCarry, 0.0);
    EXPECT_EQ(w.firstFailure.beam, -1);
    EXPECT_EQ(w.firstFailure.pass, 0);
    EXPECT_EQ(w.peakTension, std::vector<double>(2, 0.0));
    EXPECT_EQ(w.peakCompression, std::vector<double>(2, 0.0));
}

TEST(RunRecord, AStepOnBeamsTheRecordDoesNotKnowStartsTheirPeaksAnew)
{
    // Beams set up by hand, without startSimulation, and beams added after it:
    // the step never reads past the peaks.
    World w;
    w.nodes = {fixedAt(Vec2(0, 0)), Node(Vec2(0, -1))};
    w.beams = {Beam(0, 1)};
    w.startSimulation();
    w.step(kDt);
    w.nodes.push_back(Node(Vec2(1, -1)));
    Beam late(1, 2);
    late.restLength = 1.0;
    late.length = 1.0;
    w.beams.push_back(late);
    w.step(kDt);
    ASSERT_EQ(w.peakTension.size(), 2u);
    ASSERT_EQ(w.peakCompression.size(), 2u);
    EXPECT_EQ(w.stepsMade, 2);
}

}  // namespace

namespace {

TEST(RunRecord, SimulatedTimeIsTheSumOfTheStepsWithoutDrift)
{
    // Steps of 1 to 5 ms as the main loop makes them: the time stays the
    // correctly rounded sum (a plain running sum is off by many roundings).
    World w;
    w.startSimulation();
    long long thousandths = 0;
    for (int n = 0; n < 20000; ++n) {
        const int ms = 1 + (n * 7) % 5;
        w.step(ms / 1000.0);
        thousandths += ms;
    }
    EXPECT_EQ(w.stepsMade, 20000);
    EXPECT_EQ(w.simulatedTime, static_cast<double>(thousandths) / 1000.0);
}

}  // namespace
