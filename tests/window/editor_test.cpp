// The editor played with a real pointer and keyboard: drags, clicks and right
// clicks checked in the saved slot, the colours of the editing family checked
// in the window's pixels, and edge scrolling measured by where a joint's
// square lands in the window.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "window/GameHarness.h"
#include "window/WindowTestSupport.h"

using namespace wintest;

namespace {

// The joints of data/example.brg as a slot file lists them, indices 0 to 7.
const std::vector<std::string> kDefaultJoints = {
    "10 20 1", "16 20 2", "21 12 1", "30 5 1", "42 5 1", "51 12 1", "56 20 2", "62 20 1",
};

// Scroll limits of the default bridge: its terrain runs from x 0 to x 96.
const int kScrollMin = 0;
const int kScrollMax = 32;
const int kScrollStepMs = 50;  // the view moves once per more than this

// ------------------------------------------------------------- editing

struct Action {
    enum Kind { Drag, Click, RightClick, Clear, MiddleDrag, Undo, Redo, ShiftRedo, Simulation } kind;
    double x0, y0;  // world units; the pointer goes to the nearest pixel
    double x1, y1;  // end of a drag
};

Action drag(double x0, double y0, double x1, double y1) { return {Action::Drag, x0, y0, x1, y1}; }
Action click(double x, double y) { return {Action::Click, x, y, 0, 0}; }
Action rightClick(double x, double y) { return {Action::RightClick, x, y, 0, 0}; }
Action clearKey() { return {Action::Clear, 0, 0, 0, 0}; }
Action middleDrag(double x0, double y0, double x1, double y1) {
    return {Action::MiddleDrag, x0, y0, x1, y1};
}
Action undo() { return {Action::Undo, 0, 0, 0, 0}; }
Action redo() { return {Action::Redo, 0, 0, 0, 0}; }
Action shiftRedo() { return {Action::ShiftRedo, 0, 0, 0, 0}; }  // Ctrl+Shift+Z
Action sKey() { return {Action::Simulation, 0, 0, 0, 0}; }

bool play(GameProcess& game, const Action& a) {
    switch (a.kind) {
    case Action::Drag:
        return game.drag(pixelX(a.x0), pixelY(a.y0), pixelX(a.x1), pixelY(a.y1));
    case Action::Click:
        return game.click(pixelX(a.x0), pixelY(a.y0), 1);
    case Action::RightClick:
        return game.click(pixelX(a.x0), pixelY(a.y0), 3);
    case Action::Clear:
        return game.key(XK_c);
    case Action::MiddleDrag:
        return game.drag(pixelX(a.x0), pixelY(a.y0), pixelX(a.x1), pixelY(a.y1), 2);
    case Action::Undo:
        return game.keyWithCtrl(XK_z);
    case Action::Redo:
        return game.keyWithCtrl(XK_y);
    case Action::ShiftRedo: {
        bool sent = game.keyDown(XK_Shift_L) && game.keyWithCtrl(XK_z);
        return game.keyUp(XK_Shift_L) && sent;
    }
    case Action::Simulation:
        return game.key(XK_s);
    }
    return false;
}

struct EditCase {
    const char* name;
    std::vector<Action> actions;
    std::vector<std::string> addedJoints;  // after the default bridge's eight
    std::vector<std::string> beams;
    std::string pruned = "";  // the pruning's lines after the banner, if s was pressed
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class Editing : public ::testing::TestWithParam<EditCase> {};

TEST_P(Editing, SlotHoldsTheEditedBridge) {
    const EditCase& c = GetParam();
    GameProcess game;
    ASSERT_TRUE(startEditing(game));
    for (const Action& a : c.actions) ASSERT_TRUE(play(game, a)) << game.report();

    SavedBridge saved = saveSlotOne(game);
    ASSERT_TRUE(saved.complete) << game.report() << game.readFile("data/save1.brg");
    SavedBridge original = parseBridge(game.readFile("data/example.brg"));
    EXPECT_EQ(saved.terrain, original.terrain);
    std::vector<std::string> joints = kDefaultJoints;
    joints.insert(joints.end(), c.addedJoints.begin(), c.addedJoints.end());
    EXPECT_EQ(saved.joints, joints);
    EXPECT_EQ(saved.beams, c.beams);
    // Editing prunes without the reachability check, which prints nothing.
    EXPECT_EQ(game.out(), kBanner + c.pruned);
    quitWithEscape(game);
}

// Joint indices: the default bridge has 0 to 7, so the first joint the
// editor adds is 8. (16, 20) is the left deck anchor, 1.
const EditCase kEditCases[] = {
    {"DragOfNineUnitsAddsJointAndBeam", {drag(16, 20, 25, 20)}, {"25 20 0"}, {"1 8"}},
    // 9.06 units: too long.
    {"LongerDragFromJointAddsNothing", {drag(16, 20, 25, 21)}, {}, {}},
    // The joint the press made at the start is pruned again.
    {"LongerDragFromEmptySpaceLeavesNoJoint", {drag(30, 30, 39, 31)}, {}, {}},
    // A click without a drag adds no beam, and no lone joint.
    {"ClickOnJointAddsNothing", {click(16, 20)}, {}, {}},
    {"ClickOnEmptySpaceAddsNothing", {click(30, 30)}, {}, {}},
    // The drag's start comes first in the beam.
    {"DragFromEmptySpaceToJoint", {drag(25, 20, 16, 20)}, {"25 20 0"}, {"8 1"}},
    // (24.56, 20.24) is within 1 unit of joint 8 at (25, 20) and nearer still
    // to beam 0: the joint goes with both its beams, then the pruning takes
    // the far end (25, 28) of the second one.
    {"RightClickNearFreeJointRemovesItAndItsBeams",
     {drag(16, 20, 25, 20), drag(25, 20, 25, 28), rightClick(24.56, 20.24)},
     {},
     {}},
    // Far from every joint: only the beam under the pointer goes.
    {"RightClickOnBeamRemovesOnlyThatBeam",
     {drag(16, 20, 25, 20), drag(25, 20, 25, 28), rightClick(20.48, 20.32)},
     {"25 20 0", "25 28 0"},
     {"8 9"}},
    // Within 1 unit of the anchor, right on beam 0: the anchor stays, and
    // the beam is not looked at.
    {"RightClickNearFixedJointRemovesNothing",
     {drag(16, 20, 25, 20), rightClick(16.48, 20.24)},
     {"25 20 0"},
     {"1 8"}},
    {"ClearLeavesFixedJointsAndAnchorsOnly",
     {drag(16, 20, 25, 20), drag(25, 20, 25, 28), drag(30, 30, 36, 30), clearKey()},
     {},
     {}},
    // Undo and redo restore the exact lists, whatever the action was.
    {"UndoOfClearBringsEverythingBack",
     {drag(16, 20, 25, 20), drag(25, 20, 25, 28), clearKey(), undo()},
     {"25 20 0", "25 28 0"},
     {"1 8", "8 9"}},
    {"UndoTwiceThenRedoOnce",
     {drag(16, 20, 25, 20), drag(25, 20, 25, 28), undo(), undo(), redo()},
     {"25 20 0"},
     {"1 8"}},
    {"CtrlShiftZRedoesToo",
     {drag(16, 20, 25, 20), drag(25, 20, 25, 28), undo(), undo(), shiftRedo()},
     {"25 20 0"},
     {"1 8"}},
    {"NewActionAfterUndoDropsTheRedo",
     {drag(16, 20, 25, 20), drag(25, 20, 25, 28), undo(), drag(25, 20, 30, 20), redo()},
     {"25 20 0", "30 20 0"},
     {"1 8", "8 9"}},
    // s prunes the part that hangs free; back in the editor, Ctrl+Z returns it.
    {"UndoAfterTheSimulationBringsBackWhatThePruningTook",
     {drag(16, 20, 25, 20), drag(30, 30, 36, 30), sKey(), undo(), sKey(), undo()},
     {"25 20 0", "30 30 0", "36 30 0"},
     {"1 8", "9 10"},
     "nn1\n"},
    {"DragOverABeamTheOtherWayRoundAddsNothing",
     {drag(16, 20, 25, 20), drag(25, 20, 16, 20)},
     {"25 20 0"},
     {"1 8"}},
    {"MiddleDragMovesAFreeJointWithItsBeams",
     {drag(16, 20, 25, 20), drag(25, 20, 25, 28), middleDrag(25, 20, 24, 22)},
     {"24 22 0", "25 28 0"},
     {"1 8", "8 9"}},
    // 12 units from the anchor: refused, as is a move onto another joint or of an anchor.
    {"RefusedMovesChangeNothing",
     {drag(16, 20, 25, 20), drag(25, 20, 25, 28), middleDrag(25, 20, 28, 20),
      middleDrag(25, 28, 25, 20), middleDrag(16, 20, 16, 22)},
     {"25 20 0", "25 28 0"},
     {"1 8", "8 9"}},
    {"UndoOfAMove",
     {drag(16, 20, 25, 20), middleDrag(25, 20, 24, 22), undo()},
     {"25 20 0"},
     {"1 8"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Editing, ::testing::ValuesIn(kEditCases),
                         [](const ::testing::TestParamInfo<EditCase>& info) {
                             return std::string(info.param.name);
                         });

// ------------------------------------------------------------- drawing

struct PixelCheck {
    const char* what;
    double x, y;  // world point sampled
    Rgb colour;
};

// Every check whose pixel does not show its colour, one line each.
std::string mismatches(const Image& shot, const std::vector<PixelCheck>& checks) {
    std::string text;
    for (const PixelCheck& c : checks) {
        Rgb seen = shot.pixel(pixelX(c.x), pixelY(c.y));
        if (!isNear(seen, c.colour)) {
            text += std::string(c.what) + " at (" + std::to_string(pixelX(c.x)) + ", " +
                    std::to_string(pixelY(c.y)) + ") is " + harness::describe(seen) +
                    ", expected " + harness::describe(c.colour) + "\n";
        }
    }
    return text;
}

// Waits until every check holds; the failure message lists those that did not.
::testing::AssertionResult screenShows(GameProcess& game, const std::vector<PixelCheck>& checks) {
    Image last;
    if (waitForScreen(game, [&](const Image& s) { return mismatches(s, checks).empty(); },
                      kScreenTimeoutMs, &last)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << mismatches(last, checks);
}

// True when a pixel of the grid's grey lies within a pixel of the vertical
// grid line at world x, at height y (the line may fall on either side of
// the pixel boundary).
bool gridLineAt(const Image& shot, double x, double y) {
    return anyNear(shot, pixelX(x) - 1, pixelY(y), pixelX(x), pixelY(y), kGrid);
}

TEST(EditorDrawing, TerrainGridJointsBeamsCursorAndHoveredBeam) {
    GameProcess game;
    ASSERT_TRUE(startEditing(game));
    // A click without a drag makes nothing, and a horizontal beam between
    // two free joints in the open sky.
    ASSERT_TRUE(play(game, click(30, 30)));
    ASSERT_TRUE(play(game, drag(30, 36, 38, 36)));
    ASSERT_TRUE(game.movePointer(pixelX(40), pixelY(40)));

    // Beam pixels: a horizontal line at y 36 covers the two pixel rows
    // around it; (34, 36.04) is the upper one, between grid lines.
    const double kBeamY = 36.04;
    EXPECT_TRUE(screenShows(game, {
                                      {"terrain", 32, 1.6, kTerrain},
                                      {"left support", 10, 20, kFixedJoint},
                                      {"left deck anchor", 16, 20, kFixedJoint},
                                      {"support in the valley", 21, 12, kFixedJoint},
                                      {"no joint where the click was: the grid", 30, 30, kGrid},
                                      {"free joint at a beam's end", 38, 36, kWhite},
                                      {"beam", 34, kBeamY, kWhite},
                                      {"cursor", 40, 40, kCursor},
                                      {"sky between grid lines", 34.5, 40.5, kBlack},
                                  }));
    Image shot = game.screenshot();
    EXPECT_TRUE(gridLineAt(shot, 33, 40.5)) << "no grid line at x 33";
    EXPECT_TRUE(gridLineAt(shot, 5, 30.5)) << "no grid line at x 5";
    // The terrain (z 1) hides the grid (z 0).
    EXPECT_FALSE(gridLineAt(shot, 33, 1.5)) << "grid drawn over the terrain";

    // 0.8 units above the beam's middle, 4 from its joints: the beam is
    // hovered and turns yellow; the cursor snaps to (34, 37), off the line.
    ASSERT_TRUE(game.movePointer(pixelX(34), pixelY(36.8)));
    EXPECT_TRUE(screenShows(game, {
                                      {"hovered beam", 34, kBeamY, kYellow},
                                      {"hovered beam", 32.5, kBeamY, kYellow},
                                      {"joint at the hovered beam's end", 38, 36, kWhite},
                                      {"cursor", 34, 37, kCursor},
                                  }));
    // Straight onto the joint at its end: the joint is hovered now, and the
    // beam, not looked for while a joint is, stays highlighted.
    ASSERT_TRUE(game.movePointer(pixelX(38), pixelY(36)));
    EXPECT_TRUE(screenShows(game, {
                                      {"cursor on the joint", 38, 36, kCursor},
                                      {"beam still hovered", 34, kBeamY, kYellow},
                                  }));
    // Away again: white.
    ASSERT_TRUE(game.movePointer(pixelX(40), pixelY(40)));
    EXPECT_TRUE(screenShows(game, {{"beam no longer hovered", 34, kBeamY, kWhite}}));
    keepScreenshotOnFailure(game, "editor-colours");
    quitWithEscape(game);
}

// Full screen draws through sdl12-compat's scaled framebuffer (forced here in
// a window). There Mesa gave plain lines the fringe of smooth ones once the
// first smooth beam had been drawn, and the grid thickened after the first
// drag; the classic SDL 1.2 ignores the setting, and the check holds there too.
TEST(EditorDrawing, TheGridStaysThinAfterTheFirstBeamInTheScaledFramebuffer) {
    GameProcess game;
    game.setEnv("SDL12COMPAT_OPENGL_SCALING", "1");
    ASSERT_TRUE(startEditing(game));
    ASSERT_TRUE(game.movePointer(pixelX(44), pixelY(26)));
    // A pixel row between grid rows, across several grid columns, in the sky
    // below the display.
    const int y = pixelY(28.5);
    const auto row = [&](const Image& shot) {
        std::vector<Rgb> pixels;
        for (int x = pixelX(34) + 1; x <= pixelX(39); ++x)
            pixels.push_back(shot.pixel(x, y));
        return pixels;
    };
    const std::vector<Rgb> before = row(game.screenshot());
    ASSERT_TRUE(play(game, drag(30, 36, 38, 36)));
    ASSERT_TRUE(game.movePointer(pixelX(44), pixelY(26)));
    harness::sleepMs(200);
    const std::vector<Rgb> after = row(game.screenshot());
    ASSERT_EQ(before.size(), after.size());
    int lit = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_TRUE(harness::nearColour(before[i], after[i], 0)) << "pixel " << i << ": " << harness::describe(before[i]) << " then "
                                           << harness::describe(after[i]);
        lit += harness::nearColour(before[i], kGrid, 2);
    }
    EXPECT_EQ(lit, 5) << "one grid pixel for each of the five columns";
    keepScreenshotOnFailure(game, "grid-scaled");
    quitWithEscape(game);
}

// On the grid the cursor square covers the hovered joint's square exactly,
// so the yellow shows only around a joint off the grid: the support at
// (30.4, 30) of this fixture, with the cursor snapped to (30, 30).
TEST(EditorDrawing, HoveredJointIsYellow) {
    GameProcess game;
    ASSERT_TRUE(startEditing(game, {"-b", fixture("offgrid.brg")}));
    EXPECT_TRUE(screenShows(game, {{"support off the grid", 30.4, 30, kFixedJoint}}));

    ASSERT_TRUE(game.movePointer(pixelX(30.4), pixelY(30)));
    EXPECT_TRUE(screenShows(game, {
                                      {"hovered joint", 30.4, 30, kYellow},
                                      {"hovered joint", 30.5, 30.1, kYellow},
                                      {"cursor snapped to the grid", 29.9, 30, kCursor},
                                  }));
    ASSERT_TRUE(game.movePointer(pixelX(40), pixelY(40)));
    EXPECT_TRUE(screenShows(game, {{"joint no longer hovered", 30.4, 30, kFixedJoint}}));
    keepScreenshotOnFailure(game, "hovered-joint");
    quitWithEscape(game);
}

// The drag line from (30, 30): white up to 9 units, red beyond, white again
// when the pointer comes back, and the release at 9 units adds the beam.
TEST(EditorDrawing, DragLineIsWhiteUpToNineUnitsAndRedBeyond) {
    GameProcess game;
    ASSERT_TRUE(startEditing(game));
    ASSERT_TRUE(game.movePointer(pixelX(30), pixelY(30)));
    ASSERT_TRUE(waitForColour(game, pixelX(30), pixelY(30), kCursor));
    ASSERT_TRUE(game.pressButton(1));
    Image last0;

    const double kLineY = 30.04;  // the upper pixel row of a line at y 30
    ASSERT_TRUE(game.movePointer(pixelX(39), pixelY(30)));
    EXPECT_TRUE(screenShows(game, {
                                      {"drag line of 9 units", 34.4, kLineY, kWhite},
                                      {"joint the press made", 30, 30, kWhite},
                                      {"cursor", 39, 30, kCursor},
                                  }));
    ASSERT_TRUE(game.movePointer(pixelX(40), pixelY(30)));
    EXPECT_TRUE(screenShows(game, {{"drag line of 10 units", 34.4, kLineY, kRed}}));
    // The grid stays one pixel wide while the line is red: the pixels beside
    // the vertical line at x 10 (pixel column 124) are sky.
    auto gridStaysThin = [](const Image& s) {
        const int y = pixelY(35.5);
        return s.pixel(122, y).r == 0 && s.pixel(124, y).r > 60 && s.pixel(126, y).r == 0;
    };
    EXPECT_TRUE(waitForScreen(game, gridStaysThin, kScreenTimeoutMs, &last0));

    // 9.06 units, slanting: the core of the line near its middle is red.
    ASSERT_TRUE(game.movePointer(pixelX(39), pixelY(31)));
    Image last;
    auto redNearMiddle = [](const Image& s) {
        Rgb core = brightest(s, pixelX(34.5), pixelY(30.5), 3);
        return core.r > 200 && core.g < 60 && core.b < 60;
    };
    EXPECT_TRUE(waitForScreen(game, redNearMiddle, kScreenTimeoutMs, &last))
        << "line core " << harness::describe(brightest(last, pixelX(34.5), pixelY(30.5), 3));

    ASSERT_TRUE(game.movePointer(pixelX(39), pixelY(30)));
    EXPECT_TRUE(screenShows(game, {{"drag line back at 9 units", 34.4, kLineY, kWhite}}));
    keepScreenshotOnFailure(game, "drag-line");
    ASSERT_TRUE(game.releaseButton(1));

    SavedBridge saved = saveSlotOne(game);
    std::vector<std::string> joints = kDefaultJoints;
    joints.push_back("30 30 0");
    joints.push_back("39 30 0");
    EXPECT_EQ(saved.joints, joints);
    EXPECT_EQ(saved.beams, std::vector<std::string>({"8 9"}));
    quitWithEscape(game);
}

// ------------------------------------------------------------- edge scrolling

// Green joints on one pixel row, by which the view's position is read.
struct Landmarks {
    double y;                // height of the joints
    std::vector<double> xs;  // their x
    int minLeft, maxLeft;    // the views to consider
};

// The four green joints of the default bridge at height 20.
const Landmarks kDefaultLandmarks = {20, {10, 16, 56, 62}, kScrollMin - 1, kScrollMax + 1};

// The view's left edge as the window shows it: the landmark joints must sit
// exactly where that view puts them, and no other green on their pixel row.
// -1 when no whole-unit view fits.
int viewLeftShown(const Image& shot, const Landmarks& marks = kDefaultLandmarks) {
    const int row = pixelY(marks.y);
    for (int left = marks.minLeft; left <= marks.maxLeft; ++left) {
        int expected = 0;
        bool fits = true;
        for (double x : marks.xs) {
            int px = pixelX(x, left);
            if (px < 3 || px > kWindowWidth - 4) continue;
            ++expected;
            if (!isNear(shot.pixel(px, row), kFixedJoint)) fits = false;
        }
        // Each joint square is 5 pixels wide on that row (and one cut by a
        // window edge adds a few more).
        if (fits && expected > 0 &&
            countNear(shot, 0, row, kWindowWidth - 1, row, kFixedJoint) <= expected * 5 + 6)
            return left;
    }
    return -1;
}

// Polls until the view's left edge satisfies wanted, or the time is up; the
// view last seen. (Under load a screenshot can take longer than a scroll
// step, so a test cannot count on seeing every value.)
int waitForView(GameProcess& game, const std::function<bool(int)>& wanted, int timeoutMs,
                const Landmarks& marks = kDefaultLandmarks) {
    int seen = -1;
    waitForScreen(
        game,
        [&](const Image& s) {
            seen = viewLeftShown(s, marks);
            return seen != -1 && wanted(seen);
        },
        timeoutMs);
    return seen;
}

// The view shown over a while: the values it took, in order.
std::vector<int> viewsDuring(GameProcess& game, int ms,
                             const Landmarks& marks = kDefaultLandmarks) {
    std::vector<int> seen;
    long end = nowMs() + ms;
    while (nowMs() < end) {
        int left = viewLeftShown(game.screenshot(), marks);
        // A picture that fits no view (one caught while the window was being
        // redrawn) tells nothing.
        if (left != -1 && (seen.empty() || seen.back() != left)) seen.push_back(left);
        harness::sleepMs(kPollMs);
    }
    if (seen.empty()) seen.push_back(-1);
    return seen;
}

// Height of the pointer while scrolling: world y 40, far from the joints.
const int kPointerRow = pixelY(40);

// Follows the view until it shows target; each value seen must be one
// whole unit further on. Returns the milliseconds it took.
long followScroll(GameProcess& game, int from, int target, int timeoutMs) {
    const int direction = target > from ? 1 : -1;
    long start = nowMs();
    int current = from;
    while (current != target && nowMs() - start < timeoutMs) {
        int left = viewLeftShown(game.screenshot());
        if (left != -1 && left != current) {
            EXPECT_EQ((left - current) * direction > 0, true)
                << "view went from " << current << " to " << left;
            current = left;
        }
        harness::sleepMs(5);
    }
    EXPECT_EQ(current, target) << "the view stopped at " << current;
    return nowMs() - start;
}

TEST(EdgeScrolling, RightEdgeScrollsToTheLimitAndLeftEdgeBack) {
    GameProcess game;
    ASSERT_TRUE(startEditing(game));
    ASSERT_EQ(viewLeftShown(game.screenshot()), 0);

    ASSERT_TRUE(game.movePointer(795, kPointerRow));
    long took = followScroll(game, kScrollMin, kScrollMax, 20000);
    // 32 steps more than 50 ms apart (the first may come at once).
    EXPECT_GE(took, (kScrollMax - kScrollMin - 1) * kScrollStepMs) << "scrolled too fast";
    // The right end of the terrain, at x 96, is the window's right edge.
    Image shot = game.screenshot();
    EXPECT_TRUE(isNear(shot.pixel(kWindowWidth - 1, pixelY(12)), kTerrain));
    EXPECT_EQ(viewsDuring(game, 400), std::vector<int>({kScrollMax})) << "scrolled past the limit";

    ASSERT_TRUE(game.movePointer(5, kPointerRow));
    took = followScroll(game, kScrollMax, kScrollMin, 20000);
    EXPECT_GE(took, (kScrollMax - kScrollMin - 1) * kScrollStepMs) << "scrolled too fast";
    EXPECT_EQ(viewsDuring(game, 400), std::vector<int>({kScrollMin})) << "scrolled past the limit";
    keepScreenshotOnFailure(game, "scroll-limits");
    quitWithEscape(game);
}

TEST(EdgeScrolling, OnlyPixelsStrictlyInsideTheTenPixelBandsScroll) {
    GameProcess game;
    ASSERT_TRUE(startEditing(game));
    // At the lower limit the left band does nothing.
    ASSERT_TRUE(game.movePointer(5, kPointerRow));
    EXPECT_EQ(viewsDuring(game, 300), std::vector<int>({0}));

    // A few units to the right, then stop in the middle.
    ASSERT_TRUE(game.movePointer(795, kPointerRow));
    ASSERT_GE(waitForView(game, [](int l) { return l >= 4; }, 10000), 4);
    ASSERT_TRUE(game.movePointer(400, kPointerRow));
    harness::sleepMs(100);
    const int left = viewLeftShown(game.screenshot());
    ASSERT_GE(left, 4);
    ASSERT_LT(left, kScrollMax);

    // x 10 and x 790 lie outside the bands.
    ASSERT_TRUE(game.movePointer(10, kPointerRow));
    EXPECT_EQ(viewsDuring(game, 300), std::vector<int>({left})) << "x 10 scrolled";
    ASSERT_TRUE(game.movePointer(790, kPointerRow));
    EXPECT_EQ(viewsDuring(game, 300), std::vector<int>({left})) << "x 790 scrolled";
    // x 9 and x 791 lie inside.
    ASSERT_TRUE(game.movePointer(9, kPointerRow));
    EXPECT_LT(waitForView(game, [&](int l) { return l < left; }, 2000), left)
        << "x 9 did not scroll left";
    ASSERT_TRUE(game.movePointer(400, kPointerRow));
    harness::sleepMs(100);
    const int back = viewLeftShown(game.screenshot());
    ASSERT_TRUE(game.movePointer(791, kPointerRow));
    EXPECT_GT(waitForView(game, [&](int l) { return l > back; }, 2000), back)
        << "x 791 did not scroll right";
    keepScreenshotOnFailure(game, "scroll-bands");
    quitWithEscape(game);
}

TEST(EdgeScrolling, SimulationScrollsToo) {
    GameProcess game;
    ASSERT_TRUE(startEditing(game));
    ASSERT_TRUE(game.key(XK_s));
    // The simulation family draws no grid.
    Image last;
    ASSERT_TRUE(waitForScreen(
        game, [](const Image& s) { return !gridLineAt(s, 33, 40.5); }, kScreenTimeoutMs, &last))
        << "still drawing the editor";
    ASSERT_TRUE(game.movePointer(795, kPointerRow));
    EXPECT_GE(waitForView(game, [](int l) { return l >= 3; }, 10000), 3);
    keepScreenshotOnFailure(game, "scroll-simulate");
    quitWithEscape(game);
}

// Before the first pointer motion the game is in Idle and never scrolls,
// wherever the pointer reads. The pointer stays outside the window (the
// harness parks it in the screen's corner), and the fixture's terrain runs
// from x -20 to 116, so that the view could scroll either way. s then starts
// the simulation without any pointer motion, and there the same reading
// scrolls: it does lie in a band.
TEST(EdgeScrolling, NotBeforeAnyPointerMotion) {
    const Landmarks marks = {20, {10, 16, 56, 62}, -21, 53};
    GameProcess game;
    ASSERT_TRUE(game.startWindowed({"-b", fixture("wide.brg")})) << game.report();
    // Still Idle: the cursor sits at (0, 0), in the bottom-left corner.
    EXPECT_TRUE(waitForColour(game, 1, kWindowHeight - 2, kCursor));
    EXPECT_EQ(viewsDuring(game, 600, marks), std::vector<int>({0}));

    ASSERT_TRUE(game.key(XK_s));
    Image last;
    EXPECT_TRUE(waitForScreen(
        game, [&](const Image& s) { return viewLeftShown(s, marks) != 0; }, 3000, &last))
        << "the simulation did not scroll either: the test shows nothing";
    keepScreenshotOnFailure(game, "scroll-idle");
    quitWithEscape(game);
}

}  // namespace
