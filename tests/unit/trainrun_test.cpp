// The train run on hand-built roadways: placing, driving and braking, riding on
// the deck beams, wheel loads, smoke and the finish.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "mechanics/World.h"

namespace {

const double kDt = 0.005;  // s, a typical frame

// A straight roadway at height y through the given x: deck anchors at both
// ends, free joints between, one beam per piece, every joint at rest where it
// was placed (as a simulation start leaves it).
void buildDeck(World& w, const std::vector<double>& xs, double y)
{
    w.nodes.clear();
    w.beams.clear();
    for (size_t i = 0; i < xs.size(); ++i) {
        Node n(Vec2(xs[i], y));
        n.kind = (i == 0 || i + 1 == xs.size()) ? DeckAnchor : Free;
        n.pos = n.restPos;
        w.nodes.push_back(n);
    }
    for (size_t i = 0; i + 1 < xs.size(); ++i)
        w.beams.push_back(Beam(static_cast<int32_t>(i), static_cast<int32_t>(i + 1)));
}

CarSpec car(double mass, double length)
{
    CarSpec c;
    c.mass = mass;
    c.length = length;
    c.height = 2.0;
    return c;
}

// Puts train node i at p, at rest.
void put(Train& t, size_t i, const Vec2& p)
{
    t.nodes[i].pos = p;
    t.nodes[i].vel = Vec2(0.0, 0.0);
}

// The weight of a train node of mass m on the deck, as the run forms it.
double wheelLoad(double share, double m)
{
    return share * m * 9.81 * 25.0;
}

}  // namespace

TEST(TrainRun, StartPlacesTheCarsBehindTheGap)
{
    struct Case {
        std::vector<CarSpec> cars;
        std::vector<double> xs;      // expected train node x, front first
        std::vector<double> masses;  // expected train node masses
        double totalLength;
    };
    const Case cases[] = {
        {{car(3000, 6)}, {6, 0}, {1500, 1500}, 6},
        {{car(3000, 6), car(5000, 4.5), car(2000, 7.25)},
         {6, 0, -4.5, -11.75}, {1500, 4000, 3500, 1000}, 17.75},
    };
    for (const Case& c : cases) {
        World w;
        buildDeck(w, {16, 24, 32}, 20);
        w.nodes[0].pos = Vec2(16, 19.5);  // sagged: placement follows the rest position
        Train& t = w.train;
        t.cars = c.cars;
        t.braking = 1;
        ASSERT_EQ(t.startTrain(w), 1);
        EXPECT_EQ(t.world, &w);
        EXPECT_EQ(t.braking, 0);
        EXPECT_EQ(t.totalLength, c.totalLength);
        ASSERT_EQ(t.nodes.size(), c.cars.size() + 1);
        for (size_t i = 0; i < t.nodes.size(); ++i) {
            EXPECT_EQ(t.nodes[i].pos, Vec2(c.xs[i], 20)) << "node " << i;
            EXPECT_EQ(t.nodes[i].vel, Vec2(0, 0));
            EXPECT_EQ(t.nodes[i].mass, c.masses[i]) << "node " << i;
            EXPECT_EQ(t.nodes[i].load, 0.0);
        }
        EXPECT_EQ(t.nodes.back().pos.x, 16 - 10 - c.totalLength);
        ASSERT_EQ(t.couplings.size(), c.cars.size());
        for (size_t i = 0; i < t.couplings.size(); ++i) {
            EXPECT_EQ(t.couplings[i].a, static_cast<int32_t>(i));
            EXPECT_EQ(t.couplings[i].b, static_cast<int32_t>(i + 1));
            EXPECT_EQ(t.couplings[i].restLength, c.cars[i].length);
            EXPECT_EQ(t.couplings[i].length, c.cars[i].length);
            EXPECT_EQ(t.couplings[i].broken, 0);
        }
    }
}

TEST(TrainRun, StartRefusesWithoutRoadwayOrCars)
{
    struct Case {
        bool roadway;
        bool cars;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        World w;
        buildDeck(w, {16, 24, 32}, 20);
        if (!c.roadway)
            w.nodes[2].kind = Free;  // one anchor only: no roadway
        Train& t = w.train;
        if (c.cars)
            t.cars = {car(2000, 4)};
        t.nodes = {Node(Vec2(1, 2))};  // left from an earlier run
        t.braking = 1;
        EXPECT_EQ(t.startTrain(w), 0);
        EXPECT_EQ(w.deckPath.empty(), !c.roadway);
        ASSERT_EQ(t.nodes.size(), 1u);
        EXPECT_EQ(t.nodes[0].restPos, Vec2(1, 2));
        EXPECT_TRUE(t.couplings.empty());
        EXPECT_EQ(t.braking, 1);
        // A refused train is not run.
        EXPECT_EQ(t.stepTrain(kDt), 0);
        ASSERT_EQ(t.nodes.size(), 1u);
        EXPECT_EQ(t.nodes[0].pos, Vec2(0, 0));
    }
}

