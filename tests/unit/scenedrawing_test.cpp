// The scene as the game draws it (culled, in vertex arrays) against the scene
// sent vertex by vertex in immediate mode, pixel for pixel, in a real OpenGL
// context without a screen (Mesa's EGL): both families, bridges of several
// sizes, views scrolled across them, highlights, beams that cross the whole
// view and beams just outside its edges.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Application.h"
#include "mechanics/World.h"
#include "GlTestSupport.h"
#include "tests/support/ImmediateSceneDrawing.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TrussGenerator.h"

namespace {

const int kWidth = 800;
const int kHeight = 600;

// A generated truss on flat ground at height 20, plus beams that test the
// culling: one crossing the whole view around x0 with both ends outside it,
// and, just outside the view's left and top edges, a vertical and a
// horizontal beam whose smoothed edges still reach into it and a joint whose
// square just reaches in.
void buildBridge(World& world, int beams)
{
    TrussSpec spec;
    spec.panels = trussPanelsForBeams(beams);
    spec.origin = Vec2(4, 20);
    buildTruss(world, spec);
    world.terrain.clear();
    for (double x : {0.0, spec.origin.x, spec.origin.x + spec.panels + 4.0}) {
        Node t(Vec2(x, 20));
        t.kind = Fixed;
        world.terrain.push_back(t);
    }
}

// Both positions of the new joints are set, and the beams' lengths, with a
// strain of 1 % on each, so that the same beams serve both families.
void addEdgeBeams(World& world, double viewLeft)
{
    const auto beam = [&world](Vec2 a, Vec2 b) {
        for (Vec2 p : {a, b}) {
            Node n(p);
            n.pos = p;
            world.nodes.push_back(n);
        }
        const int n = static_cast<int>(world.nodes.size());
        Beam beam(n - 2, n - 1);
        beam.length = length(b - a);
        beam.restLength = beam.length / 1.01;
        world.beams.push_back(beam);
    };
    beam(Vec2(viewLeft - 5, 40), Vec2(viewLeft + 70, 5));         // across the view
    beam(Vec2(viewLeft - 0.05, 30), Vec2(viewLeft - 0.05, 36));   // left edge
    beam(Vec2(viewLeft + 20, 48.05), Vec2(viewLeft + 26, 48.05)); // top edge
    beam(Vec2(viewLeft - 0.15, 10), Vec2(viewLeft - 3, 10));      // joint square reaching in
}

// What the player sees: the pixels, not the GL state the drawing leaves.
struct Frame {
    std::vector<unsigned char> pixels;
};

Frame capture()
{
    Frame f;
    f.pixels.resize(size_t(kWidth) * kHeight * 4);
    glFinish();
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, f.pixels.data());
    return f;
}

// Draws the frame both ways and writes one line per case: "same <name> <lit>"
// with the number of pixels that are not black, or "differ ..." with the
// first pixel that differs.
void compareFrames(Application& app, const std::string& name)
{
    setupProjection(app.view);
    glColor3f(0.5f, 0.25f, 0.75f);
    drawFrame(app);
    const Frame batched = capture();
    glColor3f(0.5f, 0.25f, 0.75f);
    immediate_scene::drawFrame(app);
    const Frame immediate = capture();
    long differing = 0;
    long lit = 0;
    size_t first = 0;
    for (size_t i = 0; i < batched.pixels.size(); i += 4) {
        bool same = true;
        for (size_t c = 0; c < 3; ++c)
            same = same && batched.pixels[i + c] == immediate.pixels[i + c];
        if (!same && differing++ == 0)
            first = i / 4;
        if (immediate.pixels[i] || immediate.pixels[i + 1] || immediate.pixels[i + 2])
            ++lit;
    }
    if (differing)
        std::fprintf(stderr, "differ %s: %ld pixels, first at x %zu y %zu\n", name.c_str(), differing,
                     first % kWidth, first / kWidth);
    else
        std::fprintf(stderr, "same %s %ld\n", name.c_str(), lit);
}

