// The wreck on any ground: a bare deck over canyon walls, overhangs, ledges,
// terrain that ends, walls steeper than the friction holds and banks above and
// below the deck, broken under both shipped trains and a light one, at every
// step length. The train ends near the bank or below it, never inside the
// ground and never thrown; no step moves a node further than its speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "mechanics/World.h"
#include "tests/support/WreckGrounds.h"

namespace {

const double kSeconds = 20.0;   // simulated per run: the wreck has settled by then
const double kRiseLimit = 1.0;  // units above the bank (or the train's own height before the failure)
const double kStepSlack = 0.05; // units a node may move in one step beyond dt x its speed

}  // namespace

TEST(TrainGround, TheWreckStaysOnAnyGround)
{
    static World w;  // one World, its bridge rebuilt for every run
    wreck::forEachRun(w, kSeconds, [](const wreck::Ground& ground, const wreck::TrainCars& cars, int ms,
                                      const wreck::Watch& o) {
        const std::string run =
            std::string(ground.name) + ", " + cars.name + " train, " + std::to_string(ms) + " ms";
        ASSERT_TRUE(o.failed) << run;
        EXPECT_LE(o.highest, std::max(kRiseLimit, o.before + kRiseLimit)) << run;
        EXPECT_TRUE(o.finite) << run;
        EXPECT_EQ(o.insideAtEnd, 0) << run;
        EXPECT_LE(o.largestExcess, kStepSlack) << run;
    });
}

// The ground's walls hold a node that runs into them sideways: one coming at
// a vertical wall loses its speed into it and stays out of it, and one coming
// at the underside of an overhang from below is not put on top of it.
TEST(TrainGround, WallsAndOverhangsStopANodeWhereItMeetsThem)
{
    struct Case {
        const char* name;
        std::vector<Vec2> terrain;
        Vec2 rear;     // node 1, the one watched, in front of node 0 here
        Vec2 speed;    // of both nodes
        double wallX;  // the node stays left of it
        double maxY;   // and below this
    };
    const Case cases[] = {
        {"vertical wall", {{0, 20}, {16, 20}, {16, 4}, {30, 4}, {30, 20}, {96, 20}}, {29.95, 10}, {20, 0}, 30, 10.01},
        {"under an overhang",
         {{0, 20}, {16, 20}, {16, 4}, {34, 4}, {30, 12}, {36, 20}, {96, 20}},
         {29.5, 10},
         {10, 10},
         36,
         12.0},
    };
    for (const Case& c : cases) {
        World w;
        for (const Vec2& p : c.terrain)
            w.terrain.push_back(Node(p));
        for (double x : {16.0, 24.0, 32.0, 40.0}) {
            Node n(Vec2(x, 20));
            n.kind = (x == 16.0 || x == 40.0) ? DeckAnchor : Free;
            n.pos = n.restPos;
            w.nodes.push_back(n);
        }
        for (int32_t i = 0; i < 3; ++i)
            w.beams.push_back(Beam(i, i + 1));
        Train& t = w.train;
        t.cars = {wreck::carOf(2000, 4)};
        ASSERT_EQ(t.startTrain(w), 1);
        w.beams[1].broken = 1;
        w.beams[2].broken = 1;
        t.nodes[1].pos = c.rear;
        t.nodes[0].pos = c.rear - 4.0 * normalized(c.speed);
        t.nodes[0].vel = t.nodes[1].vel = c.speed;
        t.carried = {0, 0};
        t.braking = 1;
        for (int i = 0; i < 200; ++i) {
            const Vec2 before = t.nodes[1].pos;
            ASSERT_EQ(t.stepTrain(0.005), 0) << c.name;
            const Node& n = t.nodes[1];
            EXPECT_LE(length(n.pos - before), 0.005 * 40.0) << c.name << " step " << i;
            EXPECT_LT(n.pos.x, c.wallX) << c.name << " step " << i;
            EXPECT_LT(n.pos.y, c.maxY) << c.name << " step " << i;
            EXPECT_FALSE(wreck::isInsideGround(w, n.pos)) << c.name << " step " << i;
        }
    }
}
