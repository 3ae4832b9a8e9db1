// Undo and redo of the editor's changes: every kind of action restores the
// exact lists (and so the saved bytes), the history's order and limits, and
// moving a joint. The gestures that make them: editor_gestures_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "EditedTruss.h"
#include "mechanics/EditHistory.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"

namespace {

using edited_truss::buildTruss;
using edited_truss::nodeOfKind;
using edited_truss::savedBytes;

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

}  // namespace
