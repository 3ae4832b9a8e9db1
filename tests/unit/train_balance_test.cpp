// The balance of the default train against the default bridge: a bare deck
// straight across the gap must fail under it, a sensible truss must carry it.
// Runs the model as the game does, without a window: one structure step and
// then one train step per pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "files/DataFiles.h"
#include "mechanics/Limits.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"

namespace {

const double kTimeLimit = 60.0;        // simulated seconds
const double kMargin = 0.75;           // the truss must stay within this share of the limits

const std::string kTruss = "data/examples/truss.brg";
const std::string kSteamTrain = "data/steam.trn";

// The frame times the test drives the run with.
enum class Frames { Fixed5ms, Fixed1ms, Mixed };

struct Crossing {
    bool finished = false;  // stepTrain returned 1
    double seconds = 0.0;   // simulated time until then, or the limit
    int brokenBeams = 0;
    int braking = 0;
    double maxStrain = 0.0;  // largest strain seen on an unbroken beam
    double minStrain = 0.0;  // smallest (most compressed)
};

const char* name(Frames frames)
{
    switch (frames) {
    case Frames::Fixed5ms: return "5 ms";
    case Frames::Fixed1ms: return "1 ms";
    case Frames::Mixed: return "1..5 ms";
    }
    return "?";
}

// The t key in the editor: simulation start, roadway, train start; then passes
// of step and stepTrain until the train has left the bridge or time runs out.
// With untilBraking the run ends as soon as a beam broke and the train brakes.
Crossing cross(World& w, Frames frames, bool untilBraking = false)
{
    Crossing c;
    w.startSimulationAndFindDeck();
    if (w.train.startTrain(w) != 1) {
        ADD_FAILURE() << "the train found no roadway";
        return c;
    }
    std::minstd_rand frameClock(20240611);
    while (c.seconds < kTimeLimit) {
        double dt = 0.005;
        if (frames == Frames::Fixed1ms)
            dt = 0.001;
        else if (frames == Frames::Mixed)
            dt = static_cast<double>(1 + frameClock() % 5) / 1000.0;
        w.step(dt);
        const int done = w.train.stepTrain(dt);
        c.seconds += dt;
        for (const Beam& beam : w.beams) {
            if (beam.broken)
                continue;
            const double strain = beam.length / beam.restLength - 1.0;
            c.maxStrain = std::max(c.maxStrain, strain);
            c.minStrain = std::min(c.minStrain, strain);
        }
        if (done) {
            c.finished = true;
            break;
        }
        if (untilBraking && w.train.braking && w.debris.particles.size() > 0)
            break;
    }
    c.brokenBeams = model_test::brokenBeams(w);
    c.braking = w.train.braking;
    return c;
}

// The default bridge with a roadway of 8-unit beams straight from anchor to anchor.
void addBareDeck(World& w)
{
    int previous = -1;
    for (int i = 0; i < static_cast<int>(w.nodes.size()); ++i)
        if (w.nodes[i].kind == DeckAnchor && w.nodes[i].restPos == Vec2(16, 20))
            previous = i;
    ASSERT_GE(previous, 0);
    for (double x : {24.0, 32.0, 40.0, 48.0, 56.0}) {
        int next = -1;
        for (int i = 0; i < static_cast<int>(w.nodes.size()); ++i)
            if (w.nodes[i].restPos == Vec2(x, 20))
                next = i;
        if (next < 0) {
            w.nodes.push_back(Node(Vec2(x, 20)));
            next = static_cast<int>(w.nodes.size()) - 1;
        }
        w.beams.push_back(Beam(previous, next));
        previous = next;
    }
    ASSERT_EQ(w.nodes[previous].kind, DeckAnchor);
}

const Frames kAllFrames[] = {Frames::Fixed5ms, Frames::Fixed1ms, Frames::Mixed};

}  // namespace

TEST(TrainBalance, TrussFixtureIsBuildable)
{
    World w;
    ASSERT_TRUE(w.loadBridge(kTruss.c_str()));
    World example;
    ASSERT_TRUE(example.loadBridge(kDefaultBridge));
    // The example's terrain and fixed joints, then the player's part.
    ASSERT_EQ(w.terrain.size(), example.terrain.size());
    for (size_t i = 0; i < w.terrain.size(); ++i)
        EXPECT_EQ(w.terrain[i].restPos, example.terrain[i].restPos);
    ASSERT_GE(w.nodes.size(), example.nodes.size());
    for (size_t i = 0; i < example.nodes.size(); ++i) {
        EXPECT_EQ(w.nodes[i].restPos, example.nodes[i].restPos);
        EXPECT_EQ(w.nodes[i].kind, example.nodes[i].kind);
    }
    for (size_t i = example.nodes.size(); i < w.nodes.size(); ++i)
        EXPECT_EQ(w.nodes[i].kind, Free);
    // Every beam could have been drawn in the editor: grid joints, at most 9 units.
    for (const Beam& beam : w.beams) {
        const Vec2 a = w.nodes[beam.a].restPos;
        const Vec2 b = w.nodes[beam.b].restPos;
        EXPECT_GT(length(b - a), 0.0);
        EXPECT_LE(length(b - a), kMaxBeamLength);
    }
    EXPECT_EQ(w.findDeckPath(), 1);
}

