// The structure simulation as the player sees it: s in the real game, then
// the strain colours of the beams, a beam that breaks vanishing and throwing
// debris, the pruning of a part that hangs free, and s again showing the
// edited bridge.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "window/GameHarness.h"
#include "window/WindowTestSupport.h"

using namespace wintest;

namespace {

// The colour of an anti-aliased line does not depend on its coverage in
// proportion: blended over black, every component is scaled alike. So the
// core pixel's components, relative to its green, tell the hue.
bool isRestGreen(const Rgb& c) { return isNear(c, kFixedJoint); }
bool isTowardsRed(const Rgb& c) { return c.g >= 150 && c.r >= c.g / 5 && c.b <= 8; }
bool isTowardsBlue(const Rgb& c) { return c.g >= 150 && c.b >= c.g / 5 && c.r <= 8; }

struct BeamCheck {
    const char* what;
    double x, y;  // world point on the beam, near its middle
    bool (*holds)(const Rgb&);
};

std::string beamMismatches(const Image& shot, const std::vector<BeamCheck>& checks) {
    std::string text;
    for (const BeamCheck& c : checks) {
        Rgb core = brightest(shot, pixelX(c.x), pixelY(c.y), 3);
        if (!c.holds(core)) {
            text += std::string(c.what) + " near (" + std::to_string(pixelX(c.x)) + ", " +
                    std::to_string(pixelY(c.y)) + ") is " + harness::describe(core) + "\n";
        }
    }
    return text;
}

::testing::AssertionResult beamsShow(GameProcess& game, const std::vector<BeamCheck>& checks,
                                     int timeoutMs = kScreenTimeoutMs) {
    Image last;
    if (waitForScreen(game, [&](const Image& s) { return beamMismatches(s, checks).empty(); },
                      timeoutMs, &last)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << beamMismatches(last, checks);
}

bool isWhite(const Rgb& c) { return isNear(c, kWhite); }
bool isDark(const Rgb& c) { return std::max(c.r, std::max(c.g, c.b)) < 30; }
// No beam there: black, or at most the editor's grid.
bool isEmpty(const Rgb& c) { return std::max(c.r, std::max(c.g, c.b)) < 100; }

// The editor's grid is drawn only in the editing family.
bool showsGrid(const Image& shot) {
    // The vertical grid line at x 33, high in the sky of every fixture here.
    return anyNear(shot, pixelX(33) - 1, pixelY(46.5), pixelX(33), pixelY(46.5), kGrid);
}

bool waitForEditor(GameProcess& game, bool editor) {
    return waitForScreen(game, [&](const Image& s) { return showsGrid(s) == editor; });
}

int debrisPixels(const Image& shot) {
    return countNear(shot, 0, 0, shot.width - 1, shot.height - 1, kDebris);
}

// tests/fixtures/window/holds.brg: a beam between two supports, which cannot
// strain; two beams from supports to a free joint that carries a hanging
// beam, stretched; and a small bracket on a wall of two supports, holding a
// hanging chain: its upper beam stretched, its slanting strut compressed.
TEST(Simulation, BeamsAreColouredByTheirStrain) {
    GameProcess game;
    ASSERT_TRUE(startEditing(game, {"-b", fixture("holds.brg")}));
    const std::vector<BeamCheck> edited = {
        {"beam between supports", 8, 40, isWhite},
        {"hanging pair", 24, 40, isWhite},
        {"bracket's upper beam", 45, 40, isWhite},
        {"bracket's strut", 45, 39, isWhite},
    };
    EXPECT_TRUE(beamsShow(game, edited));

    ASSERT_TRUE(game.key(XK_s));
    ASSERT_TRUE(waitForEditor(game, false)) << "the simulation did not start";
    EXPECT_TRUE(beamsShow(game, {
                                    {"beam between supports", 8, 40, isRestGreen},
                                    {"hanging pair", 24, 39.6, isTowardsRed},
                                    {"hanging pair", 32, 39.6, isTowardsRed},
                                    {"bracket's upper beam", 45, 39.96, isTowardsRed},
                                    {"bracket's strut", 45, 38.96, isTowardsBlue},
                                }));
    EXPECT_TRUE(game.running());
    keepScreenshotOnFailure(game, "strain-colours");

    // s again: the editor with the stress view, each beam at its edited place
    // in the strain colour of its peak; v hides it: every beam white.
    ASSERT_TRUE(game.key(XK_s));
    ASSERT_TRUE(waitForEditor(game, true));
    EXPECT_TRUE(beamsShow(game, {
                                    {"beam between supports", 8, 40, isRestGreen},
                                    {"hanging pair", 24, 40, isTowardsRed},
                                    {"bracket's upper beam", 45, 40, isTowardsRed},
                                    {"bracket's strut", 45, 39, isTowardsBlue},
                                }));
    keepScreenshotOnFailure(game, "stress-view");
    ASSERT_TRUE(game.key(XK_v));
    EXPECT_TRUE(beamsShow(game, edited));
    // v again shows it.
    ASSERT_TRUE(game.key(XK_v));
    EXPECT_TRUE(beamsShow(game, {{"beam between supports", 8, 40, isRestGreen}}));
    quitWithEscape(game);
}

// tests/fixtures/window/collapse.brg: a chain of three beams of 9 units hangs
// from a support by a link of 1 unit, which the chain's weight stretches past
// 3.8 % within a fifth of a second; beside it a beam between two supports.
TEST(Simulation, BrokenBeamVanishesAndThrowsDebris) {
    GameProcess game;
    ASSERT_TRUE(startEditing(game, {"-b", fixture("collapse.brg")}));
    const BeamCheck link = {"link", 32, 43.5, isWhite};
    EXPECT_TRUE(beamsShow(game, {link, {"chain", 32, 38, isWhite}}));

    // Debris lives about half a second: look often from the start.
    ASSERT_TRUE(game.key(XK_s));
    long start = nowMs();
    int most = 0;
    long firstSeen = -1, goneAfter = -1;
    while (nowMs() - start < 6000 && goneAfter < 0) {
        int count = debrisPixels(game.screenshot());
        most = std::max(most, count);
        if (count > 0 && firstSeen < 0) firstSeen = nowMs();
        if (count == 0 && firstSeen >= 0) goneAfter = nowMs() - firstSeen;
    }
    EXPECT_GE(most, 3) << "no debris seen";
    EXPECT_GE(goneAfter, 0) << "the debris did not go away";
    EXPECT_LT(goneAfter, 3000) << "the debris lived too long";

    // The chain fell away; a broken link still drawn would now be a line from
    // the support down to it, through the link's place.
    Image shot = game.screenshot();
    EXPECT_FALSE(showsGrid(shot));
    Rgb where = brightest(shot, pixelX(32), pixelY(43.4), 2);
    EXPECT_TRUE(isDark(where)) << "broken link drawn: " << harness::describe(where);
    EXPECT_TRUE(isNear(shot.pixel(pixelX(32), pixelY(44)), kFixedJoint)) << "support moved";
    EXPECT_TRUE(isRestGreen(brightest(shot, pixelX(8), pixelY(40), 2))) << "beam between supports";
    keepScreenshotOnFailure(game, "broken-beam");

    // The editor draws the edited bridge, the broken link included, in white
    // once v has hidden the stress view.
    ASSERT_TRUE(game.key(XK_s));
    ASSERT_TRUE(waitForEditor(game, true));
    ASSERT_TRUE(game.key(XK_v));
    EXPECT_TRUE(beamsShow(game, {link, {"chain", 32, 38, isWhite}, {"chain", 32, 20, isWhite}}));
    EXPECT_EQ(debrisPixels(game.screenshot()), 0);
    keepScreenshotOnFailure(game, "broken-beam-edit");
    quitWithEscape(game);
}

// tests/fixtures/window/floating.brg: a triangle on two supports (beams 0 to
// 2) and a triangle of three free joints touching nothing (beams 3 to 5).
TEST(Simulation, FloatingPartIsPrunedWithOneLinePerBeam) {
    GameProcess game;
    ASSERT_TRUE(startEditing(game, {"-b", fixture("floating.brg")}));
    const BeamCheck floatingBeam = {"floating triangle", 34, 30, isWhite};
    EXPECT_TRUE(beamsShow(game, {floatingBeam}));

    ASSERT_TRUE(game.key(XK_s));
    ASSERT_TRUE(game.waitForStdout("nn3\n")) << game.report();
    EXPECT_EQ(game.out(), std::string(kBanner) + "nn5\nnn4\nnn3\n");
    ASSERT_TRUE(waitForEditor(game, false));
    EXPECT_TRUE(beamsShow(game, {
                                    {"supported triangle's base", 14, 30, isRestGreen},
                                    {"floating triangle gone", 34, 30, isDark},
                                    {"floating triangle gone", 36, 32, isDark},
                                }));

    // The pruning changed the edited bridge itself.
    SavedBridge saved = saveSlotOne(game);
    EXPECT_EQ(saved.joints, std::vector<std::string>({"10 30 1", "18 30 1", "14 34 0"}));
    EXPECT_EQ(saved.beams, std::vector<std::string>({"0 2", "2 1", "0 1"}));
    ASSERT_TRUE(game.key(XK_s));
    ASSERT_TRUE(waitForEditor(game, true));
    ASSERT_TRUE(game.key(XK_v));
    EXPECT_TRUE(beamsShow(game, {{"floating triangle gone", 34, 30.04, isEmpty},
                                 {"supported triangle", 14, 30.04, isWhite}}));
    // Starting again prunes nothing more.
    ASSERT_TRUE(game.key(XK_s));
    ASSERT_TRUE(waitForEditor(game, false));
    EXPECT_EQ(game.out(), std::string(kBanner) + "nn5\nnn4\nnn3\n");
    keepScreenshotOnFailure(game, "floating");
    quitWithEscape(game);
}

}  // namespace

namespace {

// s before any pointer motion starts the simulation from Idle; the pointer
// moving afterwards leaves the game in Simulate, and s then opens the editor.
TEST(Simulation, StartsFromIdleAndPointerMotionKeepsIt) {
    GameProcess game;
    ASSERT_TRUE(game.startWindowed({"-b", fixture("holds.brg")})) << game.report();
    ASSERT_TRUE(waitForEditor(game, true));  // Idle is drawn like the editor
    ASSERT_TRUE(game.key(XK_s));
    EXPECT_TRUE(waitForEditor(game, false));
    ASSERT_TRUE(game.movePointer(pixelX(40), pixelY(40)));
    ASSERT_TRUE(game.movePointer(pixelX(41), pixelY(40)));
    // It stays in Simulate: no grid appears within a second.
    EXPECT_FALSE(waitForScreen(game, showsGrid, 1000));
    ASSERT_TRUE(game.key(XK_s));
    EXPECT_TRUE(waitForEditor(game, true));
    quitWithEscape(game);
}

}  // namespace