void compareAll()
{
    if (!gl_test::openContext(kWidth, kHeight)) {
        std::fprintf(stderr, "no context\n");
        return;
    }
    for (int beams : {50, 500, 2000}) {
        const int panels = trussPanelsForBeams(beams);
        const double lefts[] = {-10, 0, std::floor(panels / 2.0), double(panels - 40)};

        World world;
        if (!world.train.loadTrain("data/steam.trn"))
            std::fprintf(stderr, "no train\n");
        Application app;
        app.world = &world;
        app.view.windowWidth = kWidth;
        app.view.windowHeight = kHeight;
        uploadTextures(app.textures, *app.world);
        model_test::WorkingFolder folder;  // t keeps the tested bridge in data/

        for (double left : lefts) {
            const std::string at = std::to_string(beams) + " beams at " + std::to_string(int(left));
            buildBridge(world, beams);
            addEdgeBeams(world, left);
            app.view.left = left;
            app.mode = Edit;
            app.editor.cursor = Vec2(left + 30, 25);
            app.editor.hoverNode = 2 * static_cast<int>(left > 4 ? left - 3 : 1) + 1;
            app.editor.hoverBeam = 4 * static_cast<int>(left > 4 ? left - 2 : 2);
            app.editor.dragNode = -1;
            app.editor.moveNode = -1;
            compareFrames(app, "editing, " + at);
            app.editor.dragNode = app.editor.hoverNode;  // a drag line longer than a beam: red
            app.editor.hoverNode = -1;
            compareFrames(app, "editing with a drag, " + at);
            app.editor.dragNode = -1;
            app.editor.moveNode = 2 * static_cast<int>(left > 4 ? left - 1 : 3) + 1;
            compareFrames(app, "editing with a move, " + at);
            app.editor.moveNode = -1;

            // Simulated with the train until beams break and debris and smoke fly.
            buildBridge(world, beams);
            app.handleKey(SDLK_t, 0);
            for (int i = 0; i < 400 && app.mode == TrainRun; ++i) {
                world.step(0.005);
                if (world.train.stepTrain(0.005))
                    app.mode = Simulate;
            }
            addEdgeBeams(world, left);
            compareFrames(app, (app.mode == TrainRun ? "train run, " : "simulation, ") + at + ", " + std::to_string(world.debris.particles.size()) + " debris, " + std::to_string(world.train.smoke.particles.size()) + " puffs");
            app.mode = Simulate;
            compareFrames(app, "simulation without the train, " + at);
            // A joint thrown to infinity goes to OpenGL as before.
            world.nodes.back().pos.x = HUGE_VAL;
            compareFrames(app, "simulation with a joint at infinity, " + at);
        }
    }
}

// A big bridge is culled in slices on several threads; the frames are still
// those of immediate mode, at its start, across a slice's edge and at its end.
void compareBig()
{
    if (!gl_test::openContext(kWidth, kHeight)) {
        std::fprintf(stderr, "no context\n");
        return;
    }
    const int beams = 100000;
    const int panels = trussPanelsForBeams(beams);
    World world;
    world.stepThreads = 4;
    Application app;
    app.world = &world;
    app.view.windowWidth = kWidth;
    app.view.windowHeight = kHeight;
    uploadTextures(app.textures, *app.world);
    model_test::WorkingFolder folder;
    buildBridge(world, beams);
    app.handleKey(SDLK_s, 0);
    for (int i = 0; i < 40; ++i)
        world.step(0.005);
    // The joint of the 32,768th beam's first end, a slice's edge of the beams.
    const double edge = std::floor(world.nodes[world.beams[32768].a].pos.x) - 30.0;
    for (double left : {-10.0, edge, double(panels - 40)}) {
        const std::string at = std::to_string(beams) + " beams at " + std::to_string(int(left));
        app.view.left = left;
        app.mode = Simulate;
        compareFrames(app, "threaded simulation, " + at);
        world.beams[32768].broken = 1;  // a broken beam at a slice's start
        compareFrames(app, "threaded simulation with a broken beam, " + at);
        world.beams[32768].broken = 0;
    }
}

TEST(SceneDrawing, CulledOnThreadsTheyGiveTheSamePixelsAsImmediateMode)
{
    const model_test::ChildResult child = model_test::runInChild([] {
        setenv("VARTOK_SEED", "1", 1);
        compareBig();
    });
    ASSERT_TRUE(child.exited) << child.errors;
    EXPECT_EQ(child.status, 0) << child.errors;
    EXPECT_EQ(child.errors.find("differ"), std::string::npos) << child.errors;
    EXPECT_EQ(child.errors.find("no "), std::string::npos) << child.errors;
    size_t cases = 0;
    for (size_t at = child.errors.find("same "); at != std::string::npos;
         at = child.errors.find("same ", at + 1))
        ++cases;
    EXPECT_EQ(cases, 6u) << child.errors;
}

TEST(SceneDrawing, CulledBatchesGiveTheSamePixelsAsImmediateMode)
{
    // The same debris and smoke every time: t seeds each run from the clock.
    const model_test::ChildResult child = model_test::runInChild([] {
        setenv("VARTOK_SEED", "1", 1);
        compareAll();
    });
    ASSERT_TRUE(child.exited) << child.errors;
    EXPECT_EQ(child.status, 0) << child.errors;
    EXPECT_EQ(child.errors.find("differ"), std::string::npos) << child.errors;
    EXPECT_EQ(child.errors.find("no "), std::string::npos) << child.errors;
    size_t cases = 0;
    for (size_t at = child.errors.find("same "); at != std::string::npos;
         at = child.errors.find("same ", at + 1))
        ++cases;
    EXPECT_EQ(cases, 3u * 4u * 6u) << child.errors;
}

}  // namespace
