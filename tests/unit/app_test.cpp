// The headless parts of the shell: the time step, the view mapping and grid,
// the strain colours, and the mode machine driven by key presses.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "GlTestSupport.h"
#include "app/Application.h"
#include "app/SceneDrawing.h"
#include "files/BridgeFile.h"
#include "files/DataFiles.h"
#include "mechanics/Limits.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"

namespace {

// The real loop in an OpenGL window without a screen, where a pass of the
// default bridge takes well under a millisecond: the passes make 5 ms steps
// as the clock owes them, so the simulated time never runs ahead of the clock
// and no pass leaves a whole step owed.
TEST(Pass, SimulatedTimeKeepsToTheClockInFiveMillisecondSteps)
{
    const model_test::ChildResult child = model_test::runInChild([] {
        if (!gl_test::openWindowVideo())
            _exit(3);
        if (!std::freopen("/dev/null", "w", stdout))
            _exit(2);
        World* world = new World;
        Application app;
        app.world = world;
        app.startup(800, 600, 0, nullptr, nullptr);
        model_test::WorkingFolder folder;  // s keeps the tested bridge in data/
        app.handleKey(SDLK_s, 0);
        const uint32_t start = app.previousTicks;
        uint32_t simulatedMs = 0;
        int passes = 0;
        while (SDL_GetTicks() - start < 300) {
            app.pass();
            ++passes;
            simulatedMs += static_cast<uint32_t>(app.lastSteps) * kStepMs;
            const uint32_t realMs = app.previousTicks - start;
            if (simulatedMs > realMs)
                std::fprintf(stderr, "simulated time ran ahead\n");
            if (app.watch.owedQuarterMs >= kStepQuarterMs)
                std::fprintf(stderr, "pass %d left a step owed\n", passes);
            if (app.world->stepsMade != static_cast<int64_t>(simulatedMs / kStepMs))
                std::fprintf(stderr, "steps of another length\n");
        }
        std::fprintf(stderr, "passes %d simulated %u\n", passes, simulatedMs);
        SDL_Quit();
    });
    ASSERT_TRUE(child.exited) << child.errors;
    ASSERT_EQ(child.status, 0) << child.errors;
    EXPECT_EQ(child.errors.find("step owed"), std::string::npos) << child.errors;
    EXPECT_EQ(child.errors.find("ran ahead"), std::string::npos) << child.errors;
    EXPECT_EQ(child.errors.find("another length"), std::string::npos) << child.errors;
    EXPECT_NE(child.errors.find("passes "), std::string::npos) << child.errors;
}

#if SDL_VERSIONNUM(SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_PATCHLEVEL) >= SDL_VERSIONNUM(1, 2, 50)
// With the SDL 1.2 layer over SDL 2, the interval the start-up asks for reaches
// the driver and reads back: on unless the player's environment set the layer's
// own switch, which then decides (here: off). The classic SDL 1.2 reads it only
// through GLX swap-control extensions, which Mesa's GLX on Xvfb lacks; what the
// game asks for is checked with either library in the window tests.
TEST(Startup, SwapIntervalReadsBackAsAskedUnlessTheEnvironmentSaysOtherwise)
{
    const struct { const char* setting; int swapControl; } cases[] = {{nullptr, 1}, {"0", 0}};
    for (const auto& c : cases) {
        const model_test::ChildResult child = model_test::runInChild([&c] {
            if (!gl_test::openWindowVideo())
                _exit(3);
            if (c.setting)
                setenv("SDL12COMPAT_SYNC_TO_VBLANK", c.setting, 1);
            else
                unsetenv("SDL12COMPAT_SYNC_TO_VBLANK");
            if (!std::freopen("/dev/null", "w", stdout))
                _exit(2);
            World* world = new World;
            Application app;
            app.world = world;
            app.startup(800, 600, 0, nullptr, nullptr);
            int value = -1;
            if (SDL_GL_GetAttribute(SDL_GL_SWAP_CONTROL, &value) != 0)
                std::fprintf(stderr, "no swap control to read: %s\n", SDL_GetError());
            else
                std::fprintf(stderr, "swap control %d\n", value);
            SDL_Quit();
        });
        ASSERT_EQ(child.status, 0) << child.errors;
        EXPECT_NE(child.errors.find("swap control " + std::to_string(c.swapControl) + "\n"),
                  std::string::npos)
            << (c.setting ? c.setting : "unset") << ": " << child.errors;
    }
}
#endif

struct AppFixture : ::testing::Test {
    World world;
    Application app;
    model_test::LinkedDataFolder runFolder;  // s and t keep the tested bridge in data/

