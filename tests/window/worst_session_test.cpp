// A player's worst session: several hundred key presses, pointer drags and
// clicks in random order in every mode, with damaged save slots loaded while
// the train runs, c in the middle of a drag, s and t hammered, the pointer
// resting at both side edges, right clicks everywhere and Ctrl+digit saves in
// every mode, and any other key of the keyboard with any modifiers. The game
// must be running after every single action; afterwards it must still answer
// (a Ctrl+1 save lands, the terrain is still drawn), must never have written
// to standard error, and must quit normally on Escape.
//
// Only Escape, the window's close request and a termination request (SIGINT
// or SIGTERM, which SDL turns into the same quit request) end the game with
// status 0 and nothing on standard error; a script that saw such an end
// without an Escape met one of the other two. The last test pins that.
//
// The storm's choices come from a fixed seed, printed at the start, so a
// failure can be replayed; the game's own timing still varies from run to run.
#include "window/WindowTestSupport.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

// After the test framework: Xlib's macros (None, Bool) would clash with it.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace {

using namespace wintest;

const uint32_t kSeed = 0x5EED2024;     // the storm's own random choices
const long kStormBudgetMs = 70000;     // the storm stops here, whatever is left of it
const int kRounds = 6;                 // each round visits Edit, Simulate and TrainRun once
const int kActionsPerSegment = 18;     // random actions after reaching a segment's mode
const int kMinActions = 250;           // fewer than this is no storm
const int kPaceMs = 4;                 // between two raw input events
const int kFrameMs = 150;              // long enough for the game to handle input and draw
const int kSaveTimeoutMs = 3000;       // a Ctrl+digit save must land within this
const int kFinalSaveTimeoutMs = 5000;
const int kEdgeBand = 10;              // x 0..9 and 791..799 scroll the view
const int kGridRowPixels = 400;        // a row with this many grid pixels is a grid line
// Rows of sky below the display's text (whose backing dims the grid) and
// above the bridge: grid lines only in the editor.
const int kGridBandTop = 165;
const int kGridBandRows = 60;

const char* const kGoodBridge = "data/examples/truss.brg";
const char* const kSlots[4] = {"data/save1.brg", "data/save2.brg", "data/save3.brg",
                               "data/save4.brg"};

enum Target { ToEdit, ToSimulate, ToTrainRun };
const char* const kTargetNames[] = {"Edit", "Simulate", "TrainRun"};

// Ground pixels near the bottom of the window: the truss bridge's terrain is
// filled down to height 0 across the whole scroll range (x 0 to 96), so these
// are grey at every view position.
const int kGroundY = 594;
const int kGroundX[] = {40, 400, 760};

// File identity, to see a save land even when it writes the same bytes.
struct FileStamp {
    bool exists = false;
    ino_t inode = 0;
    long seconds = 0;
    long nanoseconds = 0;
    off_t size = 0;

    bool operator==(const FileStamp& o) const {
        return exists == o.exists && inode == o.inode && seconds == o.seconds &&
               nanoseconds == o.nanoseconds && size == o.size;
    }
};

FileStamp stampOf(const std::string& path) {
    FileStamp stamp;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return stamp;
    stamp.exists = true;
    stamp.inode = info.st_ino;
    stamp.seconds = (long)info.st_mtim.tv_sec;
    stamp.nanoseconds = info.st_mtim.tv_nsec;
    stamp.size = info.st_size;
    return stamp;
}

// The editor draws grid lines across the sky at the top of the window; the
// simulation modes draw none there.
bool showsEditor(const Image& shot) {
    for (int y = kGridBandTop; y < kGridBandTop + kGridBandRows; ++y) {
        if (countNear(shot, 0, y, shot.width - 1, y, kGrid) >= kGridRowPixels) return true;
    }
    return false;
}

struct Storm {
    GameProcess& game;
    std::mt19937 rng{kSeed};
    std::string slotContent[4];  // what each slot must hold between saves
    std::string lastSaved;       // what the last Ctrl+digit wrote
    long deadline = 0;

