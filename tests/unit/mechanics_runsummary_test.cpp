// The facts of a bridge and its run that the display and vartok-sim share:
// members and material, broken members, the peaks and their ranking, the beam
// nearest to breaking; a beam from a joint to itself counts in none of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "mechanics/Limits.h"
#include "mechanics/RunSummary.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"

namespace {

using model_test::sameBits;

using model_test::failure;

// Six beams and a self-beam: the five nearest to their limits, tension and
// compression each over its own limit, equal ones in beam order; the self-beam
// is in none of the facts.
TEST(RunSummary, RanksTheFiveNearestToBreakingAndLeavesOutSelfBeams)
{
    World w;
    w.nodes.assign(8, Node());
    for (int k = 0; k < 8; ++k)
        w.nodes[k] = Node(Vec2(k * (k + 1) / 2, 0));  // beam j is j + 1 long
    for (int j = 0; j < 6; ++j) {
        Beam beam(j, j + 1);
        beam.restLength = 1.0 + j;
        beam.length = beam.restLength;
        w.beams.push_back(beam);
    }
    w.beams.push_back(Beam(7, 7));
    w.beams[6].broken = 1;
    w.beams[4].broken = 1;
    w.beams[2].length = 3.0 * 1.019;  // now at half its tensile limit
    w.peakTension = {0.019, 0.0, 0.0038, 0.019, 0.03, 0.0, 0.5};
    w.peakCompression = {0.0, -0.025, -0.03, 0.0, -0.0, -0.001, -0.5};
    w.firstFailure = failure(4, 4, 5, 9, 0.045, 0.0390);

    const RunSummary f = summariseRun(w);
    EXPECT_EQ(f.members, 6);
    EXPECT_EQ(f.length, 1.0 + 2.0 + 3.0 + 4.0 + 5.0 + 6.0);
    EXPECT_EQ(f.massKg, 21.0 * 1200.0);
    EXPECT_EQ(f.broken, 1);
    EXPECT_EQ(f.firstFailure.beam, 4);
    EXPECT_EQ(beamPeak(w, 6).ofLimit, 0.0);
    EXPECT_EQ(beamPeak(w, 6).strain, 0.0);

    const int order[] = {4, 2, 0, 1, 3};  // 0.789, 0.6, then three at 0.5: 0, 1, 3
    ASSERT_EQ(f.mostStrained.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(f.mostStrained[i].beam, order[i]) << i;
    EXPECT_EQ(f.mostStrained[1].strain, -0.03);
    EXPECT_EQ(f.mostStrained[1].ofLimit, -0.03 / -0.05);
    EXPECT_EQ(f.mostStrained[0].ofLimit, 0.03 / 0.038);
    EXPECT_EQ(f.peakBeam, 4);
    EXPECT_EQ(f.peakOfLimit, 0.03 / 0.038);
    EXPECT_EQ(f.nearestBeam, 2);
    EXPECT_EQ(f.nearestOfLimit, strainOfLimit(3.0 * 1.019 / 3.0 - 1.0));
}

// The ranking against a full stable sort of every member's peak, on random
// peaks with many ties (few distinct values) and on fewer beams than five.
TEST(RunSummary, MostStrainedIsTheHeadOfAStableSort)
{
    std::srand(21);
    for (int round = 0; round < 200; ++round) {
        World w;
        const int beams = std::rand() % 12;
        w.nodes.assign(3, Node());
        for (int j = 0; j < beams; ++j) {
            w.beams.push_back(std::rand() % 6 == 0 ? Beam(1, 1) : Beam(0, 2));
            w.peakTension.push_back(0.0038 * (std::rand() % 4));
            w.peakCompression.push_back(-0.005 * (std::rand() % 4));
        }
        std::vector<BeamPeak> all;
        for (int j = 0; j < beams; ++j)
            if (!isSelfBeam(w.beams[j]))
                all.push_back(beamPeak(w, j));
        std::stable_sort(all.begin(), all.end(),
                         [](const BeamPeak& p, const BeamPeak& q) { return p.ofLimit > q.ofLimit; });
        all.resize(std::min(all.size(), kMostStrainedCount));
        const RunSummary f = summariseRun(w);
        ASSERT_EQ(f.mostStrained.size(), all.size()) << round;
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(f.mostStrained[i].beam, all[i].beam) << round << ", " << i;
            EXPECT_TRUE(sameBits(f.mostStrained[i].ofLimit, all[i].ofLimit)) << round;
            EXPECT_TRUE(sameBits(f.mostStrained[i].strain, all[i].strain)) << round;
        }
    }
}

// On a truss with two self-beams, in the editor and after a run: 40 members,
// the material to the bit as the rest lengths add up, broken members only.
TEST(RunSummary, SelfBeamsCountNowhereInARealRun)
{
    World w;
    ASSERT_TRUE(w.loadBridge("tests/fixtures/sim/self_beams.brg"));
    ASSERT_EQ(w.beams.size(), 42u);
    const RunSummary editing = summariseRun(w);
    EXPECT_EQ(editing.members, 40);
    EXPECT_EQ(editing.broken, 0);
    EXPECT_EQ(editing.peakBeam, -1);

    w.startSimulation();
    for (int n = 0; n < 200; ++n)
        w.step(0.005);
    double restLengths = 0.0;
    int brokenSelfBeams = 0;
    for (const Beam& beam : w.beams) {
        if (!isSelfBeam(beam))
            restLengths += beam.restLength;
        else
            brokenSelfBeams += beam.broken;
    }
    const RunSummary run = summariseRun(w);
    EXPECT_EQ(run.members, 40);
    EXPECT_TRUE(sameBits(run.length, editing.length));
    EXPECT_TRUE(sameBits(run.length, restLengths));
    EXPECT_TRUE(sameBits(run.massKg, restLengths * kBeamMassPerLength));
    EXPECT_EQ(run.broken, 0) << "the self-beams broke (" << brokenSelfBeams << ") but count nowhere";
    ASSERT_EQ(run.mostStrained.size(), kMostStrainedCount);
    EXPECT_EQ(run.peakBeam, run.mostStrained[0].beam);
    EXPECT_TRUE(sameBits(run.peakOfLimit, run.mostStrained[0].ofLimit));
    EXPECT_GE(run.nearestBeam, 0);
    EXPECT_FALSE(isSelfBeam(w.beams[run.nearestBeam]));
}

}  // namespace
