// The heads-up display over a real OpenGL frame: it draws text, leaves every
// piece of GL state as the scene left it (drawn the desktop's way and the
// browser's), and the next frame without it is the plain frame pixel for
// pixel.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Draw.h"
#include "app/HudDrawing.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TrussGenerator.h"
#include "GlTestSupport.h"

namespace {

const int kWidth = 800;
const int kHeight = 600;

std::vector<unsigned char> readFrame()
{
    std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The GL state a frame ends with, as numbers, named for the report.
std::vector<std::pair<std::string, double>> glState()
{
    std::vector<std::pair<std::string, double>> s;
    auto integer = [&](const char* name, GLenum e) {
        GLint v = 0;
        glGetIntegerv(e, &v);
        s.push_back({name, static_cast<double>(v)});
    };
    auto floats = [&](const char* name, GLenum e, int n) {
        GLfloat v[16] = {};
        glGetFloatv(e, v);
        for (int i = 0; i < n; ++i)
            s.push_back({std::string(name) + "[" + std::to_string(i) + "]", v[i]});
    };
    auto enabled = [&](const char* name, GLenum e) { s.push_back({name, glIsEnabled(e) ? 1.0 : 0.0}); };
    integer("matrix mode", GL_MATRIX_MODE);
    floats("projection", GL_PROJECTION_MATRIX, 16);
    floats("modelview", GL_MODELVIEW_MATRIX, 16);
    floats("line width", GL_LINE_WIDTH, 1);
    floats("colour", GL_CURRENT_COLOR, 4);
    integer("texture bound", GL_TEXTURE_BINDING_2D);
    integer("blend source", GL_BLEND_SRC);
    integer("blend destination", GL_BLEND_DST);
    integer("depth function", GL_DEPTH_FUNC);
    integer("shade model", GL_SHADE_MODEL);
    integer("unpack alignment", GL_UNPACK_ALIGNMENT);
    integer("viewport width", GL_VIEWPORT);
    enabled("line smoothing", GL_LINE_SMOOTH);
    enabled("blending", GL_BLEND);
    enabled("depth test", GL_DEPTH_TEST);
    enabled("texturing", GL_TEXTURE_2D);
    enabled("alpha test", GL_ALPHA_TEST);
    return s;
}

// An editor-sized application on world with the display's text ready; false,
// with a line on standard error, without a usable font.
bool startDisplay(Application& app, World& world)
{
    app.world = &world;
    app.view.windowWidth = kWidth;
    app.view.windowHeight = kHeight;
    app.text.waitForFonts(kFontSearchDeadlineMs + 1000);
    if (!app.text.usable)
        std::fprintf(stderr, "no font\n");
    return app.text.usable;
}

// One case: the frame, the frame with the display, the frame again. Writes
// a line per fault.
void checkWay(Application& app, const std::string& way)
{
    const char* name = way.c_str();
    setupProjection(app.view);
    drawFrame(app);
    const std::vector<unsigned char> plain = readFrame();
    const auto before = glState();
    drawHud(app);
    const auto after = glState();
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i].second != after[i].second)
            std::fprintf(stderr, "%s: %s was %g, is %g after the display\n", name, before[i].first.c_str(),
                         before[i].second, after[i].second);
    }
    const std::vector<unsigned char> shown = readFrame();
    long changed = 0;
    for (size_t i = 0; i < plain.size(); ++i)
        changed += plain[i] != shown[i];
    if (changed < 500)
        std::fprintf(stderr, "%s: the display changed only %ld bytes\n", name, changed);
    drawFrame(app);
    if (readFrame() != plain)
        std::fprintf(stderr, "%s: the next frame without the display differs from the plain one\n", name);
}

// The case drawn the desktop's way and the browser's (which saves and
// restores the state by hand, without glPushAttrib).
void checkCase(Application& app, const char* name)
{
    checkWay(app, name);
    draw::webWay(true);
    checkWay(app, std::string(name) + ", the browser's way");
    draw::webWay(false);
}

