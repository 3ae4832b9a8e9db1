// The editor's gestures and undo keys, driven headless through the
// Application: every drag, move and key is one undoable action.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "EditedTruss.h"
#include "app/Application.h"
#include "mechanics/EditHistory.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"

namespace {

using edited_truss::buildTruss;
using edited_truss::nodeOfKind;
using edited_truss::savedBytes;

// The editor's gestures, driven headless through the Application.
struct EditorFixture : ::testing::Test {
    World world;
    Application app;
    model_test::LinkedDataFolder folder;  // s keeps the tested bridge in data/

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