    void SetUp() override
    {
        app.world = &world;
        app.view.windowWidth = 800;
        app.view.windowHeight = 600;
    }

    // Two deck anchors 12 units apart joined by a roadway of three beams, and
    // a one-car train.
    void buildRoadway() { buildRoadway(world); }
    static void buildRoadway(World& world) { model_test::buildRoadway(world); }
};

TEST_F(AppFixture, ScreenToWorldMapsTheWindowOntoTheView)
{
    const struct { double left; int x, y; double wx, wy; } cases[] = {
        {0, 0, 0, 0, 48},
        {0, 800, 600, 64, 0},
        {0, 400, 300, 32, 24},
        {5, 800, 600, 69, 0},
        {-3, 25, 575, -1, 2},
    };
    for (const auto& c : cases) {
        app.view.left = c.left;
        const Vec2 p = app.view.screenToWorld(c.x, c.y);
        EXPECT_EQ(p.x, c.wx);
        EXPECT_EQ(p.y, c.wy);
    }
}

TEST_F(AppFixture, EdgeScrollMovesTheViewOnlyFromTheEdgeBands)
{
    // The bands are the 10 pixels at each side: 0..9 and 791..799 of 800.
    const struct { int x; double left; } cases[] = {
        {0, -1}, {9, -1}, {10, 0}, {400, 0}, {790, 0}, {791, 1}, {799, 1},
    };
    app.view.scrollMin = -5;
    app.view.scrollMax = 5;
    for (const auto& c : cases) {
        app.mode = Edit;
        app.view.left = 0;
        app.view.lastScrollTicks = 0;
        app.edgeScroll(c.x, 300, 1000);
        EXPECT_EQ(app.view.left, c.left) << "x " << c.x;
        // A step tracks the pointer in the moved view: the cursor is the grid
        // point under it.
        if (c.left != 0) {
            EXPECT_EQ(app.editor.cursor.x, snapToGrid(app.view.screenToWorld(c.x, 300)).x)
                << "x " << c.x;
        }
    }

    // At most one step per 50 ms, never past the limits, and none before the
    // first pointer motion.
    app.mode = Edit;
    app.view.left = 0;
    app.view.lastScrollTicks = 1000;
    app.edgeScroll(0, 300, 1050);
    EXPECT_EQ(app.view.left, 0);
    app.edgeScroll(0, 300, 1051);
    EXPECT_EQ(app.view.left, -1);
    EXPECT_EQ(app.view.lastScrollTicks, 1051u);
    app.view.left = -5;
    app.edgeScroll(0, 300, 2000);
    EXPECT_EQ(app.view.left, -5);
    app.view.left = 5;
    app.edgeScroll(799, 300, 3000);
    EXPECT_EQ(app.view.left, 5);
    app.mode = Idle;
    app.view.left = 0;
    app.edgeScroll(0, 300, 4000);
    EXPECT_EQ(app.view.left, 0);
}

TEST(SnapToGrid, RoundsHalvesUpwards)
{
    const struct { double in, out; } cases[] = {
        {2.5, 3}, {-0.5, 0}, {-1.5, -1}, {2.49, 2}, {-2.51, -3}, {7, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(snapToGrid(Vec2(c.in, 0)).x, c.out) << c.in;
        EXPECT_EQ(snapToGrid(Vec2(0, c.in)).y, c.out) << c.in;
    }
}

TEST(HsvColour, SixSectorsAndStrainColours)
{
    const struct { double hue; float r, g, b; } cases[] = {
        {0, 0.8f, 0, 0}, {60, 0.8f, 0.8f, 0}, {120, 0, 0.8f, 0}, {180, 0, 0.8f, 0.8f},
        {240, 0, 0, 0.8f}, {300, 0.8f, 0, 0.8f}, {360, 0.8f, 0, 0}, {30, 0.8f, 0.4f, 0},
    };
    for (const auto& c : cases) {
        float rgb[3];
        hsvToRgb(c.hue, 1.0f, 0.8f, rgb);
        EXPECT_FLOAT_EQ(rgb[0], c.r) << c.hue;
        EXPECT_FLOAT_EQ(rgb[1], c.g) << c.hue;
        EXPECT_FLOAT_EQ(rgb[2], c.b) << c.hue;
    }
    // At rest green, stretched by 1.9 % yellow, compressed by 2.5 % cyan.
    EXPECT_EQ(strainHue(0.0), 120.0f);
    EXPECT_NEAR(strainHue(0.019), 60.0f, 1e-4);
    EXPECT_NEAR(strainHue(-0.025), 180.0f, 1e-4);
    EXPECT_NEAR(strainHue(kFailureStrainTension), 0.0f, 1e-4);
    EXPECT_NEAR(strainHue(kFailureStrainCompression), 240.0f, 1e-4);
}

TEST(HsvColour, AnyHueGivesAColourInsideTheSectors)
{
    const double hues[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, -1.0, 720.5, 359.99999999, -1e300, 1e300};
    for (double hue : hues) {
        float rgb[3] = {-1, -1, -1};
        hsvToRgb(hue, 1.0f, 0.8f, rgb);
        for (float c : rgb) {
            EXPECT_GE(c, 0.0f) << hue;
            EXPECT_LE(c, 0.8f) << hue;
        }
    }
}

TEST_F(AppFixture, EscapeQuitsInEveryMode)
{
    for (Mode m : {Idle, Edit, Simulate, TrainRun}) {
        app.mode = m;
        EXPECT_EQ(app.handleKey(SDLK_ESCAPE, 0), 1);
        EXPECT_EQ(app.mode, m);
    }
}

TEST_F(AppFixture, SStartsAndStopsTheSimulation)
{
    buildRoadway();
    for (Mode start : {Idle, Edit}) {
        app.mode = start;
        app.handleKey(SDLK_s, 0);
        EXPECT_EQ(app.mode, Simulate);
    }
    world.debris.particles.push_back(Particle());
    world.train.smoke.particles.push_back(Particle());
    app.handleKey(SDLK_s, 0);
    EXPECT_EQ(app.mode, Edit);
    EXPECT_TRUE(world.debris.particles.empty());
    EXPECT_TRUE(world.train.smoke.particles.empty());
}

TEST_F(AppFixture, TPlacesTheTrainAndStopsIt)
{
    buildRoadway();
    app.mode = Idle;
    app.handleKey(SDLK_t, 0);
    EXPECT_EQ(app.mode, TrainRun);
    EXPECT_EQ(world.train.nodes.size(), 2u);

    world.train.smoke.particles.push_back(Particle());
    app.handleKey(SDLK_t, 0);
    EXPECT_EQ(app.mode, Simulate);
    EXPECT_TRUE(world.deckPath.empty());
    EXPECT_TRUE(world.train.smoke.particles.empty());

    app.handleKey(SDLK_t, 0);  // from Simulate: a new train
    EXPECT_EQ(app.mode, TrainRun);
    app.handleKey(SDLK_s, 0);  // s during the run stops the train too
    EXPECT_EQ(app.mode, Simulate);
}

TEST_F(AppFixture, TWithoutRoadwayStartsNothing)
{
    world.nodes = {Node(Vec2(0, 0))};
    world.nodes[0].kind = Fixed;
    app.mode = Edit;
    app.handleKey(SDLK_t, 0);
    EXPECT_EQ(app.mode, Edit);
    app.mode = Simulate;  // from a running simulation t still finds no roadway
    app.handleKey(SDLK_t, 0);
    EXPECT_EQ(app.mode, Simulate);
}

// The train leaves the bridge in the middle of a pass's steps: the pass ends
// in Simulate, and its remaining steps move the structure alone, exactly as
// step and stepTrain by hand up to the finish and then step alone would.
TEST_F(AppFixture, StepsAfterTheTrainFinishedArePlainSteps)
{
    World byHand;
    Application handApp;
    handApp.world = &byHand;
    for (Application* a : {&app, &handApp}) {
        buildRoadway(*a->world);
        a->mode = Edit;
        a->handleKey(SDLK_t, 0);
        ASSERT_EQ(a->mode, TrainRun);
    }
    const int perPass = 8;  // a pass of 40 ms or more

    srand(11);
    int passes = 0;
    while (app.mode == TrainRun && passes < 100000) {
        app.stepSimulation(perPass);
        ++passes;
    }
    ASSERT_EQ(app.mode, Simulate);

    srand(11);
    const int steps = passes * perPass;
    int finish = -1;
    for (int i = 0; i < steps; ++i) {
        byHand.step(kStepSeconds);
        if (finish < 0 && byHand.train.stepTrain(kStepSeconds))
            finish = i;
    }
    ASSERT_GE(finish, steps - perPass);
    ASSERT_LT(finish, steps - 1) << "the train finished on a pass's last step: no case to test";

    ASSERT_EQ(world.nodes.size(), byHand.nodes.size());
    for (size_t i = 0; i < world.nodes.size(); ++i) {
        EXPECT_EQ(world.nodes[i].pos.x, byHand.nodes[i].pos.x) << i;
        EXPECT_EQ(world.nodes[i].pos.y, byHand.nodes[i].pos.y) << i;
        EXPECT_EQ(world.nodes[i].vel.x, byHand.nodes[i].vel.x) << i;
        EXPECT_EQ(world.nodes[i].vel.y, byHand.nodes[i].vel.y) << i;
    }

    // The editing modes step nothing.
    app.mode = Edit;
    const Vec2 at = world.nodes[1].pos;
    app.stepSimulation(perPass);
    EXPECT_EQ(world.nodes[1].pos.x, at.x);
    EXPECT_EQ(world.nodes[1].pos.y, at.y);
}

TEST_F(AppFixture, CClearsInEveryModeAndResetsStaleIndices)
{
    buildRoadway();
    for (Mode m : {Idle, Edit, Simulate, TrainRun}) {
        buildRoadway();
        app.mode = m;
        app.editor.hoverNode = 2;
        app.editor.hoverBeam = 2;
        app.editor.dragNode = 1;
        app.handleKey(SDLK_c, 0);
        EXPECT_EQ(app.mode, m);
        EXPECT_EQ(world.nodes.size(), 2u);
        EXPECT_TRUE(world.beams.empty());
        EXPECT_EQ(app.editor.hoverNode, -1);
        EXPECT_EQ(app.editor.hoverBeam, -1);
        EXPECT_EQ(app.editor.dragNode, -1);
    }
}

// Runs the slot keys in a temporary working directory with a data/ folder.
struct SlotFixture : AppFixture {
    model_test::WorkingFolder folder;

    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(folder.entered);
    }
};

TEST_F(SlotFixture, CtrlDigitSavesAndDigitLoadsInEveryMode)
{
    const unsigned ctrl[] = {0x40, 0x80, 0x40 | 0x80 | 0x1};
    for (int slot = 0; slot < 3; ++slot) {
        buildRoadway();
        app.mode = Edit;
        app.handleKey(SDLK_1 + slot, ctrl[slot]);
        EXPECT_EQ(model_test::readFile(kSaveSlots[slot]), formatBridge(world)) << slot;
    }
    // Shift alone is no Control: 4 with Shift loads slot 4, which is missing.
    app.handleKey(SDLK_4, 0x1);
    EXPECT_EQ(world.nodes.size(), 4u);
    EXPECT_NE(access(kSaveSlots[3], F_OK), 0);

    for (Mode m : {Idle, Edit, Simulate, TrainRun}) {
        buildRoadway();
        app.mode = m;
        if (m == TrainRun) {
            ASSERT_EQ(world.train.startTrain(world), 1);
        }
        world.nodes.push_back(Node(Vec2(1, 1)));
        app.editor.hoverNode = 4;
        app.handleKey(SDLK_1, 0);
        EXPECT_EQ(world.nodes.size(), 4u) << m;
        EXPECT_EQ(app.editor.hoverNode, -1);
        // A running train is stopped before its roadway is replaced; the
        // simulation goes on with the loaded bridge.
        EXPECT_EQ(app.mode, m == TrainRun ? Simulate : m);
    }
}

}  // namespace