    // What was done, for the summary.
    int actions = 0;
    int keyPresses = 0;
    int drags = 0;
    int clicks = 0;
    int rightClicks = 0;
    int saves = 0;
    int badLoads = 0;
    int badLoadsWhileTrainRuns = 0;
    int clearsDuringDrag = 0;
    int otherKeys = 0;
    std::string lastAction = "none";
    int edgeDwells[2] = {0, 0};
    int segments[3] = {0, 0, 0};

    explicit Storm(GameProcess& g) : game(g) {}

    // Portable draws: mt19937's output is fixed by the standard, the
    // distributions are not.
    int between(int low, int high) { return low + (int)(rng() % (uint32_t)(high - low + 1)); }
    bool chance(int percent) { return between(1, 100) <= percent; }

    Display* display() { return game.display(); }

    bool timeLeft() const { return nowMs() < deadline; }

    // Fisher-Yates with the storm's own draws (std::shuffle's order is not
    // fixed by the standard).
    template <typename T, size_t N>
    void shuffle(T (&items)[N]) {
        for (int i = (int)N - 1; i > 0; --i) std::swap(items[i], items[between(0, i)]);
    }

    // ---------------------------------------------------------------- damaged slots

    // The good bridge, and three damaged copies of it: cut off in the middle
    // of the joints, bytes that are no numbers at all, and a beam whose joint
    // index is one past the last joint.
    bool prepareSlots() {
        std::string good = game.readFile(kGoodBridge);
        SavedBridge parsed = parseBridge(good);
        if (!parsed.complete || parsed.joints.empty() || parsed.beams.empty()) return false;
        slotContent[0] = good;
        const std::string cutJoint = "\n" + parsed.joints[parsed.joints.size() / 2] + "\n";
        slotContent[1] = good.substr(0, good.find(cutJoint) + 4);  // ends inside that joint
        std::string garbage = "13\n0 20\n";
        for (int i = 0; i < 600; ++i) garbage += (char)(rng() & 0xFF);
        slotContent[2] = garbage;
        std::string outOfRange = good;
        const std::string lastBeam = parsed.beams.back() + "\n";
        outOfRange.replace(outOfRange.rfind(lastBeam), lastBeam.size(),
                           "0 " + std::to_string(parsed.joints.size()) + "\n");
        slotContent[3] = outOfRange;
        for (int i = 0; i < 4; ++i) {
            if (!game.writeFile(kSlots[i], slotContent[i])) return false;
        }
        return true;
    }

    // ---------------------------------------------------------------- raw input