// The force added to the locomotive, as a multiple of its mass / dt, read from
// the velocity it gains in one step against the damping.
TEST(TrainRun, DriveAndBrakeBands)
{
    struct Case {
        double speed;
        int braking;
        double drive;
    };
    const Case cases[] = {
        {4.0, 0, 1.0},   {5.0, 0, 2.0},   {9.5, 0, 2.0},  {10.0, 0, 0.0}, {15.0, 0, 0.0},
        {15.000001, 0, -5.0}, {20.0, 0, -5.0},
        {1.0, 1, 0.0},   {0.5, 1, 0.0},   {1.000001, 1, -0.05}, {12.0, 1, -0.05},
    };
    for (const Case& c : cases) {
        World w;
        buildDeck(w, {16, 24, 32}, 20);
        Train& t = w.train;
        t.cars = {car(2000, 4)};
        ASSERT_EQ(t.startTrain(w), 1);
        t.nodes[0].vel = Vec2(c.speed, 0);
        t.nodes[1].vel = Vec2(c.speed, 0);
        t.braking = c.braking;
        ASSERT_EQ(t.stepTrain(kDt), 0);
        const double m = t.nodes[0].mass;
        const double drive = t.nodes[0].vel.x - c.speed + kDt * 4000.0 * c.speed / m;
        EXPECT_NEAR(drive, c.drive, 1e-9) << "speed " << c.speed << " braking " << c.braking;
        EXPECT_EQ(t.nodes[0].vel.y, 0.0);  // held on the deck start level
    }
}

TEST(TrainRun, OffDeckNodesRestOnTheDeckStartHeight)
{
    World w;
    buildDeck(w, {16, 24, 32}, 20);
    w.nodes[0].pos = Vec2(16, 20.01);  // the simulated height counts, not the rest height
    Train& t = w.train;
    t.cars = {car(2000, 4)};
    ASSERT_EQ(t.startTrain(w), 1);
    // Moving at 10 units/s, the nodes come up onto the track within their step.
    t.nodes[0].vel = t.nodes[1].vel = Vec2(10, 0);
    ASSERT_EQ(t.stepTrain(kDt), 0);
    for (const Node& n : t.nodes) {
        EXPECT_EQ(n.pos.y, 20.01);
        EXPECT_EQ(n.vel.y, (20.01 - 20.0) / kDt);
    }
    // The track lifts a node no further than it moved in the step: standing
    // still a unit below it, the train is not thrown up onto it.
    w.nodes[0].pos = Vec2(16, 21.01);
    put(t, 0, Vec2(6, 20.01));
    put(t, 1, Vec2(2, 20.01));
    ASSERT_EQ(t.stepTrain(kDt), 0);
    for (const Node& n : t.nodes) {
        EXPECT_LT(n.pos.y, 20.01);
        EXPECT_LT(n.vel.y, 0.0);
    }
    // Above the deck start height a node falls freely.
    put(t, 0, Vec2(6, 25));
    put(t, 1, Vec2(2, 25));
    ASSERT_EQ(t.stepTrain(kDt), 0);
    EXPECT_LT(t.nodes[1].pos.y, 25.0);
    EXPECT_GT(t.nodes[1].pos.y, 24.99);
}

TEST(TrainRun, SharedEndBelongsToTheEarlierBeam)
{
    World w;
    buildDeck(w, {0, 4, 8}, 0);
    w.nodes[1].pos = Vec2(4, -0.2);  // sagged joint: the two beams' lines differ below it
    Train& t = w.train;
    t.cars = {car(1200, 4)};
    ASSERT_EQ(t.startTrain(w), 1);
    put(t, 0, Vec2(8, -0.6));
    put(t, 1, Vec2(4, -0.6));  // undriven and balanced: stays at x 4 in the step
    ASSERT_EQ(t.stepTrain(kDt), 0);
    // Projected onto the first beam's line, which runs down to the right.
    EXPECT_GT(t.nodes[1].pos.x, 4.0);
    EXPECT_NE(w.nodes[0].load, 0.0);
    EXPECT_EQ(w.nodes[2].load, 0.0);
}