void drawCases()
{
    if (!gl_test::openContext(kWidth, kHeight)) {
        std::fprintf(stderr, "no context\n");
        return;
    }
    World world;
    Node left(Vec2(16, 20));
    left.kind = DeckAnchor;
    Node right(Vec2(28, 20));
    right.kind = DeckAnchor;
    world.nodes = {left, Node(Vec2(20, 20)), Node(Vec2(24, 20)), right};
    world.beams = {Beam(0, 1), Beam(1, 2), Beam(2, 3)};
    for (double x : {0.0, 16.0, 28.0, 64.0})
        world.terrain.push_back(Node(Vec2(x, x > 10 && x < 30 ? 0.0 : 20.0)));
    Application app;
    if (!startDisplay(app, world))
        return;
    app.mode = Edit;
    app.notify("Saved to slot 1");
    checkCase(app, "editing with a notice");

    model_test::WorkingFolder folder;  // s keeps the tested bridge in data/

    app.handleKey(SDLK_s, 0);
    app.stepSimulation(1);
    app.display.noteRun(*app.world);
    app.watch.paused = true;
    checkCase(app, "simulation, paused");

    world.beams[1].broken = 1;
    world.firstFailure.beam = 1;
    world.firstFailure.time = 0.005;
    app.display.noteRun(*app.world);
    app.display.runFacts.trainSent = true;
    checkCase(app, "failed, with the verdict and the ring");
}

// The frame with the display drawn with its panels backed (each column
// line's or the verdict's backing and texts in one blend) and layered (the
// backing, then the texts): where
// the backed way differs from the layered one, by one unit of a channel at
// most, the display changed the plain frame; everywhere else the two are
// identical. Writes a line per fault.
void compareBacked(Application& app, const std::string& name, size_t leastBacked)
{
    setupProjection(app.view);
    drawFrame(app);
    const std::vector<unsigned char> plain = readFrame();
    hudBackedPanels(false);
    drawHud(app);
    const std::vector<unsigned char> layered = readFrame();
    const size_t layeredBacked = hudBackedPanelsDrawn();
    hudBackedPanels(true);
    drawFrame(app);
    drawHud(app);
    const std::vector<unsigned char> backed = readFrame();
    const size_t drawnBacked = hudBackedPanelsDrawn();
    long differing = 0, outside = 0, changed = 0;
    int largest = 0;
    for (size_t i = 0; i < plain.size(); i += 4) {
        int worst = 0;
        bool shown = false;
        for (size_t c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(int(layered[i + c]) - int(backed[i + c])));
            shown = shown || layered[i + c] != plain[i + c];
        }
        changed += shown;
        differing += worst > 0;
        outside += worst > 0 && !shown;
        largest = std::max(largest, worst);
    }
    if (layeredBacked != 0 || drawnBacked < leastBacked)
        std::fprintf(stderr, "%s: %zu lines backed (at least %zu wanted), %zu when layered\n", name.c_str(),
                     drawnBacked, leastBacked, layeredBacked);
    if (largest > 1 || outside > 0 || changed < 500)
        std::fprintf(stderr, "%s: %ld pixels differ by up to %d, %ld where the display changed nothing (%ld changed)\n",
                     name.c_str(), differing, largest, outside, changed);
}