    void rawKey(KeySym symbol, bool down) {
        Display* d = display();
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, symbol), down ? True : False, CurrentTime);
        XSync(d, False);
        harness::sleepMs(kPaceMs);
    }

    void move(int x, int y) {
        game.movePointer(x, y);
        harness::sleepMs(kPaceMs);
    }

    void button(int which, bool down) {
        if (down) {
            game.pressButton(which);
        } else {
            game.releaseButton(which);
        }
        harness::sleepMs(kPaceMs);
    }

    void key(KeySym symbol) {
        game.key(symbol);
        ++keyPresses;
        harness::sleepMs(kPaceMs);
    }

    // A pixel over the bridge area, where joints and beams are built (the top
    // rows stay free for showsEditor).
    int buildX() { return between(20, 780); }
    int buildY() { return between(160, 560); }

    // ---------------------------------------------------------------- actions

    // s and t pressed faster than the game's passes: several land in one pass.
    void hammerSimulationKeys() {
        const int presses = between(4, 10);
        for (int i = 0; i < presses; ++i) {
            KeySym symbol = chance(50) ? XK_s : XK_t;
            rawKey(symbol, true);
            rawKey(symbol, false);
            ++keyPresses;
        }
    }

    // Ctrl+digit, then the slot must be replaced within a bounded time; the
    // slot then gets back the content the storm keeps in it.
    ::testing::AssertionResult save(int slot, int timeoutMs = kSaveTimeoutMs) {
        const std::string path = game.path(kSlots[slot]);
        const FileStamp before = stampOf(path);
        game.keyWithCtrl(XK_1 + slot);
        ++keyPresses;
        ++saves;
        const long until = nowMs() + timeoutMs;
        while (stampOf(path) == before) {
            if (nowMs() >= until) {
                return ::testing::AssertionFailure()
                       << "Ctrl+" << slot + 1 << " did not write " << kSlots[slot] << " within "
                       << timeoutMs << " ms";
            }
            harness::sleepMs(10);
        }
        // The save replaces the file in one step; give it back its content.
        lastSaved = game.readFile(kSlots[slot]);
        if (!game.writeFile(kSlots[slot], slotContent[slot])) {
            return ::testing::AssertionFailure() << game.error;
        }
        return ::testing::AssertionSuccess();
    }

    void load(int slot) {
        key(XK_1 + slot);
        if (slot > 0) ++badLoads;
    }

    void leftDrag() {
        const int x0 = buildX(), y0 = buildY();
        // Mostly within 9 units (112 pixels), sometimes beyond.
        const int reach = chance(75) ? 110 : 180;
        const int x1 = std::min(799, std::max(0, x0 + between(-reach, reach)));
        const int y1 = std::min(599, std::max(150, y0 + between(-reach, reach)));
        game.drag(x0, y0, x1, y1, 1);
        harness::sleepMs(kPaceMs);
        ++drags;
    }

    // Left press, move, c, move, release: the joint the drag started from is
    // gone by the time the button comes up.
    void clearDuringDrag() {
        const int x0 = buildX(), y0 = buildY();
        move(x0, y0);
        button(1, true);
        move(std::min(799, x0 + between(5, 60)), std::max(150, y0 - between(5, 60)));
        key(XK_c);
        move(std::min(799, x0 + between(30, 100)), std::max(150, y0 - between(0, 100)));
        button(1, false);
        ++clearsDuringDrag;
        ++drags;
    }

    void leftClick() {
        game.click(buildX(), buildY(), 1);
        harness::sleepMs(kPaceMs);
        ++clicks;
    }

    // Anywhere in the window, corners and edges included.
    void rightClick() {
        int x = between(0, 799), y = between(0, 599);
        if (chance(15)) x = chance(50) ? 0 : 799;
        if (chance(15)) y = chance(50) ? 0 : 599;
        game.click(x, y, 3);
        harness::sleepMs(kPaceMs);
        ++rightClicks;
    }

    // Middle, the wheel in four directions, back and forward.
    void otherButton() {
        const int which = between(2, 9);
        move(buildX(), buildY());
        button(which, true);
        button(which, false);
        ++clicks;
    }

    // Any key but Escape, under any mix of Shift, Ctrl and Alt, as a random
    // script presses them. Ctrl with a digit would save over the slots the
    // storm keeps, so that mix is left to the save actions.
    void anyKey() {
        Display* d = display();
        const bool shift = chance(30), control = chance(30), alt = chance(30);
        KeyCode code = 0;
        for (;;) {
            code = (KeyCode)between(8, 255);
            const KeySym symbol = XkbKeycodeToKeysym(d, code, 0, 0);
            if (symbol == XK_Escape) continue;
            if (control && symbol >= XK_1 && symbol <= XK_4) continue;
            break;
        }
        const KeySym modifiers[] = {XK_Shift_L, XK_Control_L, XK_Alt_L};
        const bool held[] = {shift, control, alt};
        for (int i = 0; i < 3; ++i)
            if (held[i]) XTestFakeKeyEvent(d, XKeysymToKeycode(d, modifiers[i]), True, CurrentTime);
        // A press and its release in one burst may reach the game as nothing.
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XSync(d, False);
        harness::sleepMs(1);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        for (int i = 2; i >= 0; --i)
            if (held[i]) XTestFakeKeyEvent(d, XKeysymToKeycode(d, modifiers[i]), False, CurrentTime);
        XSync(d, False);
        harness::sleepMs(kPaceMs);
        ++keyPresses;
        ++otherKeys;
        lastAction = "key code " + std::to_string(code) + (shift ? " +Shift" : "") +
                     (control ? " +Ctrl" : "") + (alt ? " +Alt" : "");
    }

    void wander() {
        const int steps = between(1, 6);
        for (int i = 0; i < steps; ++i) move(between(0, 799), between(0, 599));
    }

    // The pointer rests in the band at one side edge for a while, moving a
    // little, so that the view scrolls several times.
    void dwellAtEdge(bool left) {
        // A fixed number of moves, so that the storm's draws do not depend on timing.
        const int moves = between(6, 14);
        for (int i = 0; i < moves; ++i) {
            const int x = left ? between(0, kEdgeBand - 1) : between(800 - kEdgeBand + 1, 799);
            move(x, between(0, 599));
            harness::sleepMs(between(20, 60));
        }
        ++edgeDwells[left ? 0 : 1];
    }

    ::testing::AssertionResult randomAction() {
        ++actions;
        const int pick = between(1, 110);
        static const struct {
            int upTo;
            const char* name;
        } kNames[] = {
            {6, "s"}, {12, "t"}, {17, "s and t hammered"}, {26, "a slot load"}, {32, "a save"},
            {35, "c"}, {39, "c during a drag"}, {52, "a left drag"}, {58, "a left click"},
            {69, "a right click"}, {78, "pointer motion"}, {84, "a rest at an edge"},
            {87, "another button"}, {93, "two damaged slot loads"}, {100, "a save"}, {110, "any key"},
        };
        for (const auto& n : kNames) {
            if (pick <= n.upTo) {
                lastAction = n.name;
                break;
            }
        }
        if (pick <= 6) {
            key(XK_s);
        } else if (pick <= 12) {
            key(XK_t);
        } else if (pick <= 17) {
            hammerSimulationKeys();
        } else if (pick <= 26) {
            load(chance(25) ? 0 : between(1, 3));
        } else if (pick <= 32) {
            return save(between(0, 3));
        } else if (pick <= 35) {
            key(XK_c);
        } else if (pick <= 39) {
            clearDuringDrag();
        } else if (pick <= 52) {
            leftDrag();
        } else if (pick <= 58) {
            leftClick();
        } else if (pick <= 69) {
            rightClick();
        } else if (pick <= 78) {
            wander();
        } else if (pick <= 84) {
            dwellAtEdge(chance(50));
        } else if (pick <= 87) {
            otherButton();
        } else if (pick <= 93) {
            // Bad slots while whatever runs.
            load(between(1, 3));
            load(between(1, 3));
        } else if (pick <= 100) {
            return save(between(0, 3));
        } else {
            anyKey();
        }
        return ::testing::AssertionSuccess();
    }

    // ---------------------------------------------------------------- modes

    // Loads the good bridge (which stops a running train), then uses s and t
    // to reach the target; checks the family of the mode on the screen.
    ::testing::AssertionResult reach(Target target) {
        load(0);
        harness::sleepMs(kFrameMs);
        Image shot = game.screenshot();
        if (shot.empty()) return ::testing::AssertionFailure() << "no screenshot: " << game.error;
        bool editor = showsEditor(shot);
        if (target == ToEdit && !editor) key(XK_s);
        if (target == ToSimulate && editor) key(XK_s);
        if (target == ToTrainRun) {
            if (!editor) key(XK_s);
            key(XK_t);  // from Edit: simulation, then the train on the good bridge's roadway
        }
        harness::sleepMs(kFrameMs);
        shot = game.screenshot();
        const bool wantEditor = target == ToEdit;
        if (shot.empty() || showsEditor(shot) != wantEditor) {
            return ::testing::AssertionFailure()
                   << "the game did not reach " << kTargetNames[target] << " (the screen shows "
                   << (wantEditor ? "no editor" : "the editor") << ")";
        }
        ++segments[target];
        // What each mode must see at least once per segment, before the
        // random actions (which soon change the mode).
        if (target == ToEdit) clearDuringDrag();
        if (target == ToSimulate) {
            dwellAtEdge(true);
            dwellAtEdge(false);
        }
        if (target == ToTrainRun) {
            // Every damaged slot, in random order, while the train is on its way.
            int order[3] = {1, 2, 3};
            shuffle(order);
            for (int slot : order) {
                load(slot);
                ++badLoadsWhileTrainRuns;
            }
        }
        return save(between(0, 3));
    }

    // Before any pointer motion the game is Idle: keys only.
    ::testing::AssertionResult idlePhase() {
        for (int slot = 0; slot < 4; ++slot) {
            ::testing::AssertionResult saved = save(slot);
            if (!saved) return saved;
        }
        load(2);
        load(1);
        load(3);
        key(XK_c);
        load(0);
        for (int slot = 3; slot >= 0; --slot) {
            ::testing::AssertionResult saved = save(slot);
            if (!saved) return saved;
        }
        actions += 13;  // the eight saves, four loads and the clear above
        // s and t before any motion start the simulation from Idle.
        hammerSimulationKeys();
        ++actions;
        return ::testing::AssertionSuccess();
    }

    std::string summary() const {
        char text[512];
        std::snprintf(text, sizeof text,
                      "%d actions: %d key presses (%d saves, %d loads of damaged slots, %d of "
                      "them while the train ran, %d other keys), %d drags (%d with c in the middle), %d clicks, "
                      "%d right clicks, %d + %d rests at the left and right edge; segments in "
                      "Edit %d, Simulate %d, TrainRun %d",
                      actions, keyPresses, saves, badLoads, badLoadsWhileTrainRuns, otherKeys, drags,
                      clearsDuringDrag, clicks, rightClicks, edgeDwells[0], edgeDwells[1],
                      segments[ToEdit], segments[ToSimulate], segments[ToTrainRun]);
        return text;
    }
};