TEST(TrainRun, CaughtOnlyWithinOneUnitBelowTheBeam)
{
    // High up, so that the node's height after one step and that height plus
    // 1 share one binade: the distances below the line come out exact.
    const double y0 = 1500;
    World w;
    buildDeck(w, {0, 4, 8}, 1400);
    Train& t = w.train;
    t.cars = {car(1200, 4)};
    ASSERT_EQ(t.startTrain(w), 1);
    auto reset = [&](double deckY) {
        for (Node& n : w.nodes) {
            n.pos.y = deckY;
            n.load = 0.0;
        }
        put(t, 0, Vec2(6, y0));
        put(t, 1, Vec2(2, y0));
    };
    // Where the rear node gets to in one step when nothing catches it.
    reset(1400);
    ASSERT_EQ(t.stepTrain(kDt), 0);
    const double y1 = t.nodes[1].pos.y;
    ASSERT_LT(y1, y0);

    struct Case {
        double below;  // how far the node ends up below the beam
        bool caught;
    };
    for (const Case c : {Case{0.0, false}, Case{0.5, true}, Case{1.0, true}, Case{1.0000001, false}}) {
        const double deckY = y1 + c.below;
        reset(deckY);
        ASSERT_EQ(t.stepTrain(kDt), 0);
        EXPECT_EQ(t.nodes[1].pos.y, c.caught ? deckY : y1) << "below " << c.below;
        EXPECT_EQ(w.nodes[0].load != 0.0, c.caught) << "below " << c.below;
    }
}

TEST(TrainRun, OnlyTheRearmostCaughtNodeLoadsTheDeck)
{
    World w;
    buildDeck(w, {0, 4, 8, 12, 16}, 0);
    for (Node& n : w.nodes)
        n.load = 7.0;  // from an earlier step
    Train& t = w.train;
    t.cars = {car(2000, 4), car(6000, 4)};
    ASSERT_EQ(t.startTrain(w), 1);
    put(t, 0, Vec2(14, -0.5));
    put(t, 1, Vec2(10, -0.5));
    put(t, 2, Vec2(6, -0.5));  // midway on the beam from joint 1 to joint 2
    ASSERT_EQ(t.stepTrain(kDt), 0);
    for (const Node& n : t.nodes)
        EXPECT_EQ(n.pos.y, 0.0);  // all three moved onto the deck
    const double m = t.nodes[2].mass;
    ASSERT_EQ(m, 3000.0);
    const double expected[] = {0, wheelLoad(0.5, m), wheelLoad(0.5, m), 0, 0};
    for (size_t i = 0; i < w.nodes.size(); ++i)
        EXPECT_EQ(w.nodes[i].load, expected[i]) << "joint " << i;
}

// A roadway that runs back on itself: a node rides the first beam in deckPath
// order whose x range holds it, whatever lies later on the path, and a beam
// with an end that is not a number holds no x. Each step's wheel load leaves
// only its own beam's joints loaded, wherever the step before loaded.
TEST(TrainRun, ANodeRidesTheFirstBeamOnThePathThatHoldsIt)
{
    const double nan = std::nan("");
    // Joints and the path's beams (a, b), with x ranges that overlap.
    const Vec2 joints[] = {{16, 20}, {24, 20}, {20, 23}, {34, 23}, {30, 26}, {44, 20}, {nan, 20}, {50, 20}};
    const Beam path[] = {Beam(0, 1), Beam(1, 2), Beam(2, 3), Beam(3, 4),
                         Beam(4, 5), Beam(5, 6), Beam(6, 7), Beam(5, 7)};
    struct Case {
        double x;     // where the rear node is, just below the beam that should catch it
        int beam;     // that beam, -1 for none
    };
    const Case cases[] = {
        {22, 0},   // also under beams 1 and 2
        {24, 0},   // the end beams 0 and 1 share
        {21, 0},
        {28, 2},   // beams 0 and 1 end short of it
        {32, 2},   // also under beam 3
        {33.5, 2},
        {40, 4},
        {47, 7},   // beams 5 and 6 have an end that is not a number
        {10, -1},  // before the roadway
    };
    const int loadedBefore[] = {-1, 7, 0, 4};  // the beam loaded the step before, -1 for none
    for (const Case& c : cases) {
        for (int before : loadedBefore) {
            World w;
            buildDeck(w, {16, 30, 50}, 20);
            Train& t = w.train;
            t.cars = {car(2000, 4)};
            ASSERT_EQ(t.startTrain(w), 1);
            // Then the roadway above in place of the straight one.
            w.nodes.clear();
            for (const Vec2& p : joints) {
                Node n(p);
                n.pos = p;
                w.nodes.push_back(n);
            }
            w.nodes[0].kind = DeckAnchor;
            w.nodes[7].kind = DeckAnchor;
            w.beams.assign(std::begin(path), std::end(path));
            w.deckPath = {0, 1, 2, 3, 4, 5, 6, 7};
            w.deckStart = 0;
            w.deckEnd = 7;
            auto lineY = [&](int j, double x) {
                const Vec2 a = w.nodes[path[j].a].pos;
                const Vec2 b = w.nodes[path[j].b].pos;
                return a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y);
            };
            auto stepAt = [&](int j, double x) {
                const double y = j >= 0 ? lineY(j, x) - 0.25 : 19.75;
                put(t, 0, Vec2(x + 4, y));  // the rear node loads the deck last
                put(t, 1, Vec2(x, y));
                return t.stepTrain(kDt);
            };
            if (before >= 0) {
                const Vec2 a = w.nodes[path[before].a].pos;
                const Vec2 b = w.nodes[path[before].b].pos;
                ASSERT_EQ(stepAt(before, 0.5 * (a.x + b.x)), 0);
            }
            ASSERT_EQ(stepAt(c.beam, c.x), 0);
            // The beam that carries the load: this step's, or with none caught the one before.
            const int carrying = c.beam >= 0 ? c.beam : before;
            double total = 0.0;
            for (int i = 0; i < 8; ++i) {
                const bool onIt = carrying >= 0 && (i == path[carrying].a || i == path[carrying].b);
                if (onIt)
                    total += w.nodes[i].load;
                else
                    EXPECT_EQ(w.nodes[i].load, 0.0) << "x " << c.x << ", loaded before " << before << ", joint " << i;
            }
            EXPECT_NEAR(total, carrying >= 0 ? wheelLoad(1.0, t.nodes[1].mass) : 0.0, 1e-6)
                << "x " << c.x << ", loaded before " << before;
            if (c.beam >= 0) {
                EXPECT_NEAR(t.nodes[1].pos.y, lineY(c.beam, t.nodes[1].pos.x), 1e-9) << "x " << c.x;
            }
        }
    }
}

