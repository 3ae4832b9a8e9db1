// The campaign in the real window: the list on l, the first level played and
// won with real input, its stars in the display and in the progress file; a
// slot holding a bridge for another valley is refused; x returns to the
// sandbox; a damaged progress file is kept aside and said once.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>

#include "window/GameHarness.h"
#include "window/WindowTestSupport.h"

using namespace wintest;

namespace {

bool isGoodText(const Rgb& c) { return c.g >= 235 && c.r >= 95 && c.r <= 135 && c.b >= 95 && c.b <= 135; }

// The first level, First Steps: its view's left edge, from the middle of its
// gap (deck anchors at x 20 and 32).
const double kLevelOneLeft = -6.0;
int levelX(double x) { return pixelX(x, kLevelOneLeft); }

}  // namespace

TEST(CampaignWindow, ListPlayTheFirstLevelCrossItAndKeepTheStars) {
    GameProcess game;
    ASSERT_TRUE(game.ready()) << game.error;
    ASSERT_TRUE(startEditing(game));

    // The list: its title in the good tint in the centred panel, over the
    // sandbox, whose editor shows no level.
    ASSERT_TRUE(game.key(XK_l));
    Image shot;
    EXPECT_TRUE(waitForScreen(game, [](const Image& s) {
        return countWhere(s, 250, 115, 550, 150, isGoodText) > 100;
    }, kScreenTimeoutMs, &shot)) << game.report();
    EXPECT_EQ(countWhere(shot, 0, 0, 300, 30, isGoodText), 0);

    // Enter plays the first level: its valley (deck anchors at 20 and 32 on
    // the bank at 20) and its name in the status lines.
    ASSERT_TRUE(game.key(XK_Return));
    EXPECT_TRUE(waitForColour(game, levelX(20), pixelY(20), kFixedJoint)) << game.report();
    EXPECT_TRUE(waitForColour(game, levelX(32), pixelY(20), kFixedJoint)) << game.report();
    EXPECT_TRUE(waitForScreen(game, [](const Image& s) {
        return countWhere(s, 0, 0, 300, 30, isGoodText) > 30;
    })) << game.report();

    // A slot holding the sandbox's bridge is for another valley: refused.
    ASSERT_TRUE(game.writeFile("data/save2.brg", game.readFile("data/example.brg")));
    ASSERT_TRUE(game.key(XK_2));

    // The bridge of the stored solution, drawn with the mouse: the deck on
    // two struts to the rock's supports at (24, 14) and (28, 14).
    const int deckY = pixelY(20);
    ASSERT_TRUE(game.drag(levelX(20), deckY, levelX(26), deckY));
    ASSERT_TRUE(game.drag(levelX(26), deckY, levelX(32), deckY));
    ASSERT_TRUE(game.drag(levelX(26), deckY, levelX(24), pixelY(14)));
    ASSERT_TRUE(game.drag(levelX(26), deckY, levelX(28), pixelY(14)));
    ASSERT_TRUE(game.keyWithCtrl(XK_3));
    ASSERT_TRUE(game.waitForFile("data/save3.brg")) << game.report();
    const std::string built = game.readFile("data/save3.brg");
    EXPECT_NE(built.find("\n4\n"), std::string::npos) << built;  // four beams, no sandbox joints
    EXPECT_EQ(built.find("\n56 20 2\n"), std::string::npos) << built;

    // Sent across: the verdict's stars line in the good tint below its title,
    // and the progress file with three stars and the bridge's material.
    ASSERT_TRUE(game.key(XK_t));
    EXPECT_TRUE(game.waitForFile("data/progress.txt", 30000)) << game.report();
    EXPECT_EQ(game.readFile("data/progress.txt").substr(0, 35), "vartok progress 1\n01-first-steps 3 ");
    EXPECT_TRUE(waitForScreen(game, [](const Image& s) {
        return countWhere(s, 200, 150, 600, 172, isGoodText) > 100;
    }, 15000)) << game.report();
    keepScreenshotOnFailure(game, "campaign-stars");

    // x leaves the campaign: the sandbox's bridge again.
    ASSERT_TRUE(game.key(XK_x));
    ASSERT_TRUE(game.keyWithCtrl(XK_4));
    ASSERT_TRUE(game.waitForFile("data/save4.brg")) << game.report();
    EXPECT_EQ(game.readFile("data/save4.brg"), game.readFile("data/example.brg"));
    quitWithEscape(game);
    EXPECT_EQ(game.err().find("damaged"), std::string::npos) << game.err();
}

TEST(CampaignWindow, DamagedProgressIsKeptAsideAndSaidOnce) {
    GameProcess game;
    ASSERT_TRUE(game.ready()) << game.error;
    ASSERT_TRUE(game.writeFile("data/progress.txt", "vartok progress 1\n01-first-steps 7 nonsense\n"));
    ASSERT_TRUE(startEditing(game));
    const std::string said = "The campaign progress in data/progress.txt was damaged: kept as "
                             "data/progress.txt.damaged; starting with no progress\n";
    EXPECT_TRUE(game.waitForStderr(said)) << game.report();
    EXPECT_EQ(game.readFile("data/progress.txt.damaged"), "vartok progress 1\n01-first-steps 7 nonsense\n");
    EXPECT_FALSE(game.fileExists("data/progress.txt"));
    quitWithEscape(game);
    EXPECT_EQ(game.err(), said);

    // The next start has nothing to say.
    GameProcess again;
    ASSERT_TRUE(again.ready()) << again.error;
    ASSERT_TRUE(startEditing(again));
    quitWithEscape(again);
    EXPECT_EQ(again.err(), "");
}
