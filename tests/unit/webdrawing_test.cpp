// The browser's way of drawing (app/Draw.h: smooth lines as quads with an
// alpha ramp, the failure ring as quads, colour per vertex, triangle strips,
// texturing only around textured drawing, the display's state put back by
// hand) against the desktop's, both drawn with Mesa's OpenGL in one process:
// the frames of the same scenes agree within a per-channel tolerance but for
// a few pixels, and the browser's way leaves the GL state as the desktop's
// does.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Draw.h"
#include "app/HudDrawing.h"
#include "mechanics/World.h"
#include "GlTestSupport.h"
#include "tests/support/LatticeGenerator.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TrussGenerator.h"

namespace {

const int kWidth = 800;
const int kHeight = 600;

// A pixel agrees when none of its channels differs by more than this (of
// 255, about 3 %); a frame agrees when no more than kMostBeyond of its
// pixels do not. With a depth buffer, as the game's window has, the joints
// cover the beams' ends, where the quads end square and smooth lines fade:
// the beams then differ by a unit of rounding at most, and the ring by a
// few pixels where the desktop's line loop meets itself.
const int kTolerance = 8;
const long kMostBeyond = 10;

std::vector<unsigned char> readFrame()
{
    std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The frame drawn one way or the other, with or without the display.
std::vector<unsigned char> drawWay(Application& app, bool web, bool display)
{
    draw::webWay(web);
    setupProjection(app.view);
    drawFrame(app);
    if (display)
        drawHud(app);
    std::vector<unsigned char> frame = readFrame();
    if (web && glIsEnabled(GL_TEXTURE_2D))
        std::fprintf(stderr, "web way: texturing left on after the frame\n");
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        std::fprintf(stderr, "%s way: GL error 0x%x\n", web ? "web" : "desktop", unsigned(error));
    draw::webWay(false);
    return frame;
}

// Writes "name: beyond B of lit L, largest D" and a line starting "fault"
// when the frames do not agree or show too little.
void compareWays(Application& app, const std::string& name, bool display = false)
{
    const std::vector<unsigned char> desktop = drawWay(app, false, display);
    const std::vector<unsigned char> web = drawWay(app, true, display);
    long beyond = 0;
    long lit = 0;
    int largest = 0;
    for (size_t i = 0; i < desktop.size(); i += 4) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(desktop[i + c]) - int(web[i + c])));
        beyond += worst > kTolerance;
        largest = std::max(largest, worst);
        lit += desktop[i] || desktop[i + 1] || desktop[i + 2];
    }
    std::fprintf(stderr, "%s: beyond %ld of lit %ld, largest %d\n", name.c_str(), beyond, lit, largest);
    if (beyond > kMostBeyond || lit < 1000)
        std::fprintf(stderr, "fault in %s\n", name.c_str());
}

// A truss at height 20 over a valley with sloping sides.
void buildBridge(World& world, int beams)
{
    TrussSpec spec;
    spec.panels = trussPanelsForBeams(beams);
    spec.origin = Vec2(4, 20);
    buildTruss(world, spec);
    const double end = spec.origin.x + spec.panels;
    world.terrain.clear();
    for (const Vec2& p : {Vec2(0, 20), Vec2(4, 20), Vec2(9, 6), Vec2(end - 7, 3), Vec2(end, 20), Vec2(end + 4, 22)}) {
        Node t(p);
        t.kind = Fixed;
        world.terrain.push_back(t);
    }
}

void compareScenes()
{
    if (!gl_test::openContext(kWidth, kHeight, 16)) {
        std::fprintf(stderr, "fault: no context\n");
        return;
    }
    World world;
    if (!world.train.loadTrain("data/steam.trn"))
        std::fprintf(stderr, "fault: no train\n");
    Application app;
    app.world = &world;
    app.view.windowWidth = kWidth;
    app.view.windowHeight = kHeight;
    app.view.left = 0;
    uploadTextures(app.textures, *app.world);
    app.text.waitForFonts(kFontSearchDeadlineMs + 1000);
    model_test::WorkingFolder folder;  // t keeps the tested bridge in data/

    buildBridge(world, 200);
    app.mode = Edit;
    app.editor.cursor = Vec2(30, 25);
    app.editor.hoverNode = 21;
    app.editor.hoverBeam = 40;
    compareWays(app, "editing");
    app.editor.hoverNode = -1;
    app.editor.dragNode = 21;  // a drag line longer than a beam: red
    compareWays(app, "editing with a drag");
    app.editor.dragNode = -1;
    app.editor.moveNode = 25;
    compareWays(app, "editing with a move");
    app.editor.moveNode = -1;
    compareWays(app, "editing with the display", true);

    // Simulated with the train until beams break and debris and smoke fly.
    app.handleKey(SDLK_t, 0);
    for (int i = 0; i < 1400 && app.mode == TrainRun; ++i) {
        world.step(0.005);
        if (world.train.stepTrain(0.005))
            app.mode = Simulate;
    }
    world.debris.emitDebris(Vec2(20, 24), Vec2(22, 25));  // as a beam that breaks there would
    compareWays(app, "train run, " + std::to_string(world.debris.particles.size()) + " debris, " +
                         std::to_string(world.train.smoke.particles.size()) + " puffs");
    app.display.noteRun(*app.world);
    compareWays(app, "train run with the display", true);

    // The ring where the first beam broke.
    world.beams[9].broken = 1;
    world.firstFailure.beam = 9;
    world.firstFailure.time = 0.005;
    app.display.noteRun(*app.world);
    app.display.runFacts.trainSent = true;
    app.display.runFacts.failurePos = Vec2(20.3, 24.1);
    compareWays(app, "failed, with the verdict and the ring", true);
    app.mode = Simulate;
    world.nodes.back().pos.x = HUGE_VAL;
    compareWays(app, "simulation with a joint at infinity");

    // More vertices than one draw of the browser's way takes.
    app.mode = Edit;
    buildLattice(world, 20000, 64);
    app.view.bottom = 0;
    compareWays(app, "a lattice filling the view");
}

TEST(WebDrawing, TheBrowsersWayDrawsTheDesktopsFramesWithinTolerance)
{
    const model_test::ChildResult child = model_test::runInChild([] {
        setenv("VARTOK_SEED", "1", 1);
        compareScenes();
    });
    ASSERT_TRUE(child.exited) << child.errors;
    EXPECT_EQ(child.status, 0) << child.errors;
    EXPECT_EQ(child.errors.find("fault"), std::string::npos) << child.errors;
    EXPECT_EQ(child.errors.find(" way: "), std::string::npos) << child.errors;
    std::fputs(child.errors.c_str(), stdout);
}

}  // namespace