// On a long roadway, searched from its start in stretches: beams far along
// the path whose ranges reach back over the start do not take a node that an
// earlier beam holds, and braking counts the broken beams up to the beam
// found, wherever the stretches end.
TEST(TrainRun, ALongRoadwayIsSearchedInPathOrder)
{
    struct Case {
        double x;         // where both train nodes are, the rear one just below the deck
        int brokenBeam;   // -1 for none
        int beam;         // the beam that should carry the rear node, -1 for none
        int braking;
    };
    const int last = 999;  // beams 0 to 999 on joints at x 16 to 1016
    const Case cases[] = {
        {20.5, -1, 4, 0},  // also under beams 998 and 999, which reach back to x 10
        {12.0, -1, 998, 0},  // before the roadway's start: only those two hold it
        {800.5, -1, 784, 0},
        {271.5, -1, 255, 0},
        {272.5, -1, 256, 0},
        // With a broken beam the wreck catches no node that the step did not move onto a
        // beam, so only braking tells which beam was found.
        {20.5, 700, -1, 0},   // the broken beam lies beyond
        {800.5, 700, -1, 1},  // and on the way
        {800.5, 784, -1, 1},  // the beam found is the broken one
        {800.5, 785, -1, 0},
        {12.0, 997, -1, 1},
        {12.0, 999, -1, 0},
        {5.0, 998, -1, 1},    // off the roadway: every beam is looked at
    };
    for (const Case& c : cases) {
        World w;
        std::vector<double> xs;
        for (int i = 0; i <= last + 1; ++i)
            xs.push_back(16.0 + i);
        buildDeck(w, xs, 20);
        Train& t = w.train;
        t.cars = {car(2000, 2)};
        ASSERT_EQ(t.startTrain(w), 1);
        ASSERT_EQ(w.deckPath.size(), static_cast<size_t>(last + 1));
        w.nodes[last].pos = Vec2(10.0, 20.0);  // beams 998 and 999 start at x 10
        if (c.brokenBeam >= 0)
            w.beams[c.brokenBeam].broken = 1;
        put(t, 0, Vec2(c.x, 21.75));  // above the rear node, caught by nothing
        put(t, 1, Vec2(c.x, 19.75));
        ASSERT_EQ(t.stepTrain(kDt), 0);
        EXPECT_EQ(t.braking, c.braking) << "x " << c.x << ", broken " << c.brokenBeam;
        if (c.brokenBeam >= 0)
            continue;
        for (int i = 0; i <= last + 1; ++i) {
            const bool loaded = c.beam >= 0 && (i == w.beams[c.beam].a || i == w.beams[c.beam].b);
            EXPECT_EQ(w.nodes[i].load != 0.0, loaded) << "x " << c.x << ", joint " << i;
        }
    }
}

