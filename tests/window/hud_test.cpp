// The heads-up display in the real window: text where it belongs with h on
// and exactly the plain frame with h off, a paused simulation standing still,
// the verdicts after a crossing and after a failure, and the slot notices.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <string>

#include "window/GameHarness.h"
#include "window/WindowTestSupport.h"

using namespace wintest;

namespace {

// The display's tints at full coverage. None of them is grey or the scene's
// green, so they tell text from the scene.
bool isPlainText(const Rgb& c) { return c.r >= 235 && c.g >= 195 && c.g <= 235 && c.b >= 120 && c.b <= 160; }
bool isStateText(const Rgb& c) { return c.r >= 235 && c.g >= 140 && c.g <= 175 && c.b >= 20 && c.b <= 60; }
bool isGoodText(const Rgb& c) { return c.g >= 235 && c.r >= 95 && c.r <= 135 && c.b >= 95 && c.b <= 135; }
bool isBadText(const Rgb& c) { return c.r >= 235 && c.g >= 90 && c.g <= 125 && c.b >= 75 && c.b <= 105; }
bool isRing(const Rgb& c) { return c.r >= 240 && c.g >= 50 && c.g <= 80 && c.b <= 15; }

// Where the display puts things, window pixels.
struct Box {
    int x0, y0, x1, y1;
};
const Box kStatus = {0, 0, 420, 100};
const Box kVerdict = {150, 105, 650, 230};
const Box kNotice = {100, 500, 700, 570};
const Box kLeftAnchorLabel = {pixelX(16) - 90, pixelY(20) + 5, pixelX(16) + 5, pixelY(20) + 25};

int count(const Image& shot, const Box& b, bool (*keep)(const Rgb&)) {
    return countWhere(shot, b.x0, b.y0, b.x1, b.y1, keep);
}

// Columns of the box that hold text of the plain tint (or another): the width
// the text takes.
int textWidth(const Image& shot, const Box& b, bool (*tint)(const Rgb&) = isPlainText) {
    int first = -1, last = -1;
    for (int x = b.x0; x <= b.x1; ++x) {
        if (countWhere(shot, x, b.y0, x, b.y1, tint) > 0) {
            if (first < 0) first = x;
            last = x;
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

bool sameFrame(const Image& a, const Image& b, std::string* why) {
    if (a.width != b.width || a.height != b.height) {
        *why = "sizes differ";
        return false;
    }
    int differing = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            Rgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b) {
                if (differing++ == 0) {
                    firstX = x;
                    firstY = y;
                }
            }
        }
    }
    if (differing)
        *why = std::to_string(differing) + " pixels differ, the first at (" + std::to_string(firstX) +
               ", " + std::to_string(firstY) + ")";
    return differing == 0;
}

// A game whose fontconfig knows no font at all.
void withoutFonts(GameProcess& game) {
    ASSERT_TRUE(game.writeFile("nofonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n"));
    game.setEnv("FONTCONFIG_FILE", game.path("nofonts.conf"));
}

const int kFontDeadlineMs = 5000;  // the longest the game waits for its font search

// A font search that never returns (FONTCONFIG_FILE naming a FIFO) froze the
// first frame. The search runs beside the game: the window answers at once,
// Escape and SIGTERM end it at any moment, and after 5 s the game gives up on
// text with one line.
TEST(Hud, AFontSearchThatNeverEndsLeavesTheGamePlayable) {
    for (const bool waitForTheDeadline : {false, true}) {
        SCOPED_TRACE(waitForTheDeadline ? "after the deadline, SIGTERM" : "at once, Escape");
        GameProcess game;
        ASSERT_EQ(mkfifo(game.path("fonts.conf").c_str(), 0600), 0);
        game.setEnv("FONTCONFIG_FILE", game.path("fonts.conf"));
        ASSERT_TRUE(startEditing(game)) << "the first frames answer the pointer";
        if (!waitForTheDeadline) {
            EXPECT_EQ(game.err().find("No text"), std::string::npos) << game.err();
            quitWithEscape(game);
            continue;
        }
        EXPECT_TRUE(game.waitForStderr("No text in the window: the font search did not finish within 5 s\n",
                                       kFontDeadlineMs + 10000))
            << game.report();
        ASSERT_TRUE(game.key(XK_s));  // still playing: the simulation starts and prunes nothing
        game.kill();
        EXPECT_EQ(game.exitStatus, 0) << game.report();
    }
}

// The fonts the display may use: a scalable one, read through the game's
// checked opening. A configuration that offers only a bitmap font (here a
// hand-written BDF named like the font) and a font whose cached path has
// become a FIFO both leave the display without text and say why, once.
TEST(Hud, OnlyAScalableFontThatIsARegularFileIsUsed) {
    const char* const bdf =
        "STARTFONT 2.1\nFONT -misc-dejavu sans-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
        "SIZE 8 75 75\nFONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 4\nFAMILY_NAME \"DejaVu Sans\"\n"
        "FONT_ASCENT 8\nFONT_DESCENT 0\nDEFAULT_CHAR 65\nENDPROPERTIES\nCHARS 1\nSTARTCHAR A\n"
        "ENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\nFF\n81\n81\nFF\n81\n81\n81\n81\n"
        "ENDCHAR\nENDFONT\n";
    for (const bool bitmapOnly : {true, false}) {
        SCOPED_TRACE(bitmapOnly ? "a bitmap font only" : "a cached font that became a FIFO");
        GameProcess game;
        const std::string fonts = game.path("fonts");
        ASSERT_EQ(mkdir(fonts.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(game.path("cache").c_str(), 0755), 0);
        ASSERT_TRUE(game.writeFile("fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + fonts +
                                                     "</dir><cachedir>" + game.path("cache") +
                                                     "</cachedir></fontconfig>\n"));
        game.setEnv("FONTCONFIG_FILE", game.path("fonts.conf"));
        std::string expected;
        if (bitmapOnly) {
            ASSERT_TRUE(game.writeFile("fonts/tiny.bdf", bdf));
            expected = "No text in the window: no usable font found for \"DejaVu Sans\"\n";
        } else {
            // A first game finds the font and leaves fontconfig's cache of
            // the folder; then the font becomes a FIFO and the folder keeps
            // its time, so that the cache still names the font.
            const std::string font = fonts + "/DejaVuSans.ttf";
            ASSERT_EQ(system(("cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf " + font).c_str()), 0);
            {
                GameProcess first;
                first.setEnv("FONTCONFIG_FILE", game.path("fonts.conf"));
                ASSERT_TRUE(startEditing(first));
                Image last;
                ASSERT_TRUE(waitForScreen(
                    first, [](const Image& s) { return count(s, kStatus, isPlainText) > 100; },
                    kScreenTimeoutMs, &last))
                    << "the copied font shows";
                quitWithEscape(first);
            }
            struct stat folder;
            ASSERT_EQ(stat(fonts.c_str(), &folder), 0);
            ASSERT_EQ(unlink(font.c_str()), 0);
            ASSERT_EQ(mkfifo(font.c_str(), 0644), 0);
            const timespec times[2] = {folder.st_atim, folder.st_mtim};
            ASSERT_EQ(utimensat(AT_FDCWD, fonts.c_str(), times, 0), 0);
            expected = "No text in the window: cannot read the font " + font + ": not a regular file\n";
        }
        ASSERT_TRUE(startEditing(game));
        EXPECT_TRUE(game.waitForStderr(expected)) << game.report();
        harness::sleepMs(200);
        EXPECT_EQ(count(game.screenshot(), kStatus, isPlainText), 0) << "no text";
        EXPECT_EQ(game.err(), expected);
        quitWithEscape(game);
    }
}

TEST(Hud, TextWithHOnAndThePlainFrameWithHOff) {
    // First a game that has no font, so that its display draws nothing in
    // the editor: the frame the game draws without any display. It says so
    // once and plays on.
    GameProcess plain;
    withoutFonts(plain);
    ASSERT_TRUE(startEditing(plain));
    EXPECT_TRUE(plain.waitForStderr("No text in the window")) << plain.report();
    harness::sleepMs(100);
    const Image plainFrame = plain.screenshot();
    ASSERT_TRUE(plain.key(XK_s));
    harness::sleepMs(300);
    const std::string err = plain.err();
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    quitWithEscape(plain);

    // The same bridge and pointer with the display.
    GameProcess game;
    ASSERT_TRUE(startEditing(game));
    Image last;
    EXPECT_TRUE(waitForScreen(
        game, [](const Image& s) { return count(s, kStatus, isPlainText) > 100; }, kScreenTimeoutMs, &last))
        << "no goal and figures at the top left";
    EXPECT_GT(count(last, kLeftAnchorLabel, isPlainText), 20) << "the left deck anchor has no label";

    ASSERT_TRUE(game.key(XK_h));
    ASSERT_TRUE(waitForScreen(
        game, [](const Image& s) { return count(s, kStatus, isPlainText) == 0; }, kScreenTimeoutMs, &last))
        << "h did not hide the display";
    harness::sleepMs(100);
    std::string why;
    EXPECT_TRUE(sameFrame(game.screenshot(), plainFrame, &why)) << why;
    EXPECT_EQ(game.err(), "");
    keepScreenshotOnFailure(game, "hud-hidden");

    ASSERT_TRUE(game.key(XK_h));
    EXPECT_TRUE(waitForScreen(game, [](const Image& s) { return count(s, kStatus, isPlainText) > 100; }));
    quitWithEscape(game);
}

TEST(Hud, PausedSimulationStandsStillAndResumes) {
    GameProcess game;
    ASSERT_TRUE(startEditing(game, {"-b", fixture("holds.brg")}));
    ASSERT_TRUE(game.key(XK_s));
    harness::sleepMs(300);
    ASSERT_TRUE(game.key(XK_space));
    ASSERT_TRUE(waitForScreen(game, [](const Image& s) { return count(s, kStatus, isStateText) > 30; }))
        << "no paused state shown";
    harness::sleepMs(100);
    const Image first = game.screenshot();
    harness::sleepMs(400);
    std::string why;
    EXPECT_TRUE(sameFrame(first, game.screenshot(), &why)) << "paused, yet " << why;

    // Resumed: the simulated time moves on, so the frame changes.
    ASSERT_TRUE(game.key(XK_space));
    EXPECT_TRUE(waitForScreen(game, [&](const Image& s) {
        std::string ignored;
        return count(s, kStatus, isStateText) == 0 && !sameFrame(first, s, &ignored);
    }));
    keepScreenshotOnFailure(game, "hud-paused");
    quitWithEscape(game);
}

TEST(Hud, VerdictAfterACrossingAndAfterAFailure) {
    GameProcess crossing;
    ASSERT_TRUE(startEditing(crossing, {"-b", "data/examples/truss.brg"}));
    ASSERT_TRUE(crossing.key(XK_t));
    Image last;
    EXPECT_TRUE(waitForScreen(
        crossing, [](const Image& s) { return count(s, kVerdict, isGoodText) > 80; }, 60000, &last))
        << "no verdict after the crossing";
    EXPECT_EQ(count(last, kVerdict, isBadText), 0);
    // It stays while the simulation goes on, and goes with it.
    harness::sleepMs(2500);
    EXPECT_GT(count(crossing.screenshot(), kVerdict, isGoodText), 80) << "the verdict did not stay";
    // The verdict comes when the train has left the deck; while it still runs
    // on to its finish, the first s stops it and the second returns to the
    // editor, as the verdict's last line says.
    const auto verdictGone = [](const Image& s) { return count(s, kVerdict, isGoodText) == 0; };
    ASSERT_TRUE(crossing.key(XK_s));
    if (!waitForScreen(crossing, verdictGone, 1500)) {
        ASSERT_TRUE(crossing.key(XK_s));
    }
    EXPECT_TRUE(waitForScreen(crossing, verdictGone));
    keepScreenshotOnFailure(crossing, "hud-crossed");
    quitWithEscape(crossing);

    // A bare deck breaks under the train: the verdict says so, and a ring
    // marks where the first beam broke.
    GameProcess failure;
    ASSERT_TRUE(startEditing(failure, {"-b", fixture("baredeck.brg")}));
    ASSERT_TRUE(failure.key(XK_t));
    EXPECT_TRUE(waitForScreen(
        failure, [](const Image& s) { return count(s, kVerdict, isBadText) > 80; }, 30000, &last))
        << "no verdict after the failure";
    EXPECT_GT(countWhere(last, 0, 0, kWindowWidth - 1, kWindowHeight - 1, isRing), 40) << "no ring";
    EXPECT_EQ(count(last, kVerdict, isGoodText), 0);
    keepScreenshotOnFailure(failure, "hud-failed");
    quitWithEscape(failure);
}

TEST(Hud, SlotNoticesAndAFailedSave) {
    GameProcess game;
    ASSERT_TRUE(startEditing(game));
    ASSERT_TRUE(game.keyWithCtrl(XK_2));
    Image last;
    ASSERT_TRUE(waitForScreen(game, [](const Image& s) { return textWidth(s, kNotice) > 0; }, kScreenTimeoutMs,
                              &last))
        << "no notice after a save";
    const int saved = textWidth(last, kNotice);
    // Fades within about two seconds.
    EXPECT_TRUE(waitForScreen(game, [](const Image& s) { return textWidth(s, kNotice) == 0; }, 4000))
        << "the notice stayed";

    // A folder in the slot's place: the save fails, and the notice, with its
    // reason, is far longer than "saved", in the tint of bad news, and still
    // there after the three seconds in which "saved" has gone.
    ASSERT_EQ(mkdir(game.path("data/save1.brg").c_str(), 0755), 0);
    ASSERT_TRUE(game.keyWithCtrl(XK_1));
    ASSERT_TRUE(waitForScreen(game, [](const Image& s) { return textWidth(s, kNotice, isBadText) > 0; },
                              kScreenTimeoutMs, &last))
        << "no notice after a failed save";
    EXPECT_GT(textWidth(last, kNotice, isBadText), 2 * saved) << "saved: " << saved;
    usleep(3000 * 1000);
    EXPECT_GT(textWidth(game.screenshot(), kNotice, isBadText), 2 * saved) << "the error faded like a notice";
    keepScreenshotOnFailure(game, "hud-save-failed");
    quitWithEscape(game);
}

}  // namespace