void drawBackedCases()
{
    if (!gl_test::openContext(kWidth, kHeight, 16)) {
        std::fprintf(stderr, "no context\n");
        return;
    }
    World world;
    TrussSpec spec;
    spec.panels = 24;
    spec.origin = Vec2(4, 20);
    buildTruss(world, spec);
    for (double x : {0.0, 4.0, 9.0, 24.0, 28.0, 40.0, 64.0}) {
        Node t(Vec2(x, x > 6 && x < 26 ? 4.0 : 20.0));
        t.kind = Fixed;
        world.terrain.push_back(t);
    }
    Application app;
    if (!startDisplay(app, world))
        return;
    app.view.left = 0;
    uploadTextures(app.textures, *app.world);
    model_test::WorkingFolder folder;  // s and t keep the tested bridge in data/
    app.mode = Edit;
    compareBacked(app, "editing", 8);
    app.notify("Saved to slot 1");
    compareBacked(app, "editing with a notice", 8);
    app.handleKey(SDLK_s, 0);
    for (int i = 0; i < 40; ++i)
        app.stepSimulation(1);
    app.display.noteRun(*app.world);
    compareBacked(app, "simulation", 4);
    app.watch.paused = true;
    compareBacked(app, "simulation, paused", 4);
    world.beams[3].broken = 1;
    world.firstFailure.beam = 3;
    world.firstFailure.time = 0.2;
    app.display.noteRun(*app.world);
    app.display.runFacts.trainSent = true;
    compareBacked(app, "failed, with the verdict", 8);  // its lines and the verdict
}

TEST(HudDrawing, APanelBackedInOneBlendLooksAsItsLayers)
{
    const model_test::ChildResult child = model_test::runInChild(drawBackedCases);
    ASSERT_TRUE(child.exited) << child.errors;
    EXPECT_EQ(child.errors, "");
}

// Pixels the display changed in window rows y0 to y1, columns x0 to x1.
long displayPixels(Application& app, int x0, int y0, int x1, int y1)
{
    setupProjection(app.view);
    drawFrame(app);
    const std::vector<unsigned char> plain = readFrame();
    drawHud(app);
    const std::vector<unsigned char> shown = readFrame();
    long changed = 0;
    for (int y = y0; y < y1; ++y) {
        const size_t row = static_cast<size_t>(kHeight - 1 - y) * kWidth;  // GL rows count from the bottom
        for (int x = x0; x < x1; ++x) {
            const size_t at = (row + x) * 4;
            changed += plain[at] != shown[at] || plain[at + 1] != shown[at + 1] || plain[at + 2] != shown[at + 2];
        }
    }
    return changed;
}

// A roadway of three beams over a valley whose middle beam broke in the
// train's run, paused: the display shows the verdict of a failure.
bool showFailedRun(Application& app, World& world)
{
    Node left(Vec2(16, 20));
    left.kind = DeckAnchor;
    Node right(Vec2(28, 20));
    right.kind = DeckAnchor;
    world.nodes = {left, Node(Vec2(20, 20)), Node(Vec2(24, 20)), right};
    world.beams = {Beam(0, 1), Beam(1, 2), Beam(2, 3)};
    for (double x : {0.0, 16.0, 28.0, 64.0})
        world.terrain.push_back(Node(Vec2(x, x > 10 && x < 30 ? 0.0 : 20.0)));
    if (!startDisplay(app, world))
        return false;
    app.mode = Edit;
    app.handleKey(SDLK_s, 0);
    app.stepSimulation(1);
    world.beams[1].broken = 1;
    world.firstFailure.beam = 1;
    world.firstFailure.time = 0.005;
    app.display.noteRun(*app.world);
    app.display.runFacts.trainSent = true;
    app.watch.paused = true;
    return true;
}