TEST(TrainRun, WheelLoadSplitsAlongTheBeam)
{
    struct Case {
        Beam beam;         // the one deck beam, from (0, 0) to (4, 0) in either order
        double x;          // where the rear node is caught
        double shareLeft;  // of its weight, on the joint at x 0
        double shareRight; // on the joint at x 4
    };
    const Case cases[] = {
        {Beam(0, 1), 0.0, 1.0, 0.0},  // t = 0 at end a, the left joint
        {Beam(1, 0), 4.0, 0.0, 1.0},  // t = 0 at end a, the right joint
        {Beam(0, 1), 2.0, 0.5, 0.5},
        {Beam(1, 0), 1.0, 0.75, 0.25},
    };
    for (const Case& c : cases) {
        World w;
        buildDeck(w, {0, 4}, 0);
        w.beams[0] = c.beam;
        Train& t = w.train;
        t.cars = {car(1200, 2)};
        ASSERT_EQ(t.startTrain(w), 1);
        put(t, 0, Vec2(c.x + 2, -0.5));
        put(t, 1, Vec2(c.x, -0.5));
        ASSERT_EQ(t.stepTrain(kDt), 0);
        EXPECT_EQ(t.nodes[1].pos, Vec2(c.x, 0.0));
        const double m = t.nodes[1].mass;
        ASSERT_EQ(m, 600.0);
        EXPECT_EQ(w.nodes[0].load, wheelLoad(c.shareLeft, m)) << "x " << c.x;
        EXPECT_EQ(w.nodes[1].load, wheelLoad(c.shareRight, m)) << "x " << c.x;
    }
}

// Braking follows the broken beams on the way; the wreck is known from any
// broken roadway beam, on the way or beyond the train, and stays known.
TEST(TrainRun, BrokenDeckBeamOnTheWaySetsBraking)
{
    struct Case {
        int brokenBeam;
        double rearX;  // -1: the train as placed, left of the bridge
        int braking;
    };
    // Deck 16 - 24 - 32 - 40; a car 4 long.
    const Case cases[] = {
        {2, -1, 1},   // off the deck: every deck beam is looked at
        {2, 18, 0},   // both nodes on the first beam: the broken one lies beyond
        {0, 34, 1},   // on the last beam: the broken first one lies on the way
    };
    for (const Case& c : cases) {
        World w;
        buildDeck(w, {16, 24, 32, 40}, 20);
        Train& t = w.train;
        t.cars = {car(2000, 4)};
        ASSERT_EQ(t.startTrain(w), 1);
        w.beams[c.brokenBeam].broken = 1;
        if (c.rearX >= 0) {
            put(t, 0, Vec2(c.rearX + 4, 19.5));
            put(t, 1, Vec2(c.rearX, 19.5));
        }
        ASSERT_EQ(t.stepTrain(kDt), 0);
        EXPECT_EQ(t.braking, c.braking) << "broken " << c.brokenBeam << " rear " << c.rearX;
        EXPECT_EQ(t.wrecked, 1) << "broken " << c.brokenBeam << " rear " << c.rearX;
        ASSERT_EQ(t.stepTrain(kDt), 0);
        EXPECT_EQ(t.wrecked, 1);
    }
}

TEST(TrainRun, FinishStopsTheRunAndARestartBeginsAfresh)
{
    World w;
    buildDeck(w, {16, 24, 32}, 20);
    Train& t = w.train;
    t.cars = {car(2000, 4)};
    ASSERT_EQ(t.startTrain(w), 1);
    // The finish lies at deck end 32 + train length 4 + 40.
    put(t, 0, Vec2(75.0, 20));
    put(t, 1, Vec2(71.0, 20));
    t.nodes[0].vel = Vec2(10, 0);
    ASSERT_EQ(t.stepTrain(kDt), 0);  // not there yet
    ASSERT_LT(t.nodes[0].pos.x, 76.0);

    put(t, 0, Vec2(75.99, 20));
    put(t, 1, Vec2(71.99, 20));
    t.nodes[0].vel = Vec2(10, 0);
    t.nodes[1].vel = Vec2(10, 0);
    t.braking = 1;
    t.wrecked = 1;
    t.hasSmoke = true;
    t.smokeOffset = Vec2(1, 1);
    t.smoke.particles.push_back(Particle());
    w.debris.particles.push_back(Particle());
    for (Node& n : w.nodes)
        n.load = 5.0;

    EXPECT_EQ(t.stepTrain(kDt), 1);
    EXPECT_TRUE(w.deckPath.empty());
    EXPECT_TRUE(t.smoke.particles.empty());  // cleared, and nothing emitted after
    EXPECT_TRUE(w.debris.particles.empty());
    for (const Node& n : w.nodes)
        EXPECT_EQ(n.load, 0.0);
    EXPECT_GT(t.nodes[0].pos.x, 76.0);
    EXPECT_EQ(t.nodes[1].pos, Vec2(71.99, 20));  // not processed after the finish
    EXPECT_EQ(t.stepTrain(kDt), 0);             // no roadway: nothing happens
    EXPECT_EQ(t.nodes[1].pos, Vec2(71.99, 20));

    ASSERT_EQ(t.startTrain(w), 1);
    EXPECT_FALSE(w.deckPath.empty());
    EXPECT_EQ(t.braking, 0);
    EXPECT_EQ(t.wrecked, 0);
    ASSERT_EQ(t.nodes.size(), 2u);
    EXPECT_EQ(t.nodes[0].pos, Vec2(6, 20));
    EXPECT_EQ(t.nodes[1].pos, Vec2(2, 20));
    EXPECT_EQ(t.nodes[0].vel, Vec2(0, 0));
}

