// The drawing calls, one way for the desktop's OpenGL 1.x and one for WebGL
// through the compiler's emulation of the old API. The browser's build has
// only the second, the desktop game only the first; the drawing tests' build
// (VARTOK_DRAW_BOTH_WAYS) has both and a switch between them.
#include "app/Draw.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__EMSCRIPTEN__) || defined(VARTOK_DRAW_BOTH_WAYS)
#define VARTOK_DRAW_WEB 1
#endif
#if !defined(__EMSCRIPTEN__)
#define VARTOK_DRAW_DESKTOP 1
#endif

namespace {

#if defined(VARTOK_DRAW_DESKTOP)
namespace desktop {

GLenum mode(draw::Shape shape)
{
    switch (shape) {
    case draw::Points: return GL_POINTS;
    case draw::Lines: return GL_LINES;
    case draw::LineLoop: return GL_LINE_LOOP;
    case draw::Quads: return GL_QUADS;
    case draw::QuadStrip: return GL_QUAD_STRIP;
    }
    return GL_POINTS;
}

void begin(draw::Shape shape) { glBegin(mode(shape)); }
void colour(float r, float g, float b) { glColor3f(r, g, b); }
void colour(float r, float g, float b, float a) { glColor4f(r, g, b, a); }
void texCoord(float s, float t) { glTexCoord2f(s, t); }
void vertex(float x, float y) { glVertex2f(x, y); }
void vertex(float x, float y, float z) { glVertex3f(x, y, z); }
void end() { glEnd(); }

void colouredArray(draw::Shape shape, const draw::ColouredVertex* v, size_t count)
{
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(draw::ColouredVertex), &v[0].x);
    glColorPointer(3, GL_FLOAT, sizeof(draw::ColouredVertex), &v[0].r);
    glDrawArrays(mode(shape), 0, static_cast<GLsizei>(count));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void lineSmoothing(bool on)
{
    if (on)
        glEnable(GL_LINE_SMOOTH);
    else
        glDisable(GL_LINE_SMOOTH);
}

void lineWidth(float pixels) { glLineWidth(pixels); }
void bindTexture(unsigned int name) { glBindTexture(GL_TEXTURE_2D, name); }

void texturing(bool on)
{
    if (on)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
}

void textureReplaces(bool on) { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, on ? GL_REPLACE : GL_MODULATE); }

void textureImage(int width, int height, const void* rgba)
{
    glTexImage2D(GL_TEXTURE_2D, 0, 4, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

double edgeNudge() { return 1.0 / 64.0; }

void sceneState()
{
    glEnable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
}

void saveDisplayState()
{
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_LINE_BIT |
                 GL_TEXTURE_BIT | GL_TRANSFORM_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
}

void restoreDisplayState()
{
    glPopClientAttrib();
    glPopAttrib();
}

}  // namespace desktop
#endif

#if defined(VARTOK_DRAW_WEB)
namespace web {

// Every vertex carries its colour (the emulation keeps a colour at its place
// in the vertex stream, so one colour for several vertices does not hold)
// and its texture coordinates.
struct Vertex {
    float x, y, z;
    float r, g, b, a;
    float s, t;
};

// Vertices a draw sends at most: the emulation copies each draw into a
// buffer of 2 MiB and draws quads through 16-bit indices. A multiple of 4.
const size_t kChunkVertices = 32768;

struct State {
    draw::Shape shape = draw::Points;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float st[2] = {0.0f, 0.0f};
    bool textured = false;        // texture coordinates given since begin()
    std::vector<Vertex> gathered; // since begin(), or an array's copy
    std::vector<Vertex> quads;    // wide lines as quads
    bool smooth = false;
    float width = 1.0f;
    bool texturing = false;       // GL_TEXTURE_2D enabled
    unsigned int bound = 0;

    // What saveDisplayState() found.
    struct Saved {
        bool depthTest, blend, alphaTest, smooth, texturing;
        GLint blendSource, blendDestination, unpackAlignment;
        unsigned int bound;
        float width;
        float colour[4];
    } saved = {};
};

// The game draws from one thread.
State g;

// One vertex array draw of count vertices, in pieces of kChunkVertices (a
// strip's pieces overlap by a pair).
void drawArrays(GLenum mode, const Vertex* v, size_t count, bool textured)
{
    if (count == 0)
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    if (textured)
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    for (size_t first = 0; first < count;) {
        const size_t n = std::min(kChunkVertices, count - first);
        glVertexPointer(3, GL_FLOAT, sizeof(Vertex), &v[first].x);
        glColorPointer(4, GL_FLOAT, sizeof(Vertex), &v[first].r);
        if (textured)
            glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &v[first].s);
        glDrawArrays(mode, 0, static_cast<GLsizei>(n));
        if (mode == GL_TRIANGLE_STRIP && first + n < count)
            first += n - 2;
        else
            first += n;
    }
    if (textured)
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void addQuad(std::vector<Vertex>& quads, const Vertex& a, const Vertex& b, float ax, float ay, float bx, float by,
             float alphaA, float alphaB)
{
    // a + offset a, b + offset a, b + offset b, a + offset b
    Vertex q[4] = {a, b, b, a};
    q[0].x += ax, q[0].y += ay, q[0].a *= alphaA;
    q[1].x += ax, q[1].y += ay, q[1].a *= alphaA;
    q[2].x += bx, q[2].y += by, q[2].a *= alphaB;
    q[3].x += bx, q[3].y += by, q[3].a *= alphaB;
    quads.insert(quads.end(), q, q + 4);
}

// Lines of width pixels as quads. Smooth: Mesa's smooth line covers a pixel
// by 1.75 px less its distance from the line (for 2.5 px), so a quad 1 px
// wider than the line, its alpha falling from full at half the width less
// half a pixel to none at half the width plus half a pixel: three quads
// across. Without smoothing a line is widened along its minor axis to the
// width, with hard edges. Each line ends square at its end points. Lines of
// no length or with a coordinate that is not finite are left out.
void wideLines(const std::vector<Vertex>& v, bool loop)
{
    GLfloat projection[16], modelview[16];
    GLint viewport[4];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Pixels per unit along x and y (the views are orthographic, unrotated).
    const float sx = projection[0] * modelview[0] * viewport[2] * 0.5f;
    const float sy = projection[5] * modelview[5] * viewport[3] * 0.5f;
    if (!(sx != 0.0f && sy != 0.0f && std::isfinite(sx) && std::isfinite(sy)))
        return;
    std::vector<Vertex>& quads = g.quads;
    quads.clear();
    const size_t segments = loop ? (v.size() >= 2 ? v.size() : 0) : v.size() / 2;
    for (size_t i = 0; i < segments; ++i) {
        const Vertex& a = loop ? v[i] : v[2 * i];
        const Vertex& b = loop ? v[(i + 1) % v.size()] : v[2 * i + 1];
        const float dx = (b.x - a.x) * sx;  // pixels
        const float dy = (b.y - a.y) * sy;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (!(length > 0.0f && std::isfinite(length) && std::isfinite(a.x) && std::isfinite(a.y)))
            continue;
        if (g.smooth) {
            const float nx = -dy / length / sx;  // a pixel across, in units
            const float ny = dx / length / sy;
            const float outer = 0.5f * g.width + 0.5f;
            const float inner = std::max(0.5f * g.width - 0.5f, 0.0f);
            addQuad(quads, a, b, -outer * nx, -outer * ny, -inner * nx, -inner * ny, 0.0f, 1.0f);
            addQuad(quads, a, b, -inner * nx, -inner * ny, inner * nx, inner * ny, 1.0f, 1.0f);
            addQuad(quads, a, b, inner * nx, inner * ny, outer * nx, outer * ny, 1.0f, 0.0f);
        } else {
            const float half = 0.5f * g.width;
            const bool xMajor = std::fabs(dx) >= std::fabs(dy);
            const float ox = xMajor ? 0.0f : half / std::fabs(sx);
            const float oy = xMajor ? half / std::fabs(sy) : 0.0f;
            addQuad(quads, a, b, -ox, -oy, ox, oy, 1.0f, 1.0f);
        }
    }
    drawArrays(GL_QUADS, quads.data(), quads.size(), false);
}

// Draws what was gathered as the shape.
void drawGathered(draw::Shape shape, bool textured)
{
    std::vector<Vertex>& v = g.gathered;
    switch (shape) {
    case draw::Points:
        drawArrays(GL_POINTS, v.data(), v.size(), textured);
        break;
    case draw::Lines:
    case draw::LineLoop:
        if (g.width > 1.0f) {
            wideLines(v, shape == draw::LineLoop);
        } else if (shape == draw::Lines) {
            drawArrays(GL_LINES, v.data(), v.size() & ~size_t(1), textured);
        } else if (v.size() >= 2) {
            // As separate lines, so that it can go in pieces.
            std::vector<Vertex> lines;
            lines.reserve(2 * v.size());
            for (size_t i = 0; i < v.size(); ++i) {
                lines.push_back(v[i]);
                lines.push_back(v[(i + 1) % v.size()]);
            }
            drawArrays(GL_LINES, lines.data(), lines.size(), textured);
        }
        break;
    case draw::Quads:
        drawArrays(GL_QUADS, v.data(), v.size() & ~size_t(3), textured);
        break;
    case draw::QuadStrip:
        // The same vertices as a triangle strip make the same triangles.
        if (v.size() >= 4)
            drawArrays(GL_TRIANGLE_STRIP, v.data(), v.size() & ~size_t(1), textured);
        break;
    }
}

void begin(draw::Shape shape)
{
    g.shape = shape;
    g.textured = false;
    g.gathered.clear();
}

void colour(float r, float g_, float b, float a)
{
    g.colour[0] = r;
    g.colour[1] = g_;
    g.colour[2] = b;
    g.colour[3] = a;
}

void colour(float r, float g_, float b) { colour(r, g_, b, 1.0f); }

void texCoord(float s, float t)
{
    g.st[0] = s;
    g.st[1] = t;
    g.textured = true;
}

void vertex(float x, float y, float z)
{
    g.gathered.push_back({x, y, z, g.colour[0], g.colour[1], g.colour[2], g.colour[3], g.st[0], g.st[1]});
}

void vertex(float x, float y) { vertex(x, y, 0.0f); }

void end() { drawGathered(g.shape, g.textured); }

void colouredArray(draw::Shape shape, const draw::ColouredVertex* v, size_t count)
{
    g.gathered.resize(count);
    for (size_t i = 0; i < count; ++i)
        g.gathered[i] = {v[i].x, v[i].y, v[i].z, v[i].r, v[i].g, v[i].b, 1.0f, 0.0f, 0.0f};
    drawGathered(shape, false);
}

void lineSmoothing(bool on) { g.smooth = on; }
void lineWidth(float pixels) { g.width = pixels; }

void bindTexture(unsigned int name)
{
    glBindTexture(GL_TEXTURE_2D, name);
    g.bound = name;
    g.texturing = name != 0;
    if (g.texturing)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
}

void texturing(bool on)
{
    if (!on) {
        glDisable(GL_TEXTURE_2D);
        g.texturing = false;
    }
}

void textureReplaces(bool) {}

void textureImage(int width, int height, const void* rgba)
{
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

double edgeNudge() { return 1.0 / 8.0; }

void sceneState()
{
    glDisable(GL_TEXTURE_2D);
    g.texturing = false;
    g.smooth = false;
    g.width = 1.0f;
}

void saveDisplayState()
{
    State::Saved& s = g.saved;
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    s.blend = glIsEnabled(GL_BLEND);
    s.alphaTest = glIsEnabled(GL_ALPHA_TEST);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendSource);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.blendDestination);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &s.unpackAlignment);
    s.smooth = g.smooth;
    s.width = g.width;
    s.texturing = g.texturing;
    s.bound = g.bound;
    std::copy(g.colour, g.colour + 4, s.colour);
}

void setEnabled(GLenum capability, bool on)
{
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

void restoreDisplayState()
{
    const State::Saved& s = g.saved;
    setEnabled(GL_DEPTH_TEST, s.depthTest);
    setEnabled(GL_BLEND, s.blend);
    setEnabled(GL_ALPHA_TEST, s.alphaTest);
    glBlendFunc(static_cast<GLenum>(s.blendSource), static_cast<GLenum>(s.blendDestination));
    glPixelStorei(GL_UNPACK_ALIGNMENT, s.unpackAlignment);
    g.smooth = s.smooth;
    g.width = s.width;
    glBindTexture(GL_TEXTURE_2D, s.bound);
    g.bound = s.bound;
    g.texturing = s.texturing;
    setEnabled(GL_TEXTURE_2D, s.texturing);
    std::copy(s.colour, s.colour + 4, g.colour);
}

}  // namespace web
#endif

#if defined(__EMSCRIPTEN__)
#define WAY(call) web::call
#elif defined(VARTOK_DRAW_BOTH_WAYS)
bool gWeb = false;
#define WAY(call) (gWeb ? web::call : desktop::call)
#else
#define WAY(call) desktop::call
#endif

}  // namespace