TEST(WorstSession, StormOfInputLeavesTheGameResponsive) {
    std::printf("worst session: storm seed 0x%08X\n", (unsigned)kSeed);
    std::fflush(stdout);
    GameProcess game;
    Storm storm(game);
    ASSERT_TRUE(game.ready()) << game.error;
    ASSERT_TRUE(storm.prepareSlots()) << "cannot prepare the save slots from " << kGoodBridge;

    ASSERT_TRUE(game.startWindowed({"-b", kGoodBridge})) << game.report();
    storm.deadline = nowMs() + kStormBudgetMs;

    ASSERT_TRUE(storm.idlePhase()) << game.report();
    ASSERT_EQ(game.err(), "") << game.report();

    // Rounds of the three modes, each in its own random order, each followed by
    // random actions (which change the mode themselves, often).
    for (int round = 0; round < kRounds && storm.timeLeft(); ++round) {
        Target targets[3] = {ToEdit, ToSimulate, ToTrainRun};
        storm.shuffle(targets);
        for (Target target : targets) {
            if (!storm.timeLeft()) break;
            storm.move(400, 80);  // into the window, clear of the edges
            ASSERT_TRUE(storm.reach(target)) << storm.summary() << "\n" << game.report();
            for (int i = 0; i < kActionsPerSegment && storm.timeLeft(); ++i) {
                ASSERT_TRUE(storm.randomAction()) << storm.summary() << "\n" << game.report();
                ASSERT_TRUE(game.running()) << "the game ended after action " << storm.actions << ", "
                                            << storm.lastAction << "\n"
                                            << storm.summary() << "\n" << game.report();
            }
            ASSERT_EQ(game.err(), "") << storm.summary() << "\n" << game.report();
        }
    }
    std::printf("worst session: %s\n", storm.summary().c_str());
    std::fflush(stdout);
    EXPECT_GE(storm.actions, kMinActions) << "the storm ran out of time: " << storm.summary();
    for (int target = 0; target < 3; ++target) EXPECT_GT(storm.segments[target], 0);

    // Calm again: the pointer in the middle, no button held.
    storm.move(400, 300);

    // Still answering, and no damaged slot gets through: after the good slot
    // and then the three damaged ones, Ctrl+1 must write the good bridge back
    // within a bounded time, unchanged.
    storm.load(0);
    for (int slot = 1; slot < 4; ++slot) storm.load(slot);
    ASSERT_TRUE(storm.save(0, kFinalSaveTimeoutMs)) << game.report();
    EXPECT_EQ(storm.lastSaved, storm.slotContent[0]);

    // Still drawing: the ground is grey at the bottom of the window.
    for (int x : kGroundX) {
        Rgb seen;
        EXPECT_TRUE(waitForColour(game, x, kGroundY, kTerrain, &seen))
            << "ground pixel (" << x << ", " << kGroundY << ") is " << harness::describe(seen);
    }
    keepScreenshotOnFailure(game, "worst-session");

    EXPECT_EQ(game.err(), "") << game.report();
    quitWithEscape(game);
    EXPECT_EQ(game.err(), "");
}