// A node flung past the finish while the cars behind it are still before the
// deck end is no finish: only a train that rode off the end as a whole is.
TEST(TrainRun, OnlyATrainWhollyPastTheDeckEndFinishes)
{
    World w;
    buildDeck(w, {16, 24, 32}, 20);
    Train& t = w.train;
    t.cars = {car(2000, 4), car(2000, 4)};
    ASSERT_EQ(t.startTrain(w), 1);
    // The finish lies at deck end 32 + train length 8 + 40 = 80.
    const struct {
        double rearX;  // where the last node waits, the first car at 86 to 90
        int finished;
    } cases[] = {{10.0, 0}, {31.0, 0}, {32.0, 0}, {32.5, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rearX);
        ASSERT_EQ(t.startTrain(w), 1);
        put(t, 0, Vec2(90.0, 20));
        put(t, 1, Vec2(86.0, 20));
        put(t, 2, Vec2(c.rearX, 20));
        EXPECT_EQ(t.stepTrain(kDt), c.finished);
        EXPECT_EQ(w.deckPath.empty(), c.finished == 1);
    }
}

// The lightest car the couplings carry stably at the longest step is where
// the run stops being bounded: at 520 kg a car the train crosses at its usual
// speed, while the train of 100 kg cars that a file can no longer bring
// shakes itself to pieces within a few steps.
TEST(TrainRun, CarsAtTheLightestMassRideStablyAndLighterOnesRunAway)
{
    const struct {
        double mass;
        bool bounded;
    } cases[] = {{kMinCarMass, true}, {2.0 * kMinCarMass, true}, {100.0, false}, {0.001, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mass);
        World w;
        buildDeck(w, {16, 24, 32, 40, 48}, 20);
        Train& t = w.train;
        t.cars = {car(c.mass, 10), car(c.mass, 10), car(c.mass, 10)};
        ASSERT_EQ(t.startTrain(w), 1);
        double fastest = 0.0;
        for (int step = 0; step < 400 && !w.deckPath.empty(); ++step) {
            t.stepTrain(0.005);
            for (const Node& n : t.nodes)
                fastest = std::isfinite(fastest) ? std::fmax(fastest, length(n.vel)) : fastest;
        }
        if (c.bounded)
            EXPECT_LT(fastest, 20.0) << "at most a little above the top speed of 15";
        else
            EXPECT_FALSE(fastest < 1000.0) << fastest;
    }
    EXPECT_GE(kMinCarMass, 2e7 * 0.005 * 0.005 + 4000.0 * 0.005);
}

TEST(TrainRun, ChimneyLiesAcrossBySquareOfOffset)
{
    struct Case {
        double across;    // smokeOffset.y
        double chimneyY;  // expected height of the chimney above the front node
    };
    for (const Case c : {Case{3.0, 9.0}, Case{-3.0, 9.0}}) {
        World w;
        buildDeck(w, {16, 24, 32}, 20);
        Train& t = w.train;
        t.cars = {car(2000, 4)};
        t.hasSmoke = true;
        t.smokeOffset = Vec2(2.0, c.across);
        ASSERT_EQ(t.startTrain(w), 1);
        srand(1);
        ASSERT_EQ(t.stepTrain(kDt), 0);
        const Vec2 p = t.nodes[0].pos;
        ASSERT_EQ(t.smoke.particles.size(), 2u);
        for (const Particle& puff : t.smoke.particles) {
            // Scattered by 0.1 around the chimney, 2 behind the front node.
            EXPECT_NEAR(puff.pos.x, p.x - 2.0, 1.0);
            EXPECT_NEAR(puff.pos.y, p.y + c.chimneyY, 1.0) << "across " << c.across;
            // Blown out along the offset across the train: 8 * 3 units/s.
            EXPECT_GT(puff.vel.y * c.across, 12.0 * 3.0) << "across " << c.across;
            EXPECT_EQ(puff.age, kDt);
        }
    }
}

TEST(TrainRun, NoSmokeWithoutTheFlag)
{
    World w;
    buildDeck(w, {16, 24, 32}, 20);
    Train& t = w.train;
    t.cars = {car(2000, 4)};
    t.hasSmoke = false;
    ASSERT_EQ(t.startTrain(w), 1);
    t.smoke.particles.push_back(Particle());
    t.smoke.particles.back().lifetime = 1.0;
    ASSERT_EQ(t.stepTrain(kDt), 0);
    ASSERT_EQ(t.smoke.particles.size(), 1u);
    EXPECT_EQ(t.smoke.particles.front().age, 0.0);
}

