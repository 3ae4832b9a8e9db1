// What the editor tells the player: the roadway found so far, the refusals
// and what undo and redo did, the stress view of the last test, and the
// standing beam nearest to breaking.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/Editor.h"
#include "app/DisplayState.h"
#include "app/StressView.h"
#include "mechanics/Limits.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"

namespace {

using model_test::nodeOfKind;

// Deck anchors at (0, 5) and (12, 5).
void anchors(World& w)
{
    w.nodes = {nodeOfKind(Vec2(0, 5), DeckAnchor), nodeOfKind(Vec2(12, 5), DeckAnchor)};
    w.beams.clear();
    w.deckPath.clear();
}

int addBeam(World& w, Vec2 a, Vec2 b)
{
    return w.addBeam(w.addNode(Node(a)), w.addNode(Node(b)));
}

TEST(RoadwaySoFar, FollowsTheDeckPathWalkAndKeepsWhatItFound)
{
    const struct {
        const char* what;
        std::vector<std::pair<Vec2, Vec2>> beams;
        int joined;
        std::vector<int32_t> path;
    } cases[] = {
        {"nothing yet", {}, 0, {}},
        {"one beam from the left anchor", {{Vec2(0, 5), Vec2(4, 5)}}, 0, {0}},
        {"one unit off level", {{Vec2(0, 5), Vec2(4, 5)}, {Vec2(4, 5), Vec2(8, 6)}}, 0, {0}},
        {"a beam not from the anchor", {{Vec2(4, 5), Vec2(8, 5)}}, 0, {}},
        {"joined, beams out of order",
         {{Vec2(8, 5), Vec2(12, 5)}, {Vec2(0, 5), Vec2(4, 5)}, {Vec2(4, 5), Vec2(8, 5)}}, 1, {1, 2, 0}},
    };
    for (const auto& c : cases) {
        World w;
        anchors(w);
        for (const auto& b : c.beams)
            addBeam(w, b.first, b.second);
        std::vector<int32_t> path;
        EXPECT_EQ(roadwaySoFar(w, path), c.joined) << c.what;
        EXPECT_EQ(path, c.path) << c.what;
        // The World is left as it was: no deck path found into it.
        EXPECT_TRUE(w.deckPath.empty()) << c.what;
        if (c.joined) {
            EXPECT_EQ(w.findDeckPath(), 1) << c.what;
            EXPECT_EQ(w.deckPath, c.path) << c.what;
        }
    }
}

TEST(EditorFeedback, ClicksAddNothingAndRefusalsAndUndoSayWhy)
{
    World w;
    anchors(w);
    Editor e;
    // A click on the anchor, and one on empty grid: no beam, no joint.
    for (Vec2 at : {Vec2(0, 5), Vec2(3, 3)}) {
        e.cursor = at;
        e.leftPress(w);
        EXPECT_EQ(e.leftRelease(w), "") << at.x;
        EXPECT_EQ(w.nodes.size(), 2u) << at.x;
        EXPECT_TRUE(w.beams.empty()) << at.x;
    }
    bool done = true;
    EXPECT_EQ(e.undo(w, done), "Nothing to undo");
    EXPECT_FALSE(done);

    // Too long: refused with its length.
    e.cursor = Vec2(0, 5);
    e.leftPress(w);
    e.cursor = Vec2(10, 5);
    EXPECT_EQ(e.dragLength(w), 10.0);
    EXPECT_EQ(e.leftRelease(w), "Too long: 10.0 units, a beam is at most 9");
    EXPECT_EQ(e.dragLength(w), -1.0);
    EXPECT_TRUE(w.beams.empty());

    // A beam, then a move onto a joint and one too long.
    e.cursor = Vec2(0, 5);
    e.leftPress(w);
    e.cursor = Vec2(4, 5);
    EXPECT_EQ(e.leftRelease(w), "");
    ASSERT_EQ(w.beams.size(), 1u);
    e.cursor = Vec2(4, 5);
    e.middlePress(w);
    e.cursor = Vec2(12, 5);
    EXPECT_EQ(e.middleRelease(w), "Not moved: another joint stands there");
    e.middlePress(w);
    e.cursor = Vec2(4, 5);
    e.middlePress(w);
    e.cursor = Vec2(10, 5);
    EXPECT_EQ(e.middleRelease(w), "Not moved: a beam would be longer than 9 units");
    e.middlePress(w);
    e.cursor = Vec2(4, 5);
    e.middlePress(w);
    e.cursor = Vec2(5, 6);
    EXPECT_EQ(e.middleRelease(w), "");
    e.changeStructure(w, "clear", [](World& world) { world.clearStructure(); });

    // Undo and redo name what they undid and redid, newest first.
    EXPECT_EQ(e.undo(w, done), "Undone: clear");
    EXPECT_EQ(e.undo(w, done), "Undone: joint moved");
    EXPECT_EQ(e.undo(w, done), "Undone: beam added");
    EXPECT_TRUE(done);
    EXPECT_EQ(e.undo(w, done), "Nothing to undo");
    EXPECT_EQ(e.redo(w, done), "Redone: beam added");
    EXPECT_EQ(e.redo(w, done), "Redone: joint moved");
    // A new change drops what was left to redo.
    e.cursor = Vec2(5, 6);
    e.rightPress(w, Vec2(5, 6));
    EXPECT_EQ(e.redo(w, done), "Nothing to redo");
    EXPECT_FALSE(done);
    EXPECT_EQ(e.undo(w, done), "Undone: joint deleted");
}

// Two beams on a support after a run: the stress view holds their peaks by
// where they stand, loses a moved one's, and rings the first failure.
TEST(StressView, PeaksByPlaceAndTheFailureRing)
{
    World w;
    w.nodes = {nodeOfKind(Vec2(0, 0), Fixed), Node(Vec2(4, 0)), Node(Vec2(4, 4))};
    w.beams = {Beam(0, 1), Beam(1, 2), Beam(2, 2)};
    w.peakTension = {0.01, 0.5, 0.0};       // the second past its limit: shown at it
    w.peakCompression = {-0.002, 0.0, 0.0};
    w.firstFailure.beam = 1;
    StressView v;
    EXPECT_FALSE(v.showing());
    v.take(w);
    EXPECT_TRUE(v.showing());
    double strain = 0.0;
    ASSERT_TRUE(v.peakOf(w, 0, strain));
    EXPECT_EQ(strain, 0.01);
    ASSERT_TRUE(v.peakOf(w, 1, strain));
    EXPECT_EQ(strain, kFailureStrainTension);
    EXPECT_FALSE(v.peakOf(w, 2, strain)) << "a beam from a joint to itself has no peak";
    Vec2 ring;
    ASSERT_TRUE(v.failureRing(w, ring));
    EXPECT_EQ(ring, Vec2(4, 2));
    w.nodes[2].restPos = Vec2(5, 4);  // moved: its beam loses its colour and the ring
    EXPECT_TRUE(v.peakOf(w, 0, strain));
    EXPECT_FALSE(v.peakOf(w, 1, strain));
    EXPECT_FALSE(v.failureRing(w, ring));
    v.shown = false;
    EXPECT_FALSE(v.showing());
}

TEST(NearestStanding, OnlyBeamsStillJoinedToASupportCount)
{
    World w;
    w.nodes = {nodeOfKind(Vec2(0, 0), Fixed), Node(Vec2(4, 0)), Node(Vec2(8, 0)), Node(Vec2(12, 0))};
    w.beams = {Beam(0, 1), Beam(1, 2), Beam(2, 3)};
    const double strains[] = {0.01, 0.0, 0.03};
    for (size_t j = 0; j < w.beams.size(); ++j) {
        w.beams[j].restLength = 4.0;
        w.beams[j].length = 4.0 * (1.0 + strains[j]);
    }
    int beam = -2;
    double ofLimit = 0.0;
    nearestStanding(w, beam, ofLimit);
    EXPECT_EQ(beam, 2);
    w.beams[1].broken = 1;  // beam 2 falls away with its part
    nearestStanding(w, beam, ofLimit);
    EXPECT_EQ(beam, 0);
    EXPECT_EQ(ofLimit, strainOfLimit(4.0 * (1.0 + 0.01) / 4.0 - 1.0));
    w.beams[0].broken = 1;
    nearestStanding(w, beam, ofLimit);
    EXPECT_EQ(beam, -1) << "no beam left standing";
}

TEST(Notices, AnErrorStaysLongerThanANotice)
{
    EXPECT_EQ(noticeAlpha(1500), 1.0f);
    EXPECT_EQ(noticeAlpha(2000), 0.0f);
    EXPECT_EQ(noticeAlpha(4000, true), 1.0f);
    EXPECT_EQ(noticeAlpha(4500, true), 0.5f);
    EXPECT_EQ(noticeAlpha(5000, true), 0.0f);
    EXPECT_EQ(prunedNotice(1), "1 beam fell away: not connected to a support or anchor");
    EXPECT_EQ(prunedNotice(3), "3 beams fell away: not connected to a support or anchor");
}

}  // namespace
