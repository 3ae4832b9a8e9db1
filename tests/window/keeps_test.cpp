// What the player sees and keeps, in the real window with real input: the
// roadway found so far marked in the editor and t refused without one, and
// the bridge kept on quit (Escape or SIGTERM) when no slot holds it, offered
// back with b at the next start.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/GameHarness.h"
#include "window/WindowTestSupport.h"

using namespace wintest;

namespace {

bool isAmber(const Rgb& c) { return c.r >= 230 && c.g >= 120 && c.g <= 185 && c.b >= 20 && c.b <= 85; }
bool isWhiteBeam(const Rgb& c) { return isNear(c, kWhite); }

struct Spot {
    const char* what;
    double x, y;  // world point on a beam, near its middle
    bool (*holds)(const Rgb&);
};

std::string mismatches(const Image& shot, const std::vector<Spot>& spots) {
    std::string text;
    for (const Spot& s : spots) {
        Rgb core = brightest(shot, pixelX(s.x), pixelY(s.y), 3);
        if (!s.holds(core)) text += std::string(s.what) + " is " + harness::describe(core) + "\n";
    }
    return text;
}

::testing::AssertionResult shows(GameProcess& game, const std::vector<Spot>& spots) {
    Image last;
    if (waitForScreen(game, [&](const Image& s) { return mismatches(s, spots).empty(); }, kScreenTimeoutMs, &last))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << mismatches(last, spots);
}

bool dragUnits(GameProcess& game, double x0, double y0, double x1, double y1) {
    return game.drag(pixelX(x0), pixelY(y0), pixelX(x1), pixelY(y1));
}

// The default bridge's deck anchors stand at (16, 20) and (56, 20).
TEST(LiveRoadway, BeamsFromTheLeftAnchorAreMarkedAndTWaitsForTheWholeRoadway) {
    GameProcess game;
    ASSERT_TRUE(startEditing(game));
    ASSERT_TRUE(dragUnits(game, 16, 20, 24, 20));
    ASSERT_TRUE(dragUnits(game, 24, 20, 32, 21));  // one unit off level: no roadway
    ASSERT_TRUE(game.movePointer(pixelX(40), pixelY(40)));
    EXPECT_TRUE(shows(game, {{"level beam from the anchor", 20, 20.04, isAmber},
                             {"beam one unit off level", 28, 20.54, isWhiteBeam}}));

    // t without a roadway starts nothing: the editor still shows the beams
    // at rest in its own colours.
    ASSERT_TRUE(game.key(XK_t));
    usleep(500 * 1000);
    EXPECT_TRUE(shows(game, {{"level beam after t", 20, 20.04, isAmber},
                             {"slanting beam after t", 28, 20.54, isWhiteBeam}}));
    keepScreenshotOnFailure(game, "roadway-refused");

    // The slanting beam goes; the level roadway to the right anchor is all amber.
    ASSERT_TRUE(game.click(pixelX(28), pixelY(20.5), 3));
    ASSERT_TRUE(dragUnits(game, 24, 20, 32, 20));
    ASSERT_TRUE(dragUnits(game, 32, 20, 40, 20));
    ASSERT_TRUE(dragUnits(game, 40, 20, 48, 20));
    ASSERT_TRUE(dragUnits(game, 48, 20, 56, 20));
    ASSERT_TRUE(game.movePointer(pixelX(40), pixelY(40)));
    EXPECT_TRUE(shows(game, {{"first roadway beam", 20, 20.04, isAmber},
                             {"third roadway beam", 36, 20.04, isAmber},
                             {"last roadway beam", 52, 20.04, isAmber}}));

    // Now t sends the train: the simulation draws the roadway by its strain
    // (and breaks this bare deck soon), never in amber, and without the grid.
    ASSERT_TRUE(game.key(XK_t));
    EXPECT_TRUE(shows(game, {{"roadway under the train", 28, 20, [](const Rgb& c) { return !isAmber(c); }},
                             {"sky without the grid", 33, 35.5, [](const Rgb& c) { return !isNear(c, kGrid); }}}));
    keepScreenshotOnFailure(game, "roadway-joined");
    quitWithEscape(game);
}

const char* const kKept = "data/recovery.brg";

TEST(KeptBridge, EscapeKeepsAChangedBridgeAndBBringsItBack) {
    std::string kept;
    {
        GameProcess game;
        ASSERT_TRUE(startEditing(game));
        ASSERT_TRUE(dragUnits(game, 16, 20, 24, 20));
        ASSERT_TRUE(shows(game, {{"new beam", 20, 20.04, isAmber}}));
        quitWithEscape(game);
        ASSERT_TRUE(game.fileExists(kKept)) << game.report();
        kept = game.readFile(kKept);
        EXPECT_NE(kept.find("24 20 0"), std::string::npos) << kept;
    }
    {
        // The next start: the default bridge as before, and b brings the kept
        // one back as a change Ctrl+Z undoes.
        GameProcess game;
        ASSERT_TRUE(game.writeFile(kKept, kept));
        ASSERT_TRUE(startEditing(game));
        EXPECT_TRUE(shows(game, {{"no beam at the start", 20, 20.04, [](const Rgb& c) { return !isAmber(c); }}}));
        ASSERT_TRUE(game.key(XK_b));
        EXPECT_TRUE(shows(game, {{"the kept beam", 20, 20.04, isAmber}}));
        EXPECT_TRUE(game.fileExists(kKept) == false) << "the kept file stayed once brought back";
        ASSERT_TRUE(game.keyWithCtrl(XK_z));
        EXPECT_TRUE(shows(game, {{"undone", 20, 20.04, [](const Rgb& c) { return !isAmber(c); }}}));
        // Back to the start-up bridge: nothing to keep.
        quitWithEscape(game);
        EXPECT_FALSE(game.fileExists(kKept));
    }
    {
        // Saved to a slot: a slot holds it, nothing is kept.
        GameProcess game;
        ASSERT_TRUE(startEditing(game));
        ASSERT_TRUE(dragUnits(game, 16, 20, 24, 20));
        ASSERT_TRUE(shows(game, {{"new beam", 20, 20.04, isAmber}}));
        ASSERT_TRUE(game.keyWithCtrl(XK_2));
        ASSERT_TRUE(game.waitForFile("data/save2.brg"));
        quitWithEscape(game);
        EXPECT_FALSE(game.fileExists(kKept));
    }
}

TEST(KeptBridge, SigtermKeepsItToo) {
    GameProcess game;
    ASSERT_TRUE(startEditing(game));
    ASSERT_TRUE(dragUnits(game, 16, 20, 24, 20));
    ASSERT_TRUE(shows(game, {{"new beam", 20, 20.04, isAmber}}));
    game.kill();
    EXPECT_EQ(game.exitStatus, 0) << game.report();
    EXPECT_TRUE(game.fileExists(kKept)) << game.report();
    EXPECT_NE(game.readFile(kKept).find("24 20 0"), std::string::npos);
}

}  // namespace