// The whole keyboard but Escape, alone and under Shift, Ctrl, Alt and
// Ctrl+Alt, every mouse button and the signals a desktop sends in passing
// leave the game running. SIGINT (Ctrl+C in the terminal the game was started
// from) and SIGTERM (a time limit running out) end it like a quit request:
// status 0 and nothing on standard error, as after Escape.
TEST(WorstSession, OnlyEscapeTheCloseRequestOrATerminationRequestEndTheGame) {
    for (int request : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(request));
        GameProcess game;
        ASSERT_TRUE(game.ready()) << game.error;
        ASSERT_TRUE(game.startWindowed({"-b", kGoodBridge})) << game.report();
        ASSERT_TRUE(game.movePointer(400, 300));
        Display* d = game.display();
        if (request == SIGINT) {
            const KeyCode escape = XKeysymToKeycode(d, XK_Escape);
            const KeySym mixes[][2] = {{0, 0}, {XK_Shift_L, 0}, {XK_Control_L, 0}, {XK_Alt_L, 0},
                                       {XK_Control_L, XK_Alt_L}};
            for (const auto& mix : mixes) {
                for (int code = 8; code <= 255; ++code) {
                    if (code == escape) continue;
                    for (KeySym m : mix)
                        if (m) XTestFakeKeyEvent(d, XKeysymToKeycode(d, m), True, CurrentTime);
                    // A press and its release in one burst may reach the game as nothing.
                    XTestFakeKeyEvent(d, code, True, CurrentTime);
                    XSync(d, False);
                    harness::sleepMs(1);
                    XTestFakeKeyEvent(d, code, False, CurrentTime);
                    for (KeySym m : mix)
                        if (m) XTestFakeKeyEvent(d, XKeysymToKeycode(d, m), False, CurrentTime);
                    XSync(d, False);
                    harness::sleepMs(1);
                    ASSERT_TRUE(game.running()) << "ended at or shortly before key code " << code << " under "
                                                << (mix[0] ? XKeysymToString(mix[0]) : "no modifier")
                                                << "\n" << game.report();
                }
            }
            for (int button = 1; button <= 9; ++button) {
                XTestFakeButtonEvent(d, button, True, CurrentTime);
                XTestFakeButtonEvent(d, button, False, CurrentTime);
            }
            XSync(d, False);
            for (int passing : {SIGWINCH, SIGCHLD, SIGCONT, SIGURG}) ::kill(game.pid, passing);
            harness::sleepMs(kFrameMs);
            ASSERT_TRUE(game.running()) << game.report();
        }
        ASSERT_EQ(::kill(game.pid, request), 0);
        EXPECT_EQ(game.waitForExit(), 0) << game.report();
        EXPECT_EQ(game.err(), "");
    }
}

}  // namespace
