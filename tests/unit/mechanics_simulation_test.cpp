// The mass-spring simulation: masses from rest lengths, gravity and loads,
// spring forces, beam failure at the strain limits, integration of free joints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mechanics/Limits.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TrussGenerator.h"

namespace {

using model_test::brokenBeams;
using model_test::nodeOfKind;
using model_test::sameBits;

const double kStiffness = 10000000.0;   // N per unit, the structure's beams
const int kDebrisPerUnit = 10;          // particles per whole unit of a broken beam's length

bool isFinite(const Vec2& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// Two free nodes length apart along x, joined by a beam of the given rest length.
void placeStrainedBeam(World& world, double length, double restLength = 1.0)
{
    world.nodes = {Node(Vec2(0, 0)), Node(Vec2(length, 0))};
    for (Node& node : world.nodes)
        node.pos = node.restPos;
    Beam beam(0, 1);
    beam.restLength = restLength;
    world.beams = {beam};
}

TEST(StartSimulation, ResetsNodesAndTakesMassesFromRestLengths)
{
    World world;
    world.nodes = {nodeOfKind({0, 0}, Fixed), Node(Vec2(2, 0)), Node(Vec2(2, 3))};
    world.beams = {Beam(0, 1), Beam(1, 2)};
    for (Node& node : world.nodes) {
        node.pos = Vec2(7, 7);
        node.vel = Vec2(1, -1);
        node.mass = 99;
        node.force = Vec2(4, 5);
        node.load = 6;
    }
    world.beams[1].broken = 1;

    world.startSimulation();

    const double masses[] = {1200, 1200 + 1800, 1800};
    for (std::size_t k = 0; k < world.nodes.size(); ++k) {
        const Node& node = world.nodes[k];
        EXPECT_EQ(node.mass, masses[k]) << k;
        EXPECT_EQ(node.pos, node.restPos) << k;
        EXPECT_EQ(node.vel, Vec2(0, 0)) << k;
        EXPECT_EQ(node.force, Vec2(4, 5)) << k;  // force and load are left alone
        EXPECT_EQ(node.load, 6) << k;
    }
    const double lengths[] = {2, 3};
    for (std::size_t j = 0; j < world.beams.size(); ++j) {
        EXPECT_EQ(world.beams[j].restLength, lengths[j]) << j;
        EXPECT_EQ(world.beams[j].length, lengths[j]) << j;
        EXPECT_EQ(world.beams[j].broken, 0) << j;
    }
}

TEST(ApplyGravity, SetsWeightPlusLoad)
{
    const struct {
        double mass;
        double load;
        Vec2 force;
    } cases[] = {
        {10, 50, {0, -(9.81 * 10 + 50)}},
        {10, 0, {0, -9.81 * 10}},
        {0, 0, {0, 0}},
        {1200, -30, {0, -9.81 * 1200 + 30}},
    };
    for (const auto& c : cases) {
        World world;
        Node node(Vec2(3, 4));
        node.mass = c.mass;
        node.load = c.load;
        node.force = Vec2(123, 456);  // replaced, not added to
        world.nodes = {node};
        world.applyGravity(world.nodes);
        EXPECT_EQ(world.nodes[0].force, c.force) << c.mass << " kg, load " << c.load;
    }
}

TEST(ApplySpringForces, BreaksJustPastTheStrainLimitsStillApplyingTheForce)
{
    // A rest length of 2 makes the strain exactly length / 2 - 1, so the
    // ratios below are the strains' neighbours; 0.038 and -0.05 themselves
    // cannot occur.
    const double tensionAbove = 1.038;  // strain 0.038000000000000034
    const double tensionBelow = std::nextafter(tensionAbove, 0.0);
    const double compressionAbove = 0.95;  // strain -0.050000000000000044
    const double compressionBelow = std::nextafter(compressionAbove, 1.0);
    ASSERT_GT(tensionAbove - 1, kFailureStrainTension);
    ASSERT_LT(tensionBelow - 1, kFailureStrainTension);
    ASSERT_LT(compressionAbove - 1, kFailureStrainCompression);
    ASSERT_GT(compressionBelow - 1, kFailureStrainCompression);

    const struct {
        double ratio;
        int breaks;
    } cases[] = {
        {tensionBelow, 0}, {tensionAbove, 1}, {compressionBelow, 0}, {compressionAbove, 1}, {1.0, 0},
    };
    for (const auto& c : cases) {
        World world;
        const double len = 2 * c.ratio;
        placeStrainedBeam(world, len, 2.0);
        world.applySpringForces(world.nodes, world.beams, kStiffness, 1);

        // One emitDebris for a broken beam: 10 particles per whole unit of length.
        const std::size_t debris = c.breaks * kDebrisPerUnit * static_cast<int>(len);
        const double fx = (kStiffness * (len - 2.0)) * len / len;
        EXPECT_EQ(world.beams[0].broken, c.breaks) << c.ratio;
        EXPECT_EQ(world.beams[0].length, len) << c.ratio;
        EXPECT_EQ(world.nodes[0].force, Vec2(fx, 0)) << c.ratio;
        EXPECT_EQ(world.nodes[1].force, Vec2(-fx, 0)) << c.ratio;
        EXPECT_EQ(world.debris.particles.size(), debris) << c.ratio;

        // From the next step on a broken beam exerts nothing and emits nothing more.
        world.nodes[0].force = world.nodes[1].force = Vec2(0, 0);
        world.applySpringForces(world.nodes, world.beams, kStiffness, 1);
        EXPECT_EQ(world.nodes[0].force, Vec2(c.breaks ? 0 : fx, 0)) << c.ratio;
        EXPECT_EQ(world.debris.particles.size(), debris) << c.ratio;
    }
}

TEST(ApplySpringForces, StretchedPullsTogetherCompressedPushesApart)
{
    World world;
    placeStrainedBeam(world, 1.01);
    world.applySpringForces(world.nodes, world.beams, kStiffness, 0);
    EXPECT_GT(world.nodes[0].force.x, 0);
    EXPECT_LT(world.nodes[1].force.x, 0);

    placeStrainedBeam(world, 0.99);
    world.applySpringForces(world.nodes, world.beams, kStiffness, 0);
    EXPECT_LT(world.nodes[0].force.x, 0);
    EXPECT_GT(world.nodes[1].force.x, 0);
}

TEST(ApplySpringForces, WithBreakingOffNothingBreaks)
{
    for (double length : {10.0, 0.01, 0.0, 1.5}) {
        World world;
        placeStrainedBeam(world, length);
        world.applySpringForces(world.nodes, world.beams, kStiffness, 0);
        EXPECT_EQ(world.beams[0].broken, 0) << length;
        EXPECT_TRUE(world.debris.particles.empty()) << length;
    }
}

TEST(ApplySpringForces, CoincidentEndsGiveNoForceAndTheLengthFloor)
{
    World world;
    placeStrainedBeam(world, 0.0);
    world.applySpringForces(world.nodes, world.beams, kStiffness, 0);
    EXPECT_EQ(world.beams[0].length, 0.01);
    EXPECT_EQ(world.nodes[0].force, Vec2(0, 0));
    EXPECT_EQ(world.nodes[1].force, Vec2(0, 0));
}

TEST(ApplySpringForces, EmitsDebrisOnTheWorldForOtherNodeLists)
{
    // The train applies the same routine to its own nodes and couplings.
    World world;
    std::vector<Node> nodes = {Node(Vec2(0, 0)), Node(Vec2(1.5, 0))};
    for (Node& node : nodes)
        node.pos = node.restPos;
    Beam coupling(0, 1);
    coupling.restLength = 1.0;
    std::vector<Beam> couplings = {coupling};

    world.applySpringForces(nodes, couplings, 1000.0, 1);

    EXPECT_EQ(couplings[0].broken, 1);
    EXPECT_EQ(couplings[0].length, 1.5);
    EXPECT_EQ(nodes[0].force, Vec2(500, 0));
    EXPECT_EQ(world.debris.particles.size(), static_cast<std::size_t>(kDebrisPerUnit));
}

TEST(Step, ABeamToItselfBreaksInTheFirstStep)
{
    World world;
    world.nodes = {nodeOfKind({0, 0}, Fixed), Node(Vec2(1, 0))};
    world.beams = {Beam(0, 1), Beam(1, 1)};
    world.startSimulation();
    EXPECT_EQ(world.nodes[1].mass, 600);

    world.step(0.005);

    EXPECT_EQ(world.beams[0].broken, 0);
    EXPECT_EQ(world.beams[1].broken, 1);
    EXPECT_EQ(world.beams[1].length, 0.01);
}

TEST(Step, OneStepOfFreeFallFromRest)
{
    // A free node at the origin hangs from a fixed node by one beam of whole
    // length; in the first step the beam is at its rest length and pulls nothing.
    for (double beamLength : {1.0, 2.0, 3.0, 7.0}) {
        for (double dt : {0.001, 0.003, 0.005}) {
            World world;
            world.nodes = {nodeOfKind({-beamLength, 0}, Fixed), Node(Vec2(0, 0))};
            world.beams = {Beam(0, 1)};
            world.startSimulation();
            world.step(dt);
            const Node& node = world.nodes[1];
            EXPECT_EQ(node.vel, Vec2(0, -9.81 * dt)) << beamLength << " " << dt;
            EXPECT_EQ(node.pos, Vec2(0, -(9.81 * dt * dt))) << beamLength << " " << dt;
        }
    }
}

TEST(Step, AMovingJointIsDampedLinearlyAndByTheSignedSquareOfItsSpeed)
{
    // A free joint of 600 kg (one beam of length 1) moving at (3, -4) while
    // its beam is at rest length: per component the damping is 4000 v plus
    // 3000 v |v|, against the motion. Without the square term the joint
    // would keep (2.98, -3.9831); with it unsigned, y would be -4.0631.
    const struct { Vec2 vel; Vec2 after; } cases[] = {
        {{3, -4}, {3 - 0.001 * (4000 * 3 + 3000 * 9) / 600.0,
                   -4 + 0.001 * (-9.81 * 600 + 4000 * 4 + 3000 * 16) / 600.0}},
        {{-0.5, 0.25}, {-0.5 + 0.001 * (4000 * 0.5 + 3000 * 0.25) / 600.0,
                        0.25 + 0.001 * (-9.81 * 600 - 4000 * 0.25 - 3000 * 0.0625) / 600.0}},
    };
    for (const auto& c : cases) {
        World world;
        world.nodes = {nodeOfKind({-1, 0}, Fixed), Node(Vec2(0, 0))};
        world.beams = {Beam(0, 1)};
        world.startSimulation();
        ASSERT_EQ(world.nodes[1].mass, 600.0);
        world.nodes[1].vel = c.vel;
        world.step(0.001);
        EXPECT_NEAR(world.nodes[1].vel.x, c.after.x, 1e-12) << c.vel.x;
        EXPECT_NEAR(world.nodes[1].vel.y, c.after.y, 1e-12) << c.vel.y;
    }
}

TEST(Step, FixedNodesAndAnchorsNeverMove)
{
    World world;
    TrussSpec spec;
    spec.panels = 8;
    spec.panelsPerSpan = 4;
    buildTruss(world, spec);
    world.startSimulation();
    world.nodes[3].load = 5e6;  // enough to tear the truss apart

    for (int i = 0; i < 300; ++i)
        world.step(0.005);

    EXPECT_GT(brokenBeams(world), 0);
    for (const Node& node : world.nodes) {
        if (node.kind == Free)
            continue;
        EXPECT_EQ(node.pos, node.restPos);
        EXPECT_EQ(node.vel, Vec2(0, 0));
    }
    EXPECT_NE(world.nodes[8].force, Vec2(0, 0));  // computed all the same (a Fixed support)
}

TEST(Step, ANodeWithoutMassStaysPut)
{
    // Nodes 1 and 3 sit on their only beam's other end, so they get no mass:
    // only a hand-written bridge file can do this.
    World world;
    world.nodes = {nodeOfKind({0, 0}, Fixed), Node(Vec2(0, 0)), Node(Vec2(1, 0)), Node(Vec2(1, 0))};
    world.beams = {Beam(0, 1), Beam(0, 2), Beam(2, 3)};
    world.startSimulation();
    ASSERT_EQ(world.nodes[1].mass, 0);
    ASSERT_EQ(world.nodes[3].mass, 0);

    for (int i = 0; i < 200; ++i)
        world.step(0.004);

    EXPECT_EQ(world.nodes[1].pos, Vec2(0, 0));
    EXPECT_EQ(world.nodes[3].pos, Vec2(1, 0));
    EXPECT_EQ(world.nodes[3].vel, Vec2(0, 0));
    EXPECT_LT(world.nodes[2].pos.y, 0);  // the node with mass swings down
    for (const Node& node : world.nodes) {
        EXPECT_TRUE(isFinite(node.pos));
        EXPECT_TRUE(isFinite(node.vel));
    }
    EXPECT_EQ(world.beams[2].broken, 1);  // rest length 0: infinite strain
}

TEST(Step, ASupportedTrussSagsButHolds)
{
    World world;
    TrussSpec spec;
    spec.panels = 16;
    buildTruss(world, spec);
    world.startSimulation();

    for (int i = 0; i < 2000; ++i)
        world.step(0.005);

    for (const Beam& beam : world.beams)
        EXPECT_EQ(beam.broken, 0);
    const Node& midspan = world.nodes[2 * 2 + 1];  // top joint in the middle of the first span
    EXPECT_LT(midspan.pos.y, midspan.restPos.y);
    EXPECT_GT(midspan.pos.y, midspan.restPos.y - 0.1);
    EXPECT_LT(std::fabs(midspan.vel.y), 0.05);  // settled by the damping
}

// A span too long for its height, so that beams break and throw debris.
void runFailingTruss(World& world)
{
    srand(4242);
    TrussSpec spec;
    spec.panels = 12;
    spec.panelsPerSpan = 12;
    buildTruss(world, spec);
    world.startSimulation();
    for (int i = 0; i < 600; ++i)
        world.step((1 + i % 5) / 1000.0);
}

TEST(Step, RunsAreBitIdenticalForTheSameSeedAndSteps)
{
    World first;
    World second;
    runFailingTruss(first);
    runFailingTruss(second);

    EXPECT_GT(brokenBeams(first), 0);

    ASSERT_EQ(first.nodes.size(), second.nodes.size());
    for (std::size_t k = 0; k < first.nodes.size(); ++k) {
        const Node& p = first.nodes[k];
        const Node& q = second.nodes[k];
        EXPECT_TRUE(sameBits(p.pos, q.pos) && sameBits(p.vel, q.vel) && sameBits(p.force, q.force) &&
                    sameBits(p.mass, q.mass))
            << k;
    }
    ASSERT_EQ(first.beams.size(), second.beams.size());
    for (std::size_t j = 0; j < first.beams.size(); ++j) {
        EXPECT_EQ(first.beams[j].broken, second.beams[j].broken) << j;
        EXPECT_TRUE(sameBits(first.beams[j].length, second.beams[j].length)) << j;
    }
    ASSERT_EQ(first.debris.particles.size(), second.debris.particles.size());
    auto q = second.debris.particles.begin();
    for (const Particle& p : first.debris.particles) {
        EXPECT_TRUE(sameBits(p.pos, q->pos) && sameBits(p.vel, q->vel) && sameBits(p.age, q->age));
        ++q;
    }
}

}  // namespace
