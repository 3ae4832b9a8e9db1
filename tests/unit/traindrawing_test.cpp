// Drawing of the running train, checked through OpenGL's feedback mode: each
// car's corners come back with their colour and texture coordinates. A real
// OpenGL context comes from Mesa's EGL, without a screen.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "GlTestSupport.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"
#include "train/TrainDrawing.h"

namespace {

const int kSize = 64;  // window pixels; the projection maps world units 1:1 onto them

// Window depth of z = 1 under glOrtho(..., -10, 10).
const float kDepthOne = 0.45f;

struct Corner {
    float x, y, z;
    float r, g, b;
    float s, t;
};

// (x, y, s, t): a corner as far as the picture is concerned.
using Key = std::tuple<float, float, float, float>;

// Draws the train in feedback mode in a forked child with its own OpenGL
// context (Mesa's EGL), so that neither the context nor the driver's memory
// outlives the test; the fed-back values come back as text.
void feedbackInThisProcess(const Train& train)
{
    if (!gl_test::openOffscreenContext(kSize))
        return;
    std::vector<GLfloat> buf(1 << 14);
    glFeedbackBuffer(GLsizei(buf.size()), GL_4D_COLOR_TEXTURE, buf.data());
    glColor3f(1, 0, 0);  // the drawing must set its own colour
    glRenderMode(GL_FEEDBACK);
    drawTrain(train);
    const int n = glRenderMode(GL_RENDER);
    std::fprintf(stderr, "count %d\n", n);
    for (int i = 0; i < n; ++i)
        std::fprintf(stderr, "%.9g\n", buf[i]);
}

struct TrainDrawingTest : ::testing::Test {
    // Every vertex of every polygon drawTrain sends (quads may come back as triangles).
    std::vector<Corner> capture(const Train& train)
    {
        const model_test::ChildResult child =
            model_test::runInChild([&] { feedbackInThisProcess(train); });
        std::istringstream in(child.errors);
        std::string word;
        int n = 0;
        std::vector<Corner> corners;
        if (!(in >> word >> n) || word != "count" || n < 0) {
            ADD_FAILURE() << "no feedback: " << child.errors;
            return corners;
        }
        std::vector<float> buf(static_cast<size_t>(n));
        for (float& v : buf)
            in >> v;
        for (int i = 0; i < n;) {
            if (int(buf[i++]) != GL_POLYGON_TOKEN) {
                ADD_FAILURE() << "not a polygon";
                break;
            }
            const int count = int(buf[i++]);
            for (int k = 0; k < count && i + 11 < n; ++k, i += 12)  // x y z w, r g b a, s t r q
                corners.push_back({buf[i], buf[i + 1], buf[i + 2], buf[i + 4], buf[i + 5], buf[i + 6],
                                   buf[i + 8], buf[i + 9]});
        }
        return corners;
    }

    static std::set<Key> distinct(const std::vector<Corner>& corners)
    {
        std::set<Key> keys;
        for (const Corner& c : corners)
            keys.insert(Key(c.x, c.y, c.s, c.t));
        return keys;
    }
};

CarSpec car(double height, float left, float right, float top, float bottom)
{
    CarSpec c;
    c.mass = 1000;
    c.length = 10;
    c.height = height;
    c.texLeft = left;
    c.texRight = right;
    c.texTop = top;
    c.texBottom = bottom;
    return c;
}

// A train as startTrain would build it, with its nodes at the given positions.
void assemble(Train& t, const std::vector<Vec2>& positions)
{
    t.nodes.clear();
    t.couplings.clear();
    for (const Vec2& p : positions) {
        Node n;
        n.pos = p;
        t.nodes.push_back(n);
    }
    for (size_t i = 0; i + 1 < positions.size(); ++i)
        t.couplings.push_back(Beam(static_cast<int32_t>(i), static_cast<int32_t>(i + 1)));
}

TEST_F(TrainDrawingTest, LevelCarStandsUprightBetweenItsNodes)
{
    World w;
    Train& t = w.train;
    t.cars = {car(3, 0.25f, 0.75f, 0.125f, 0.5f)};
    assemble(t, {Vec2(30, 10), Vec2(20, 10)});  // running to the right: node 0 in front
    const std::vector<Corner> corners = capture(t);
    // The picture's rear edge (texLeft) at the rear node, its top edge (texTop) above.
    const std::set<Key> want = {Key(30, 10, 0.75f, 0.5f), Key(30, 13, 0.75f, 0.125f),
                                Key(20, 13, 0.25f, 0.125f), Key(20, 10, 0.25f, 0.5f)};
    EXPECT_EQ(distinct(corners), want);
    for (const Corner& c : corners) {
        EXPECT_NEAR(c.z, kDepthOne, 1e-6);
        EXPECT_EQ(c.r, 1.0f);
        EXPECT_EQ(c.g, 1.0f);
        EXPECT_EQ(c.b, 1.0f);
    }
}

TEST_F(TrainDrawingTest, SlopingCarTiltsWithTheLineThroughItsNodes)
{
    World w;
    Train& t = w.train;
    t.cars = {car(5, 0.875f, 0.125f, 0.25f, 0.75f)};  // mirrored picture
    assemble(t, {Vec2(30, 16), Vec2(22, 10)});        // climbing to the right, 10 long
    // The upper edge lies 5 away on the upper side: offset (-3, 4) from each node.
    const std::set<Key> want = {Key(30, 16, 0.125f, 0.75f), Key(27, 20, 0.125f, 0.25f),
                                Key(19, 14, 0.875f, 0.25f), Key(22, 10, 0.875f, 0.75f)};
    EXPECT_EQ(distinct(capture(t)), want);
}

TEST_F(TrainDrawingTest, OneQuadPerCoupling)
{
    World w;
    Train& t = w.train;
    t.cars = {car(2, 0.0f, 0.25f, 0.0f, 0.5f), car(3, 0.25f, 0.5f, 0.0f, 0.5f),
              car(4, 0.5f, 0.75f, 0.0f, 0.5f)};
    assemble(t, {Vec2(50, 10), Vec2(40, 10), Vec2(30, 10), Vec2(20, 10)});
    const std::set<Key> keys = distinct(capture(t));
    EXPECT_EQ(keys.size(), 12u);
    for (const Key& k : {Key(50, 12, 0.25f, 0.0f), Key(40, 12, 0.0f, 0.0f), Key(40, 13, 0.5f, 0.0f),
                         Key(30, 13, 0.25f, 0.0f), Key(30, 14, 0.75f, 0.0f), Key(20, 14, 0.5f, 0.0f)})
        EXPECT_EQ(keys.count(k), 1u) << std::get<0>(k) << ", " << std::get<1>(k);
}

}  // namespace
