// Undo and redo of the editor's changes: every kind of action restores the
// exact lists (and so the saved bytes), the history's order and limits, moving
// a joint, and the editor's refusal to lay a second beam over a first.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "app/Application.h"
#include "mechanics/EditHistory.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"

namespace {

std::string tempPath(const char* name)
{
    return std::string(::testing::TempDir()) + "vartok_history_" + std::to_string(getpid()) + "_" + name;
}

// The bytes saveBridge writes for the world now.
std::string savedBytes(const World& world)
{
    const std::string path = tempPath("saved.brg");
    EXPECT_TRUE(world.saveBridge(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

Node nodeOfKind(const Vec2& p, int32_t kind)
{
    Node node(p);
    node.kind = kind;
    return node;
}

// Two anchors and a support, a small truss on them, and a part that hangs
// free (joints 6 and 7 with beam 6), which the simulation's start prunes.
void buildTruss(World& w)
{
    w.terrain = {Node(Vec2(0, 5)), Node(Vec2(20, 5))};
    w.nodes = {nodeOfKind(Vec2(2, 5), DeckAnchor), nodeOfKind(Vec2(14, 5), DeckAnchor),
               nodeOfKind(Vec2(8, 0), Fixed),      Node(Vec2(6, 5)),
               Node(Vec2(10, 5)),                  Node(Vec2(8, 8)),
               Node(Vec2(30, 30)),                 Node(Vec2(33, 30))};
    w.beams = {Beam(0, 3), Beam(3, 4), Beam(4, 1), Beam(3, 5), Beam(5, 4), Beam(2, 3), Beam(6, 7)};
}

struct ActionCase {
    const char* name;
    std::function<void(World&)> act;
    std::function<void(World&)> prepare = [](World&) {};  // before the history starts
};

void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

class EveryAction : public ::testing::TestWithParam<ActionCase> {};

TEST_P(EveryAction, UndoRestoresTheListsAndRedoTheChange)
{
    World w;
    buildTruss(w);
    GetParam().prepare(w);
    EditHistory history;
    const StructureState before = captureStructure(w);
    const std::string bytesBefore = savedBytes(w);

    history.begin(w);
    GetParam().act(w);
    ASSERT_TRUE(history.commit(w)) << "the action changed nothing";
    const std::string bytesAfter = savedBytes(w);
    ASSERT_NE(bytesAfter, bytesBefore);

    ASSERT_TRUE(history.undo(w));
    EXPECT_EQ(savedBytes(w), bytesBefore);
    EXPECT_EQ(structureHash(captureStructure(w)), structureHash(before));
    EXPECT_FALSE(history.undo(w)) << "one action, one undo";

    ASSERT_TRUE(history.redo(w));
    EXPECT_EQ(savedBytes(w), bytesAfter);
    EXPECT_FALSE(history.redo(w));
    ASSERT_TRUE(history.undo(w));
    EXPECT_EQ(savedBytes(w), bytesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Editing, EveryAction,
    ::testing::Values(
        ActionCase{"BeamWithNewJoints",
                   [](World& w) {
                       const int a = w.addNode(Node(Vec2(12, 9)));
                       w.addBeam(w.addNode(Node(Vec2(8, 8))), a);
                   }},
        ActionCase{"RemoveJointWithItsBeams", [](World& w) { w.removeNode(3); }},
        ActionCase{"RemoveBeamAndWhatItHeld", [](World& w) { w.removeBeam(3); }},
        ActionCase{"LoneJointPruned", [](World& w) { w.prune(0); },
                   [](World& w) { w.nodes.insert(w.nodes.begin() + 3, Node(Vec2(4, 4)));
                                  for (Beam& b : w.beams) {
                                      b.a += b.a >= 3;
                                      b.b += b.b >= 3;
                                  } }},
        ActionCase{"Clear", [](World& w) { w.clearStructure(); }},
        ActionCase{"SlotLoad",
                   [](World& w) { ASSERT_TRUE(w.loadBridge("data/example.brg")); }},
        ActionCase{"PruningAtTheStart", [](World& w) { w.startSimulation(); }},
        ActionCase{"MoveJoint", [](World& w) { ASSERT_EQ(w.moveNode(5, Vec2(8, 9)), 1); }}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

TEST(EditHistory, UndoesInReverseOrderAndANewActionDropsTheRedoHistory)
{
    World w;
    buildTruss(w);
    EditHistory history;
    std::vector<std::string> states = {savedBytes(w)};
    for (int k = 0; k < 4; ++k) {
        history.begin(w);
        w.addBeam(w.addNode(Node(Vec2(8, 8))), w.addNode(Node(Vec2(9, 10 + k))));
        history.commit(w);
        states.push_back(savedBytes(w));
    }
    for (int k = 3; k >= 1; --k) {
        ASSERT_TRUE(history.undo(w));
        EXPECT_EQ(savedBytes(w), states[k]);
    }
    ASSERT_TRUE(history.redo(w));
    EXPECT_EQ(savedBytes(w), states[2]);

    history.begin(w);
    w.removeBeam(0);
    history.commit(w);
    EXPECT_FALSE(history.canRedo());
    ASSERT_TRUE(history.undo(w));
    EXPECT_EQ(savedBytes(w), states[2]);
}

TEST(EditHistory, ChangeOfNothingIsNoAction)
{
    World w;
    buildTruss(w);
    EditHistory history;
    history.begin(w);
    w.addBeam(0, 3);  // already there
    w.moveNode(2, Vec2(8, 1));  // a support does not move
    EXPECT_FALSE(history.commit(w));
    EXPECT_FALSE(history.canUndo());
}

TEST(EditHistory, ChangeBehindItsBackDropsTheHistoryInsteadOfCorruptingTheLists)
{
    World w;
    buildTruss(w);
    EditHistory history;
    history.begin(w);
    w.removeBeam(0);
    history.commit(w);
    w.nodes[5].restPos = Vec2(7, 8);  // not through begin and commit
    const std::string bytes = savedBytes(w);
    EXPECT_FALSE(history.undo(w));
    EXPECT_EQ(savedBytes(w), bytes);
    EXPECT_FALSE(history.canUndo());
}

// A Pratt-like lattice of about beams beams on the grid, joints two units apart.
void buildLattice(World& w, int beams)
{
    w.nodes.clear();
    w.beams.clear();
    const int panels = beams / 4;
    for (int i = 0; i <= panels; ++i) {
        w.nodes.push_back(nodeOfKind(Vec2(2.0 * i, 0), i % 4 == 0 ? Fixed : Free));
        w.nodes.push_back(Node(Vec2(2.0 * i, 2)));
    }
    for (int i = 0; i < panels; ++i) {
        const int b = 2 * i;
        w.beams.push_back(Beam(b, b + 2));
        w.beams.push_back(Beam(b + 1, b + 3));
        w.beams.push_back(Beam(b, b + 1));
        w.beams.push_back(Beam(b, b + 3));
    }
}

TEST(EditHistory, FiveHundredActionsOnATwoThousandBeamBridgeStayWellInsideTheBound)
{
    World w;
    buildLattice(w, 2000);
    ASSERT_EQ(w.beams.size(), 2000u);
    EditHistory history;
    // Alternate the kinds that store the most: removals from the middle and
    // their undo-free successors, adds, moves.
    for (int k = 0; k < 500; ++k) {
        history.begin(w);
        switch (k % 3) {
        case 0: w.removeBeam(static_cast<int>(w.beams.size() / 2)); break;
        case 1: w.addBeam(w.addNode(Node(Vec2(k, 5))), w.addNode(Node(Vec2(k, 6)))); break;
        case 2: {
            int n = static_cast<int>(w.nodes.size() / 2);
            while (w.nodes[n].kind != Free)
                ++n;
            w.removeNode(n);
            break;
        }
        }
        ASSERT_TRUE(history.commit(w)) << k;
    }
    EXPECT_EQ(history.undoList.size(), 500u);
    EXPECT_LT(history.storedBytes, std::size_t(64) << 20);
    std::printf("500 actions from a 2000-beam lattice: %zu bytes stored\n", history.storedBytes);
}

TEST(EditHistory, OldestActionsGoFirstWhenTheBoundIsReached)
{
    World w;
    buildTruss(w);
    EditHistory history;
    history.maxActions = 3;
    for (int k = 0; k < 5; ++k) {
        history.begin(w);
        w.addNode(Node(Vec2(20 + k, 1)));
        history.commit(w);
    }
    EXPECT_EQ(history.undoList.size(), 3u);
    while (history.undo(w)) {
    }
    EXPECT_EQ(w.nodes.size(), 8u + 2u) << "the two oldest additions stay";

    history.clear();
    history.maxBytes = 1;  // no action fits: the change is kept as one that cannot be undone
    history.begin(w);
    w.removeNode(3);
    EXPECT_TRUE(history.commit(w));
    EXPECT_FALSE(history.canUndo());
    EXPECT_STREQ(history.lostChange, "too large to keep");
}

// An action larger than the whole bound (a slot load of millions of joints)
// pushed out every older action and then itself, and Ctrl+Z did nothing,
// silently. Now the older actions stay, the change says it cannot be undone,
// undo stops there without touching anything, and the actions after it undo
// back to it.
TEST(EditHistory, AChangeTooLargeToKeepLeavesTheOlderActionsAndStopsUndo)
{
    World w;
    buildTruss(w);
    EditHistory history;
    for (int k = 0; k < 3; ++k) {
        history.begin(w);
        w.addNode(Node(Vec2(20 + k, 1)));
        ASSERT_TRUE(history.commit(w));
        EXPECT_EQ(history.lostChange, nullptr);
    }
    const std::size_t smallBytes = history.storedBytes;
    history.maxBytes = smallBytes + 2000;  // room for the three and a little more

    // A change of 1,000 new joints: larger than the whole bound.
    history.begin(w);
    for (int k = 0; k < 1000; ++k)
        w.addNode(Node(Vec2(k, 40)));
    ASSERT_TRUE(history.commit(w));
    EXPECT_STREQ(history.lostChange, "too large to keep");
    EXPECT_EQ(history.undoList.size(), 4u) << "the three older actions and the change";
    EXPECT_TRUE(history.atUnrecordedChange());
    EXPECT_LT(history.storedBytes, smallBytes + 1000) << "the change itself keeps no lists";
    const std::string big = savedBytes(w);
    EXPECT_FALSE(history.undo(w));
    EXPECT_EQ(savedBytes(w), big) << "undo stops at the change and leaves the bridge";
    EXPECT_EQ(history.undoList.size(), 4u) << "and the history";

    // A change after it is kept and undone as always, back to it.
    history.begin(w);
    w.addNode(Node(Vec2(0, 50)));
    ASSERT_TRUE(history.commit(w));
    EXPECT_EQ(history.lostChange, nullptr);
    EXPECT_TRUE(history.undo(w));
    EXPECT_EQ(savedBytes(w), big);
    EXPECT_TRUE(history.redo(w));
    EXPECT_TRUE(history.undo(w));
    EXPECT_FALSE(history.undo(w));
    EXPECT_EQ(savedBytes(w), big);
}

// The fingerprint taken straight from the World is the one of its capture.
TEST(EditHistory, TheWorldsFingerprintIsItsCapturesFingerprint)
{
    World w;
    buildLattice(w, 400);
    w.terrain = {Node(Vec2(0, 20)), Node(Vec2(-0.0, 1e308))};
    EXPECT_EQ(structureHash(w), structureHash(captureStructure(w)));
    w.nodes[7].restPos.x = -0.0;
    EXPECT_EQ(structureHash(w), structureHash(captureStructure(w)));
}

#if !defined(__SANITIZE_ADDRESS__)
// Without memory for the history (RLIMIT_AS of 3 GiB against a huge load),
// commit threw std::bad_alloc and the game ended with the unsaved bridge.
// Now the change is kept as one that cannot be undone, and nothing ends.
TEST(EditHistory, NoMemoryForTheHistoryMakesTheChangeOneThatCannotBeUndone)
{
    const model_test::ChildResult r = model_test::runInChild([] {
        World w;
        buildLattice(w, 400);
        EditHistory history;
        history.begin(w);
        w.addNode(Node(Vec2(1, 1)));
        if (!history.commit(w))
            _exit(2);
        // 3 million joints, then a limit that leaves no room for their copy.
        history.begin(w);
        for (int k = 0; k < 3000000; ++k)
            w.nodes.push_back(Node(Vec2(k, 30)));
        rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        std::ifstream status("/proc/self/statm");
        unsigned long pages = 0;
        status >> pages;
        limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                         (16u << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(3);
        const bool kept = history.commit(w);
        const bool told = history.lostChange && std::string(history.lostChange) == "out of memory";
        _exit(kept && told && history.atUnrecordedChange() && history.undoList.size() == 2 ? 0 : 1);
    });
    EXPECT_TRUE(r.exited) << r.errors;
    EXPECT_EQ(r.status, 0) << r.errors;
}
#endif

TEST(MoveNode, KeepsItsBeamsOnlyWhereAllFitAndTheGridPointIsFree)
{
    const struct {
        const char* name;
        int node;
        Vec2 to;
        int moved;
    } cases[] = {
        {"free joint to a free point", 5, Vec2(8, 10), 1},
        {"onto another joint", 5, Vec2(6, 5), 0},
        {"a beam would be too long", 5, Vec2(8, 14), 0},
        {"a support", 2, Vec2(8, 1), 0},
        {"a deck anchor", 0, Vec2(2, 6), 0},
        {"where it is", 5, Vec2(8, 8), 0},
        {"no such joint", 99, Vec2(1, 1), 0},
        {"-1", -1, Vec2(1, 1), 0},
    };
    for (const auto& c : cases) {
        World w;
        buildTruss(w);
        const std::string before = savedBytes(w);
        EXPECT_EQ(w.moveNode(c.node, c.to), c.moved) << c.name;
        if (c.moved) {
            EXPECT_EQ(w.nodes[c.node].restPos, c.to) << c.name;
            EXPECT_EQ(w.beams.size(), 7u) << c.name;
        } else {
            EXPECT_EQ(savedBytes(w), before) << c.name;
        }
    }
}

// The editor's gestures, driven headless through the Application.
struct EditorFixture : ::testing::Test {
    World world;
    Application app;

    void SetUp() override
    {
        app.world = &world;
        app.view.windowWidth = 800;
        app.view.windowHeight = 600;
        app.mode = Edit;
        buildTruss(world);
    }

    // Pointer at world point p (the view starts at 0, 0; 12.5 pixels a unit).
    void pointAt(const Vec2& p)
    {
        app.pointAt(static_cast<int>(p.x * 12.5), static_cast<int>(600 - p.y * 12.5));
    }
    void drag(const Vec2& from, const Vec2& to, int button)
    {
        pointAt(from);
        app.handleButton(button, 1, 0, 0);
        pointAt(to);
        app.handleButton(button, 0, 0, 0);
    }
};

TEST_F(EditorFixture, DragOverABeamEitherWayRoundAddsNothing)
{
    const std::string before = savedBytes(world);
    drag(Vec2(6, 5), Vec2(2, 5), SDL_BUTTON_LEFT);  // beam 0 joins 0 and 3
    drag(Vec2(2, 5), Vec2(6, 5), SDL_BUTTON_LEFT);
    EXPECT_EQ(savedBytes(world), before);
    EXPECT_FALSE(app.editor.history.canUndo());

    drag(Vec2(8, 8), Vec2(2, 5), SDL_BUTTON_LEFT);  // a new pair
    EXPECT_EQ(world.beams.size(), 8u);
    app.handleKey(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(savedBytes(world), before);
}

TEST_F(EditorFixture, MiddleDragMovesAFreeJointAndUndoMovesItBack)
{
    const std::string before = savedBytes(world);
    drag(Vec2(8, 8), Vec2(8, 10), SDL_BUTTON_MIDDLE);
    EXPECT_EQ(world.nodes[5].restPos, Vec2(8, 10));
    const std::string moved = savedBytes(world);

    drag(Vec2(8, 10), Vec2(8, 20), SDL_BUTTON_MIDDLE);  // beams would be too long
    drag(Vec2(8, 0), Vec2(9, 1), SDL_BUTTON_MIDDLE);    // a support
    EXPECT_EQ(savedBytes(world), moved);

    app.handleKey(SDLK_z, KMOD_RCTRL);
    EXPECT_EQ(savedBytes(world), before);
    app.handleKey(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT);
    EXPECT_EQ(savedBytes(world), moved);
    app.handleKey(SDLK_z, KMOD_LCTRL);
    app.handleKey(SDLK_y, KMOD_LCTRL);
    EXPECT_EQ(savedBytes(world), moved);
}

// A left drag that outlives another change made while the button is held
// still adds its beam as one action of its own, and the actions before it stay
// undoable (a beam added outside the history made the next Ctrl+Z drop it all).
struct OutlivedDragCase {
    const char* name;
    std::function<void(EditorFixture&)> meanwhile;  // while the left button is held
};

void PrintTo(const OutlivedDragCase& c, std::ostream* os) { *os << c.name; }

struct OutlivedDrag : EditorFixture, ::testing::WithParamInterface<OutlivedDragCase> {};

TEST_P(OutlivedDrag, IsStillOneUndoableAction)
{
    world.nodes.resize(6);  // no free-hanging part: s prunes nothing
    world.beams.pop_back();
    const std::string start = savedBytes(world);
    drag(Vec2(8, 8), Vec2(8, 12), SDL_BUTTON_LEFT);  // an earlier action

    pointAt(Vec2(2, 5));
    app.handleButton(SDL_BUTTON_LEFT, 1, 0, 0);
    GetParam().meanwhile(*this);
    const std::string meanwhile = savedBytes(world);
    pointAt(Vec2(2, 9));
    app.handleButton(SDL_BUTTON_LEFT, 0, 0, 0);
    ASSERT_EQ(app.mode, Edit);
    EXPECT_NE(savedBytes(world), meanwhile) << "the drag adds its beam";

    app.handleKey(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(savedBytes(world), meanwhile);
    for (int i = 0; i < 3; ++i)
        app.handleKey(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(savedBytes(world), start);
}

INSTANTIATE_TEST_SUITE_P(
    EditorGestures, OutlivedDrag,
    ::testing::Values(
        OutlivedDragCase{"s_and_s_again",
                         [](EditorFixture& f) {
                             f.app.handleKey(SDLK_s, 0);
                             f.app.handleKey(SDLK_s, 0);
                         }},
        OutlivedDragCase{"right_click_on_a_beam",
                         [](EditorFixture& f) {
                             f.app.handleButton(SDL_BUTTON_RIGHT, 1, 100, 537);  // beam (6, 5)-(10, 5)
                         }},
        OutlivedDragCase{"middle_button_move",
                         [](EditorFixture& f) { f.drag(Vec2(8, 8), Vec2(8, 9), SDL_BUTTON_MIDDLE); }}),
    [](const ::testing::TestParamInfo<OutlivedDragCase>& info) { return std::string(info.param.name); });

// Random gestures and keys in any order (presses and releases of the three
// buttons unpaired, s, c, undo and redo between them): whenever no gesture is
// pending, the newest action ends where the structure is and the next redo
// starts there, so no undo ever meets a structure changed behind its back.
TEST(EditorGestures, RandomSequencesKeepTheHistoryInStepWithTheStructure)
{
    for (unsigned seed = 1; seed <= 300; ++seed) {
        World world;
        world.terrain = {Node(Vec2(0, 5)), Node(Vec2(30, 5))};
        world.nodes = {nodeOfKind(Vec2(2, 5), DeckAnchor), nodeOfKind(Vec2(14, 5), DeckAnchor),
                       nodeOfKind(Vec2(8, 0), Fixed)};
        Application app;
        app.world = &world;
        app.view.windowWidth = 800;
        app.view.windowHeight = 600;
        app.mode = Edit;
        std::srand(seed);
        std::string done;  // the sequence, for the failure message
        for (int step = 0; step < 400; ++step) {
            // A pixel near a grid point of the lower left of the view.
            const int x = (std::rand() % 20) * 25 / 2 + 6;
            const int y = 600 - (std::rand() % 14) * 25 / 2 - 6;
            const bool editing = app.mode == Edit;
            switch (std::rand() % 14) {
            case 0: case 1: app.pointAt(x, y); done += 'm'; break;
            case 2: if (editing) app.handleButton(SDL_BUTTON_LEFT, 1, x, y); done += 'L'; break;
            case 3: if (editing) app.handleButton(SDL_BUTTON_LEFT, 0, x, y); done += 'l'; break;
            case 4: if (editing) app.handleButton(SDL_BUTTON_MIDDLE, 1, x, y); done += 'M'; break;
            case 5: if (editing) app.handleButton(SDL_BUTTON_MIDDLE, 0, x, y); done += 'n'; break;
            case 6: if (editing) app.handleButton(SDL_BUTTON_RIGHT, 1, x, y); done += 'R'; break;
            case 7: app.handleKey(SDLK_s, 0); done += 's'; break;
            case 8: app.handleKey(SDLK_c, 0); done += 'c'; break;
            case 9: case 10: app.handleKey(SDLK_z, KMOD_LCTRL); done += 'z'; break;
            case 11: app.handleKey(SDLK_y, KMOD_LCTRL); done += 'y'; break;
            default: app.handleKey(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT); done += 'Z'; break;
            }
            if (app.editor.history.pending)
                continue;
            const uint64_t now = structureHash(captureStructure(world));
            if (app.editor.history.canUndo()) {
                ASSERT_EQ(app.editor.history.undoList.back().hashAfter, now) << "seed " << seed << ": " << done;
            }
            if (app.editor.history.canRedo()) {
                ASSERT_EQ(app.editor.history.redoList.back().hashBefore, now) << "seed " << seed << ": " << done;
            }
        }
    }
}

TEST_F(EditorFixture, UndoKeysDoNothingWhileSimulatingAndBringBackWhatThePruningTook)
{
    const std::string before = savedBytes(world);
    app.handleKey(SDLK_s, 0);
    ASSERT_EQ(app.mode, Simulate);
    EXPECT_EQ(world.beams.size(), 6u) << "the free-hanging part is pruned";
    const std::string pruned = savedBytes(world);
    app.handleKey(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(savedBytes(world), pruned);
    app.handleKey(SDLK_s, 0);
    ASSERT_EQ(app.mode, Edit);
    app.handleKey(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(savedBytes(world), before);
}

}  // namespace