// Where a train node goes when nothing on the roadway catches it. Outside the
// span the bank's track holds it at the deck start's height when it reaches
// the track within its step (one far below is not lifted there); within the
// span it falls freely, however far below the bank it is; and a node that
// comes out of the gap from below is neither lifted onto the bank nor put on a
// beam above it once the roadway has failed. Each case places the rear node (node 1) at rest and looks at it after one
// step; the front node sits 4 units ahead, so that the coupling pulls on
// neither.
TEST(TrainRun, OffRoadwayHoldOnlyOutsideTheSpan)
{
    enum Outcome { Held, Falls, Caught };
    struct Case {
        const char* name;
        Vec2 rear;          // where node 1 starts the step
        double speedX;      // of both nodes
        int wasCarried;     // whether the roadway or the track carried node 1 before
        int brokenBeam;     // -1: none
        double sag;         // how far joints 1 and 2 (x 24 and 32) hang below the deck
        Outcome outcome;
        double liftSpeed;   // with Held: node 1's vertical speed after the step
    };
    const double h = 20.0;
    const Case cases[] = {
        {"before the start", Vec2(10, 19.99), 10, 1, -1, 0.0, Held, (h - 19.99) / kDt},
        {"after the end", Vec2(45, 19.99), 10, 1, -1, 0.0, Held, (h - 19.99) / kDt},
        {"far below, before the start", Vec2(10, 19.5), 10, 1, -1, 0.0, Falls, 0},
        {"mid-span over a broken beam", Vec2(28, 19.5), 0, 1, 1, 0.0, Falls, 0},
        {"mid-span above an intact sagging deck", Vec2(28, 19.5), 0, 0, -1, 3.0, Falls, 0},
        {"mid-span far below an intact sagging deck", Vec2(28, 15.5), 0, 0, -1, 3.0, Falls, 0},
        {"out of the gap onto the bank", Vec2(16.01, 19.5), -10, 0, 0, 0.0, Falls, 0},
        {"from the span onto the bank", Vec2(16.01, 19.98), -10, 1, 0, 0.0, Held, 2.0},
        {"from far below the bank", Vec2(16.01, 19.5), -10, 1, 0, 0.0, Falls, 0},
        // A roadway that holds but ends on a free joint that sagged (the deck
        // anchor lies lower): leaving it is no throw either.
        {"from a holding span onto the bank", Vec2(16.01, 19.98), -10, 1, -1, 0.0, Held, 2.0},
        {"from a holding span past its end", Vec2(39.99, 19.98), 10, 1, -1, 0.0, Held, 2.0},
        // A beam further on has broken: the node under the first beam is one
        // falling in the wreck, or one still riding.
        {"falling, just under an intact beam", Vec2(20, 19.5), 0, 0, 2, 0.0, Falls, 0},
        {"riding, just under an intact beam", Vec2(20, 19.99), 10, 1, 2, 0.0, Caught, 0},
        // In the wreck a beam carries a node only within the distance it moved.
        {"riding, half a unit under an intact beam", Vec2(20, 19.5), 0, 1, 2, 0.0, Falls, 0},
    };
    for (const Case& c : cases) {
        World w;
        buildDeck(w, {16, 24, 32, 40}, h);
        w.terrain = {Node(Vec2(-100, 0)), Node(Vec2(200, 0))};  // far below: not reached
        Train& t = w.train;
        t.cars = {car(2000, 4)};
        ASSERT_EQ(t.startTrain(w), 1);
        if (c.brokenBeam >= 0)
            w.beams[c.brokenBeam].broken = 1;
        w.nodes[1].pos.y -= c.sag;
        w.nodes[2].pos.y -= c.sag;
        put(t, 0, c.rear + Vec2(4, 0));
        put(t, 1, c.rear);
        t.nodes[0].vel = t.nodes[1].vel = Vec2(c.speedX, 0);
        t.carried[1] = c.wasCarried;
        ASSERT_EQ(t.stepTrain(kDt), 0) << c.name;
        const Node& n = t.nodes[1];
        if (c.outcome == Held) {
            EXPECT_EQ(n.pos.y, h) << c.name;
            EXPECT_EQ(n.vel.y, c.liftSpeed) << c.name;
            EXPECT_EQ(t.carried[1], 1) << c.name;
        } else if (c.outcome == Falls) {
            EXPECT_LT(n.pos.y, c.rear.y) << c.name;
            EXPECT_LT(n.vel.y, 0.0) << c.name;
            EXPECT_EQ(t.carried[1], 0) << c.name;
        } else {
            EXPECT_EQ(n.pos.y, h) << c.name;
            EXPECT_EQ(t.carried[1], 1) << c.name;
        }
    }
}

