// The train in the real game: t sends it over data/examples/truss.brg, where
// its picture shows just above the deck until it has left and the game is
// back in the plain simulation; the steam train smokes; and bitmaps that
// cannot be loaded end the game at start-up, naming the file.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "window/GameHarness.h"
#include "window/WindowTestSupport.h"

using namespace wintest;

namespace {

const char* const kTruss = "data/examples/truss.brg";
const int kTrainTimeoutMs = 60000;  // the whole run takes several seconds of simulated time

// Greys of the scene itself.
bool isSceneGrey(const Rgb& c) { return isNear(c, kTerrain, 4) || isNear(c, kGrid, 4); }

// A pixel of the train's picture: not the black sky, not a beam (every strain
// colour, and its anti-aliased edge over black, has a component of 0), not a
// white joint, the terrain, the grid or debris.
bool isTrainPixel(const Rgb& c) {
    int high = std::max(c.r, std::max(c.g, c.b));
    int low = std::min(c.r, std::min(c.g, c.b));
    return high >= 40 && low > 12 && low < 245 && !isSceneGrey(c) && !isNear(c, kDebris, 4);
}

// The band just above the deck, from y 20.3 to 24, over x from x0 to x1 in
// window pixels.
int trainPixels(const Image& shot, int x0 = 0, int x1 = kWindowWidth - 1) {
    return countWhere(shot, x0, pixelY(24), x1, pixelY(20.3), isTrainPixel);
}

// Soft grey to white, as the smoke puffs blend over the black sky; beams have
// saturated colours and the free joints are pure white.
bool isSmokePixel(const Rgb& c) {
    int high = std::max(c.r, std::max(c.g, c.b));
    int low = std::min(c.r, std::min(c.g, c.b));
    return high - low <= 16 && high >= 40 && high <= 245 && !isSceneGrey(c);
}

// Above the cars (4 units high), up to y 44.
int smokePixels(const Image& shot) {
    return countWhere(shot, 0, pixelY(44), kWindowWidth - 1, pixelY(24.8), isSmokePixel);
}

bool showsGrid(const Image& shot) {
    return anyNear(shot, pixelX(33) - 1, pixelY(46.5), pixelX(33), pixelY(46.5), kGrid);
}

// t, then the simulation family (no grid) in the window.
::testing::AssertionResult startTrain(GameProcess& game) {
    if (!game.key(XK_t)) return ::testing::AssertionFailure() << game.report();
    if (!waitForScreen(game, [](const Image& s) { return !showsGrid(s); }))
        return ::testing::AssertionFailure() << "still in the editor";
    return ::testing::AssertionSuccess();
}

TEST(Train, CrossesTheTrussAndLeavesBackInSimulate) {
    GameProcess game;
    ASSERT_TRUE(startEditing(game, {"-b", kTruss}));
    ASSERT_TRUE(startTrain(game));

    // Over the deck, from x 16 to 56.
    Image last;
    int mostSmoke = 0;
    bool onDeck = waitForScreen(
        game,
        [&](const Image& s) {
            mostSmoke = std::max(mostSmoke, smokePixels(s));
            return trainPixels(s, pixelX(16), pixelX(56)) >= 300;
        },
        kTrainTimeoutMs, &last);
    ASSERT_TRUE(onDeck) << "no train over the deck: " << trainPixels(last) << " pixels";
    EXPECT_FALSE(showsGrid(last));
    keepScreenshotOnFailure(game, "train-on-deck");

    // Follow it to the right end of the terrain, so that it stays in sight
    // until it has left. (The view may overtake it on the way: it has left
    // only once it was seen near the right edge and then no more.)
    ASSERT_TRUE(game.movePointer(795, pixelY(40)));
    bool seenAtTheEnd = false;
    int clearShots = 0;
    long clearSince = 0;
    bool left = waitForScreen(
        game,
        [&](const Image& s) {
            mostSmoke = std::max(mostSmoke, smokePixels(s));
            // Within 8 units of the view's right edge, at least 56 units
            // right of where the view started: from there on the scrolling
            // view keeps it in sight.
            if (trainPixels(s, kWindowWidth - 100, kWindowWidth - 1) >= 100) seenAtTheEnd = true;
            if (!seenAtTheEnd || trainPixels(s) > 20) {
                clearShots = 0;
                return false;
            }
            if (clearShots++ == 0) clearSince = nowMs();
            return clearShots >= 3 && nowMs() - clearSince >= 300;
        },
        kTrainTimeoutMs, &last);
    ASSERT_TRUE(left) << "the train did not leave: " << trainPixels(last) << " pixels";
    EXPECT_LT(mostSmoke, 30) << "this train has no smoke";

    // Still simulating, now without the train: s leads to the editor. (From
    // the train run it would lead to the simulation, without the grid.)
    harness::sleepMs(1000);
    Image shot = game.screenshot();
    EXPECT_FALSE(showsGrid(shot));
    EXPECT_LE(trainPixels(shot), 20);
    ASSERT_TRUE(game.key(XK_s));
    EXPECT_TRUE(waitForScreen(game, showsGrid)) << "not back in the simulation";
    keepScreenshotOnFailure(game, "train-left");
    quitWithEscape(game);
}

// The same key twice in a row is two presses: s, s while the train runs stops
// the train and then returns to the editor.
TEST(Train, SAndSAgainLeadFromTheTrainRunToTheEditor) {
    GameProcess game;
    ASSERT_TRUE(startEditing(game, {"-b", kTruss}));
    ASSERT_TRUE(startTrain(game));
    harness::sleepMs(500);
    ASSERT_TRUE(game.key(XK_s));
    ASSERT_TRUE(game.key(XK_s));
    EXPECT_TRUE(waitForScreen(game, showsGrid)) << "not back in the editor";
    keepScreenshotOnFailure(game, "s-twice");
    quitWithEscape(game);
}

TEST(Train, SteamTrainSmokesAboveItself) {
    GameProcess game;
    ASSERT_TRUE(startEditing(game, {"-b", kTruss, "-t", "data/steam.trn"}));
    ASSERT_TRUE(startTrain(game));
    Image last;
    bool smoking = waitForScreen(
        game,
        [](const Image& s) {
            return trainPixels(s, pixelX(16), pixelX(56)) >= 300 && smokePixels(s) >= 200;
        },
        kTrainTimeoutMs, &last);
    ASSERT_TRUE(smoking) << "train " << trainPixels(last) << " pixels, smoke "
                         << smokePixels(last) << " pixels";

    // The smoke hangs over the train, not somewhere else.
    long smokeX = 0, smokeCount = 0;
    int trainLeft = kWindowWidth, trainRight = -1;
    for (int y = pixelY(44); y <= pixelY(20.3); ++y) {
        for (int x = 0; x < kWindowWidth; ++x) {
            Rgb c = last.pixel(x, y);
            if (y <= pixelY(24.8) && isSmokePixel(c)) {
                smokeX += x;
                ++smokeCount;
            }
            if (y >= pixelY(24) && isTrainPixel(c)) {
                trainLeft = std::min(trainLeft, x);
                trainRight = std::max(trainRight, x);
            }
        }
    }
    ASSERT_GT(smokeCount, 0);
    long meanX = smokeX / smokeCount;
    EXPECT_GE(meanX, trainLeft - 50) << "train from " << trainLeft << " to " << trainRight;
    EXPECT_LE(meanX, trainRight + 50) << "train from " << trainLeft << " to " << trainRight;
    keepScreenshotOnFailure(game, "steam-smoke");
    quitWithEscape(game);
}

// The default bridge with a bare deck of 8-unit beams from anchor to anchor:
// it breaks under the train, which falls into the gap and lies there, low in
// the window, instead of flying off above it.
TEST(Train, AfterTheDeckBreaksTheTrainLiesInTheGap) {
    GameProcess game;
    ASSERT_TRUE(startEditing(game, {"-b", fixture("baredeck.brg")}));
    ASSERT_TRUE(startTrain(game));
    // In the gap: between the anchors, below the deck's level, well within
    // the window's lower half (y below 24). Above it: the band of the upper
    // half that the verdict and the figures leave free, y 24 to 31.
    auto lower = [](const Image& s) {
        return countWhere(s, pixelX(16), pixelY(18), pixelX(56), kWindowHeight - 1, isTrainPixel);
    };
    auto upper = [](const Image& s) {
        return countWhere(s, 0, pixelY(31), kWindowWidth - 1, pixelY(24) - 1, isTrainPixel);
    };
    Image last;
    bool fell = waitForScreen(
        game, [&](const Image& s) { return lower(s) >= 300 && upper(s) <= 20; }, kTrainTimeoutMs,
        &last);
    ASSERT_TRUE(fell) << "in the gap " << lower(last) << " train pixels, upper half "
                      << upper(last);
    // Seconds later it still lies there: it neither fell out of the window nor
    // flew off above it.
    int mostAbove = 0;
    for (int i = 0; i < 8; ++i) {
        harness::sleepMs(1000);
        last = game.screenshot();
        mostAbove = std::max(mostAbove, upper(last));
    }
    EXPECT_GE(lower(last), 300);
    EXPECT_LE(mostAbove, 20);
    keepScreenshotOnFailure(game, "train-in-the-gap");
    quitWithEscape(game);
}

// ------------------------------------------------------------- bitmaps

struct BitmapCase {
    const char* name;
    std::vector<const char*> removed;  // taken out of the working directory
    const char* trainFile;             // content of train.trn, given with -t; or null
    const char* failedFile;            // the file the message must name
};

void PrintTo(const BitmapCase& c, std::ostream* os) { *os << c.name; }

class BitmapErrors : public ::testing::TestWithParam<BitmapCase> {};

// Start-up ends before any window opens: no display is offered, so a game
// that went on would be left running and time out.
TEST_P(BitmapErrors, MessageNamesTheFileAndStatusIsOne) {
    const BitmapCase& c = GetParam();
    GameProcess game;
    game.useDisplay = false;
    for (const char* file : c.removed) ASSERT_TRUE(game.removeFile(file)) << game.error;
    std::vector<std::string> args;
    if (c.trainFile) {
        ASSERT_TRUE(game.writeFile("train.trn", c.trainFile));
        args = {"-t", "train.trn"};
    }
    ASSERT_TRUE(game.start(args)) << game.report();
    EXPECT_EQ(game.waitForExit(), 1) << game.report();

    const std::string prefix = std::string("Error while loading ") + c.failedFile + ": ";
    const std::string err = game.err();
    EXPECT_EQ(err.compare(0, prefix.size(), prefix), 0) << err;
    // One line, with SDL's reason after the name.
    EXPECT_GT(err.size(), prefix.size() + 1) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(game.out(), "");
}

const BitmapCase kBitmapCases[] = {
    {"MissingSmokeBitmap", {"data/smoke.bmp"}, nullptr, "data/smoke.bmp"},
    {"MissingSmokeMask", {"data/smokemask.bmp"}, nullptr, "data/smokemask.bmp"},
    // The smoke is loaded with the World, before the train file is read.
    {"MissingSmokeBitmapAndTrainBitmap", {"data/smoke.bmp", "data/sbahn.bmp"}, nullptr,
     "data/smoke.bmp"},
    {"MissingDefaultTrainBitmap", {"data/sbahn.bmp"}, nullptr, "data/sbahn.bmp"},
    {"MissingDefaultTrainMask", {"data/sbahnmask.bmp"}, nullptr, "data/sbahnmask.bmp"},
    {"TrainFileNamesMissingBitmap", {},
     "data/nothere.bmp data/sbahnmask.bmp 1 30000 10 4 0 0 1 1 0\n", "data/nothere.bmp"},
    {"TrainFileNamesMissingMask", {},
     "data/sbahn.bmp data/nomask.bmp 1 30000 10 4 0 0 1 1 0\n", "data/nomask.bmp"},
    // The colour bitmap is tried first.
    {"TrainFileNamesMissingBitmapAndMask", {},
     "data/nothere.bmp data/nomask.bmp 1 30000 10 4 0 0 1 1 0\n", "data/nothere.bmp"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BitmapErrors, ::testing::ValuesIn(kBitmapCases),
                         [](const ::testing::TestParamInfo<BitmapCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