// The verdict goes where it covers the fewest joints as drawn: near the top,
// or near the bottom when a single joint lies inside the top place's panel,
// however near its edge, and back at the top when that joint lies just
// outside (its title lies in the window's rows 122 to 146 at the top place,
// 460 to 484 at the bottom one; the panel, black over the black sky of the
// simulation, changes nothing there; its border shows where it is).
void drawVerdictPlaces()
{
    if (!gl_test::openContext(kWidth, kHeight)) {
        std::fprintf(stderr, "no context\n");
        return;
    }
    World world;
    Application app;
    model_test::WorkingFolder folder;  // s keeps the tested bridge in data/
    if (!showFailedRun(app, world))
        return;
    const auto atTop = [&](const std::string& when) {
        const long top = displayPixels(app, 330, 122, 470, 146);
        const long bottom = displayPixels(app, 330, 460, 470, 484);
        if ((top < 100) == (bottom < 100))
            std::fprintf(stderr, "%s: %ld display pixels near the top, %ld near the bottom\n", when.c_str(), top,
                         bottom);
        return top >= 100;
    };
    if (!atTop("no joints in the way"))
        std::fprintf(stderr, "no joints in the way: the verdict is not at the top\n");
    // The top panel's box: its border, in the verdict's tint over black.
    drawFrame(app);
    drawHud(app);
    const std::vector<unsigned char> frame = readFrame();
    int x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
    for (int y = 100; y < 300; ++y) {
        for (int x = 100; x < 700; ++x) {
            const unsigned char* p = &frame[(static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4];
            if (std::abs(p[0] - 204) <= 4 && std::abs(p[1] - 86) <= 6 && std::abs(p[2] - 71) <= 6) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        }
    }
    if (x1 - x0 < 200 || y1 - y0 < 50 || y0 != 110) {
        std::fprintf(stderr, "the top panel's border not found: %d,%d to %d,%d\n", x0, y0, x1, y1);
        return;
    }
    // A joint half a pixel inside each edge's middle, then half a pixel
    // outside (window pixel (x, y) is world point (x / 12.5, 48 - y / 12.5)).
    const double midX = (x0 + x1 + 1) / 2.0, midY = (y0 + y1 + 1) / 2.0;
    const struct {
        const char* edge;
        double insideX, insideY, outsideX, outsideY;
    } edges[] = {
        {"left", x0 + 0.5, midY, x0 - 0.5, midY},
        {"right", x1 + 0.5, midY, x1 + 1.5, midY},
        {"top", midX, y0 + 0.5, midX, y0 - 0.5},
        {"bottom", midX, y1 + 0.5, midX, y1 + 1.5},
    };
    const size_t structure = world.nodes.size();
    for (const auto& e : edges) {
        for (const bool inside : {true, false}) {
            Node n(Vec2((inside ? e.insideX : e.outsideX) / 12.5, 48.0 - (inside ? e.insideY : e.outsideY) / 12.5));
            n.pos = n.restPos;
            world.nodes.resize(structure);
            world.nodes.push_back(n);
            const std::string when = std::string("a joint just ") + (inside ? "inside" : "outside") + " the " +
                                     e.edge + " edge";
            if (atTop(when) == inside)
                std::fprintf(stderr, "%s: the verdict is %s\n", when.c_str(), inside ? "at the top" : "not at the top");
        }
    }
}

TEST(HudDrawing, TheVerdictGoesWhereItCoversTheFewestJoints)
{
    const model_test::ChildResult child = model_test::runInChild(drawVerdictPlaces);
    ASSERT_TRUE(child.exited) << child.errors;
    EXPECT_EQ(child.errors, "");
}

// A level's run shows two status lines more than the sandbox's, the last of
// them the command for the same run: the verdict at the top starts below
// that line rather than over it, and keeps to its usual place when the
// sandbox's lines stand clear of it.
void drawVerdictBelowTheStatus()
{
    if (!gl_test::openContext(kWidth, kHeight)) {
        std::fprintf(stderr, "no context\n");
        return;
    }
    World world;
    Application app;
    model_test::WorkingFolder folder;  // s keeps the tested bridge in data/
    if (!showFailedRun(app, world))
        return;
    app.display.runFacts.repeatCommand = "vartok-sim -b data/tested.brg --level data/levels/04-full-steam.lvl "
                                         "--seed 1798264733";
    for (const bool inLevel : {false, true}) {
        LevelHud& level = app.display.level;
        level.inLevel = inLevel;
        level.number = 4;
        level.name = "Full Steam";
        level.budgetKg = 50700;
        ++level.version;
        // The status column's lowest changed row left of the verdict, and
        // the top row of the verdict's border (in its tint over black).
        setupProjection(app.view);
        drawFrame(app);
        const std::vector<unsigned char> plain = readFrame();
        drawHud(app);
        const std::vector<unsigned char> shown = readFrame();
        int lowest = -1;
        int top = -1;
        for (int y = 0; y < 300; ++y) {
            for (int x = 0; x < 500; ++x) {
                const size_t at = (static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4;
                const unsigned char* p = &shown[at];
                if (x < 150 && (plain[at] != p[0] || plain[at + 1] != p[1] || plain[at + 2] != p[2]))
                    lowest = y;
                if (top < 0 && x >= 300 && std::abs(p[0] - 204) <= 4 && std::abs(p[1] - 86) <= 6 &&
                    std::abs(p[2] - 71) <= 6)
                    top = y;
            }
        }
        const size_t lines = app.display.lines.status.size();
        if (!inLevel && (top != 110 || lowest >= 110))
            std::fprintf(stderr, "sandbox, %zu lines: down to row %d, the verdict's border at row %d\n", lines,
                         lowest, top);
        if (inLevel && (lowest < 110 || top <= lowest))
            std::fprintf(stderr, "level, %zu lines: down to row %d, the verdict's border at row %d\n", lines,
                         lowest, top);
    }
}

TEST(HudDrawing, TheVerdictAtTheTopStartsBelowTheStatusLines)
{
    const model_test::ChildResult child = model_test::runInChild(drawVerdictBelowTheStatus);
    ASSERT_TRUE(child.exited) << child.errors;
    EXPECT_EQ(child.errors, "");
}

// Pixels the display changed in the band under the left deck anchor, from
// 150 pixels left of it to just short of the right anchor's label.
long labelPixels(Application& app, int anchorX)
{
    setupProjection(app.view);
    drawFrame(app);
    const std::vector<unsigned char> plain = readFrame();
    drawHud(app);
    const std::vector<unsigned char> shown = readFrame();
    long changed = 0;
    for (int row = kHeight - 400; row < kHeight - 352; ++row) {  // GL rows count from the bottom
        for (int x = anchorX - 150; x < anchorX + 140; ++x) {
            if (x < 0 || x >= kWidth)
                continue;
            const size_t at = (static_cast<size_t>(row) * kWidth + x) * 4;
            changed += plain[at] != shown[at] || plain[at + 1] != shown[at + 1] || plain[at + 2] != shown[at + 2];
        }
    }
    return changed;
}

void drawLabelNearTheEdge()
{
    if (!gl_test::openContext(kWidth, kHeight)) {
        std::fprintf(stderr, "no context\n");
        return;
    }
    World world;
    model_test::buildRoadway(world);  // anchors at x 0 and 12, y 5
    for (Node& n : world.nodes)
        n.restPos = n.restPos + Vec2(16, 15);
    Application app;
    if (!startDisplay(app, world))
        return;
    app.mode = Edit;
    app.view.left = -16.0;  // the left anchor in the middle of the window, at x 400
    const long whole = labelPixels(app, 400);
    app.view.left = 14.4;   // and 20 pixels from the left edge
    const long nearEdge = labelPixels(app, 20);
    if (whole < 100 || nearEdge * 10 < whole * 9)
        std::fprintf(stderr, "label: %ld pixels in the middle, %ld near the edge\n", whole, nearEdge);
}

TEST(HudDrawing, AnAnchorNearTheWindowEdgeKeepsItsWholeLabel)
{
    const model_test::ChildResult child = model_test::runInChild(drawLabelNearTheEdge);
    ASSERT_TRUE(child.exited) << child.errors;
    EXPECT_EQ(child.errors, "");
}

TEST(HudDrawing, DrawsTextAndLeavesTheFrameAsTheSceneLeftIt)
{
    const model_test::ChildResult child = model_test::runInChild(drawCases);
    ASSERT_TRUE(child.exited) << child.errors;
    EXPECT_EQ(child.errors, "");
}

}  // namespace