// Both shipped trains: the default one and the smoking one of -t data/steam.trn.
const std::string kTrains[] = {kDefaultTrain, kSteamTrain};

TEST(TrainBalance, BareDeckBreaksAndTheTrainBrakes)
{
    for (const std::string& train : kTrains) {
        for (Frames frames : kAllFrames) {
            World w;
            ASSERT_TRUE(w.loadBridge(kDefaultBridge));
            addBareDeck(w);
            ASSERT_EQ(w.train.loadTrain(train.c_str()), 1);
            const Crossing c = cross(w, frames, true);
            EXPECT_GT(c.brokenBeams, 0) << train << ", " << name(frames);
            EXPECT_EQ(c.braking, 1) << train << ", " << name(frames);
        }
    }
}

TEST(TrainBalance, TrussCarriesTheTrainAcross)
{
    for (const std::string& train : kTrains) {
        for (Frames frames : kAllFrames) {
            World w;
            ASSERT_TRUE(w.loadBridge(kTruss.c_str()));
            ASSERT_EQ(w.train.loadTrain(train.c_str()), 1);
            const Crossing c = cross(w, frames);
            const std::string what = train + ", " + name(frames);
            EXPECT_TRUE(c.finished) << what;
            EXPECT_EQ(c.brokenBeams, 0) << what;
            EXPECT_EQ(c.braking, 0) << what;
            EXPECT_LT(c.maxStrain, kMargin * kFailureStrainTension) << what;
            EXPECT_GT(c.minStrain, kMargin * kFailureStrainCompression) << what;
            RecordProperty("seconds " + what, std::to_string(c.seconds));
            RecordProperty("strain " + what,
                           std::to_string(c.minStrain) + " .. " + std::to_string(c.maxStrain));
        }
    }
}

namespace {

// The height of the terrain's line at x, between the two points around it.
double terrainHeight(const World& w, double x)
{
    for (size_t k = 0; k + 1 < w.terrain.size(); ++k) {
        const Vec2 a = w.terrain[k].restPos;
        const Vec2 b = w.terrain[k + 1].restPos;
        if (a.x <= x && x <= b.x && a.x < b.x)
            return a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y);
    }
    return -1e300;
}

}  // namespace

// When the bare deck breaks under the default train, all of it on the deck by
// then, the train goes down into the gap, never up, and comes to rest on the
// valley floor below the deck (its rear car may lean on the valley wall), while
// the wreck of the deck falls on through the ground. (The longer steam train
// still has its rear cars on the bank when the deck gives way; they stay there.)
TEST(TrainBalance, TrainFallsThroughABrokenBareDeckOntoTheValleyFloor)
{
    const double bank = 20.0;  // the deck start's height, and the banks'
    const std::string train = kDefaultTrain;
    World w;
    ASSERT_TRUE(w.loadBridge(kDefaultBridge));
    addBareDeck(w);
    ASSERT_EQ(w.train.loadTrain(train.c_str()), 1);
    w.startSimulationAndFindDeck();
    ASSERT_EQ(w.train.startTrain(w), 1);
    bool failed = false;
    double highest = -1e300;
    for (int pass = 0; pass < 8000; ++pass) {  // 40 s
        w.step(0.005);
        ASSERT_EQ(w.train.stepTrain(0.005), 0) << train;
        failed = failed || model_test::brokenBeams(w) > 0;
        if (failed)
            for (const Node& n : w.train.nodes)
                highest = std::max(highest, n.pos.y);
    }
    ASSERT_TRUE(failed) << train;
    EXPECT_LE(highest, bank + 1.0) << train;
    for (const Node& n : w.train.nodes) {
        ASSERT_TRUE(std::isfinite(n.pos.x) && std::isfinite(n.pos.y)) << train;
        EXPECT_GT(n.pos.x, 16.0) << train;  // between the deck anchors
        EXPECT_LT(n.pos.x, 56.0) << train;
        EXPECT_LT(n.pos.y, bank - 1.0) << train;  // the rear car may lean on the valley wall
        const double ground = terrainHeight(w, n.pos.x);
        EXPECT_GE(n.pos.y, ground - 1e-9) << train;
        EXPECT_LT(n.pos.y, ground + 0.5) << train;  // lying on it
        EXPECT_LT(length(n.vel), 0.01) << train;   // at rest
    }
    // The deck's free joints fell through the ground.
    for (const Node& n : w.nodes) {
        if (n.kind == Free) {
            EXPECT_LT(n.pos.y, 0.0) << train;
        }
    }
}