namespace draw {

void begin(Shape shape) { WAY(begin(shape)); }
void colour(float r, float g, float b) { WAY(colour(r, g, b)); }
void colour(float r, float g, float b, float a) { WAY(colour(r, g, b, a)); }
void texCoord(float s, float t) { WAY(texCoord(s, t)); }
void vertex(float x, float y) { WAY(vertex(x, y)); }
void vertex(float x, float y, float z) { WAY(vertex(x, y, z)); }
void end() { WAY(end()); }

void colouredArray(Shape shape, const ColouredVertex* vertices, size_t count)
{
    if (count > 0)
        WAY(colouredArray(shape, vertices, count));
}

void lineSmoothing(bool on) { WAY(lineSmoothing(on)); }
void lineWidth(float pixels) { WAY(lineWidth(pixels)); }
void bindTexture(unsigned int name) { WAY(bindTexture(name)); }
void texturing(bool on) { WAY(texturing(on)); }
void textureReplaces(bool on) { WAY(textureReplaces(on)); }
void textureImage(int width, int height, const void* rgba) { WAY(textureImage(width, height, rgba)); }
double edgeNudge() { return WAY(edgeNudge()); }
void sceneState() { WAY(sceneState()); }
void saveDisplayState() { WAY(saveDisplayState()); }
void restoreDisplayState() { WAY(restoreDisplayState()); }

#if defined(VARTOK_DRAW_BOTH_WAYS)
void webWay(bool on) { gWeb = on; }
bool webWay() { return gWeb; }
#endif

}  // namespace draw