// A node that falls onto the ground loses its speed into it and, on a gentle
// slope, stops there by friction; on a slope steeper than the friction allows
// it slides down. Only once the roadway has failed or when the roadway can no
// longer catch the node: here a deck beam is broken.
TEST(TrainRun, FallenNodesStopOnTheGround)
{
    struct Case {
        double slope;  // of the terrain, rise per unit to the right
        bool rests;
    };
    for (const Case c : {Case{0.0, true}, Case{0.5, true}, Case{2.0, false}}) {
        World w;
        buildDeck(w, {16, 24, 32, 40}, 20);
        w.terrain = {Node(Vec2(0, 10 - 28 * c.slope)), Node(Vec2(56, 10 + 28 * c.slope))};
        Train& t = w.train;
        t.cars = {car(2000, 4)};
        ASSERT_EQ(t.startTrain(w), 1);
        w.beams[1].broken = 1;
        // 2 units above the ground, the car along the slope.
        const Vec2 along = normalized(Vec2(1, c.slope));
        put(t, 0, Vec2(30, 12 + 2 * c.slope));
        put(t, 1, t.nodes[0].pos - 4.0 * along);
        t.carried = {0, 0};
        t.braking = 1;
        for (int i = 0; i < 400; ++i)
            ASSERT_EQ(t.stepTrain(kDt), 0);
        for (const Node& n : t.nodes) {
            const double ground = 10 + (n.pos.x - 28) * c.slope;
            EXPECT_GE(n.pos.y, ground - 1e-9) << "slope " << c.slope;
            EXPECT_LE(n.pos.y, ground + 1e-3) << "slope " << c.slope;
            if (c.rests) {
                EXPECT_LT(length(n.vel), 1e-9) << "slope " << c.slope;
            }
        }
        if (c.rests) {
            EXPECT_NEAR(t.nodes[0].pos.x, 30.0, 1e-3) << "slope " << c.slope;
        } else {
            EXPECT_LT(t.nodes[0].pos.x, 29.9) << "slid down the slope";
        }
    }
}

// The bank's track brakes the wheels on it once the roadway has failed: a car
// rolling there comes to rest, level with the deck start. Before a failure the
// track is frictionless, even with braking set (only the locomotive brakes).
TEST(TrainRun, OnceTheRoadwayFailedTheBankBrakesTheWheels)
{
    for (const bool failed : {true, false}) {
        World w;
        buildDeck(w, {16, 24, 32}, 20);
        Train& t = w.train;
        t.cars = {car(9000, 10)};
        ASSERT_EQ(t.startTrain(w), 1);
        if (failed)
            w.beams[1].broken = 1;
        // Rolling backwards, away from the bridge: no brake force on the locomotive.
        for (Node& n : t.nodes)
            n.vel = Vec2(-3.0, 0.0);
        t.braking = 1;
        for (int i = 0; i < 200; ++i)  // 1 s
            ASSERT_EQ(t.stepTrain(kDt), 0);
        for (const Node& n : t.nodes) {
            EXPECT_EQ(n.pos.y, 20.0) << failed;
            if (failed)
                EXPECT_EQ(n.vel.x, 0.0);
            else
                EXPECT_LT(n.vel.x, -1.0);  // only the damping of every train node slows it
        }
    }
}

// A car that lands end first in the wreck does not bounce: the coupling takes up
// the speed of its upper end instead of storing it and throwing that end back up.
TEST(TrainRun, ACarLandingInTheWreckDoesNotBounce)
{
    World w;
    buildDeck(w, {16, 24, 32, 40}, 20);
    w.terrain = {Node(Vec2(0, 10)), Node(Vec2(56, 10))};
    Train& t = w.train;
    t.cars = {car(9000, 10)};
    ASSERT_EQ(t.startTrain(w), 1);
    w.beams[1].broken = 1;
    put(t, 0, Vec2(30, 10.5));
    put(t, 1, Vec2(28, 10.5 + std::sqrt(96.0)));  // the car nearly upright
    t.carried = {0, 0};
    for (Node& n : t.nodes)
        n.vel = Vec2(0.0, -10.0);
    const double start = t.nodes[1].pos.y;
    double highest = start;
    for (int i = 0; i < 2000; ++i) {  // 10 s: it topples and lies down
        ASSERT_EQ(t.stepTrain(kDt), 0);
        highest = std::max(highest, t.nodes[1].pos.y);
    }
    EXPECT_EQ(highest, start);  // only down from where it was let go
    for (const Node& n : t.nodes) {
        EXPECT_NEAR(n.pos.y, 10.0, 1e-3);
        EXPECT_LT(length(n.vel), 1e-6);
    }
}
