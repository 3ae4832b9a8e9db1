// Drawing of debris and smoke, checked through OpenGL's feedback mode: the
// vertices the drawing sends come back with their colour and texture
// coordinates. A real OpenGL context comes from Mesa's EGL, without a screen,
// in a child process.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "effects/ParticleDrawing.h"
#include "tests/support/ModelTestSupport.h"

namespace {

using model_test::ChildResult;
using model_test::runInChild;

const int kSize = 64;  // window pixels; the projection maps world units 1:1 onto them

struct FedVertex {
    float x, y, z;
    float r, g, b, a;
    float s, t;

    bool operator<(const FedVertex& o) const
    {
        return std::vector<float>{x, y, s, t} < std::vector<float>{o.x, o.y, o.s, o.t};
    }
};

struct Feedback {
    int points = 0;
    int polygons = 0;
    std::vector<FedVertex> vertices;  // every vertex of every primitive, as sent back
    float pointSize = 0;              // GL_POINT_SIZE after the drawing
    std::string error;
};

// Sets up an OpenGL context with a projection that maps world units 1:1 onto
// window pixels, runs draw in feedback mode and writes what came back.
template <typename Draw>
void feedbackInThisProcess(Draw draw)
{
    if (!gl_test::openOffscreenContext(kSize))
        return;
    glPointSize(7.0f);  // the drawing must set its own point size
    std::vector<GLfloat> buf(1 << 16);
    glFeedbackBuffer(GLsizei(buf.size()), GL_4D_COLOR_TEXTURE, buf.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const int n = glRenderMode(GL_RENDER);
    GLfloat pointSize = 0;
    glGetFloatv(GL_POINT_SIZE, &pointSize);
    std::fprintf(stderr, "count %d pointsize %.9g\n", n, pointSize);
    for (int i = 0; i < n; ++i)
        std::fprintf(stderr, "%.9g\n", buf[i]);
}

// The OpenGL context lives in a child process, so that neither SDL's state nor
// the driver's memory outlives the test.
template <typename Draw>
Feedback capture(Draw draw)
{
    const ChildResult child = runInChild([&] { feedbackInThisProcess(draw); });
    Feedback fb;
    std::istringstream in(child.errors);
    std::string word, sizeWord;
    int n = 0;
    if (!(in >> word >> n >> sizeWord >> fb.pointSize) || word != "count" || n < 0) {
        fb.error = "no feedback: " + child.errors;
        return fb;
    }
    std::vector<float> buf(n);
    for (float& v : buf)
        in >> v;
    auto vertex = [&](int& i) {
        FedVertex v{buf[i], buf[i + 1], buf[i + 2], buf[i + 4], buf[i + 5], buf[i + 6], buf[i + 7],
                    buf[i + 8], buf[i + 9]};
        i += 12;  // x y z w, r g b a, s t r q
        fb.vertices.push_back(v);
    };
    for (int i = 0; i < n;) {
        const int token = int(buf[i++]);
        if (token == GL_POINT_TOKEN) {
            ++fb.points;
            vertex(i);
        } else if (token == GL_POLYGON_TOKEN) {
            ++fb.polygons;
            const int count = int(buf[i++]);
            for (int k = 0; k < count; ++k)
                vertex(i);
        } else {
            fb.error = "unexpected feedback token " + std::to_string(token);
            break;
        }
    }
    return fb;
}

Particle particle(double x, double y, double age, double lifetime)
{
    Particle p;
    p.pos = Vec2(x, y);
    p.age = age;
    p.lifetime = lifetime;
    return p;
}

// Window depth of z = 2 under glOrtho(..., -10, 10).
const float kDepthTwo = 0.4f;

TEST(ParticleDrawing, DebrisIsOnePointPerLiveParticleInItsColour)
{
    ParticleSystem debris;
    debris.particles = {particle(10.5, 20.5, 0.1, 0.5), particle(30.5, 40.5, 0.5, 0.5),
                        particle(50.5, 5.5, 0.6, 0.5)};
    const Feedback fb = capture([&] { drawDebris(debris); });
    ASSERT_EQ(fb.error, "");
    ASSERT_EQ(fb.points, 2) << "the particle past its lifetime is not drawn";
    EXPECT_FLOAT_EQ(fb.vertices[0].x, 10.5f);
    EXPECT_FLOAT_EQ(fb.vertices[0].y, 20.5f);
    EXPECT_FLOAT_EQ(fb.vertices[1].x, 30.5f);
    EXPECT_NEAR(fb.vertices[0].z, kDepthTwo, 1e-6);
    for (const FedVertex& v : fb.vertices) {
        EXPECT_FLOAT_EQ(v.r, 0.8f);
        EXPECT_FLOAT_EQ(v.g, 0.7f);
        EXPECT_FLOAT_EQ(v.b, 0.7f);
    }
    EXPECT_EQ(fb.pointSize, 1.0f);

    debris.clear();
    const Feedback none = capture([&] { drawDebris(debris); });
    ASSERT_EQ(none.error, "");
    EXPECT_EQ(none.points, 0);
}

TEST(ParticleDrawing, PuffIsASquareAsWideAsItsAgeFadingOverItsLifetime)
{
    SmokeSystem smoke;
    smoke.particles = {particle(20, 30, 4.0, 8.0), particle(40, 10, 0.004, 2.0)};
    const Feedback fb = capture([&] { drawSmoke(smoke); });
    ASSERT_EQ(fb.error, "");
    // Each quad comes back as triangles: collect its distinct corners.
    std::vector<FedVertex> first, second;
    for (const FedVertex& v : fb.vertices)
        (v.x < 30 ? first : second).push_back(v);
    for (std::vector<FedVertex>* corners : {&first, &second}) {
        std::sort(corners->begin(), corners->end());
        corners->erase(std::unique(corners->begin(), corners->end(),
                                   [](const FedVertex& a, const FedVertex& b) { return !(a < b) && !(b < a); }),
                       corners->end());
        ASSERT_EQ(corners->size(), 4u);
    }
    // Age 4: side 4 around (20, 30); opacity 1 - 4 / 8. Texture row t = 0 lies
    // along the bottom edge.
    const struct { float x, y, s, t; } want[] = {{18, 28, 0, 0}, {18, 32, 0, 1}, {22, 28, 1, 0}, {22, 32, 1, 1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(first[k].x, want[k].x) << k;
        EXPECT_FLOAT_EQ(first[k].y, want[k].y) << k;
        EXPECT_EQ(first[k].s, want[k].s) << k;
        EXPECT_EQ(first[k].t, want[k].t) << k;
        EXPECT_FLOAT_EQ(first[k].a, 0.5f) << k;
        EXPECT_FLOAT_EQ(first[k].r, 1.0f) << k;
        EXPECT_NEAR(first[k].z, kDepthTwo, 1e-6) << k;
    }
    // A puff one step old: a square of side dt.
    EXPECT_NEAR(second[3].x - second[0].x, 0.004f, 1e-5);
    EXPECT_NEAR(second[3].y - second[0].y, 0.004f, 1e-5);
    EXPECT_NEAR(second[0].a, 1.0f - 0.004f / 2.0f, 1e-6);
}

}  // namespace
