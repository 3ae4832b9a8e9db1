// The drawing calls of the scene and the heads-up display: vertices with
// their colours and texture coordinates, lines, the texture state and the
// display's save and restore of the GL state. Everything the drawing files
// draw goes through here.
//
// On the desktop each call is the OpenGL 1.x call it names, one for one. In
// the browser (WebGL through the compiler's emulation of the old API) the
// same calls are drawn in the ways WebGL offers: vertices gathered with a
// colour each and drawn as vertex arrays, lines wider than a pixel as quads
// (smooth ones with the smoothing's fringe as an alpha ramp), quad strips as
// triangle strips, texturing on only while a texture is bound, the display's
// state put back by hand.
#pragma once

#include <cstddef>

namespace draw {

enum Shape { Points, Lines, LineLoop, Quads, QuadStrip };

// Immediate mode: glBegin, glColor, glTexCoord, glVertex, glEnd. The colour
// and texture coordinates hold for the vertices that follow, as in OpenGL,
// and outlast end().
void begin(Shape shape);
void colour(float r, float g, float b);
void colour(float r, float g, float b, float a);
void texCoord(float s, float t);
void vertex(float x, float y);
void vertex(float x, float y, float z);
void end();

// A vertex with its colour, as the scene's batches gather them.
struct ColouredVertex {
    float x, y, z;
    float r, g, b;
};
// count vertices as one vertex array draw of the shape.
void colouredArray(Shape shape, const ColouredVertex* vertices, size_t count);

// Line smoothing on or off (glEnable/glDisable(GL_LINE_SMOOTH)), and the
// lines' width in pixels (glLineWidth).
void lineSmoothing(bool on);
void lineWidth(float pixels);

// glBindTexture(GL_TEXTURE_2D, name); 0 for untextured drawing.
void bindTexture(unsigned int name);
// glEnable/glDisable(GL_TEXTURE_2D). In the browser texturing is on only
// while a texture other than 0 is bound, whatever this asked.
void texturing(bool on);
// Whether textured drawing takes the texels' colours as they are (on) or
// times the current colour (off, OpenGL's default), for drawing in white
// where the renderer does less work with the texels alone. In the browser
// it is always the product, the same with the colour white.
void textureReplaces(bool on);
// The bound texture's image: width x height RGBA bytes (null: undefined).
void textureImage(int width, int height, const void* rgba);

// The least fraction of a pixel by which an edge must lie past a pixel's
// centre to take it for sure, whatever the rasteriser's subpixel grid: 1/64
// with Mesa on the desktop, 1/8 in the browser, whose rasterisers may snap
// vertices to a sixteenth of a pixel.
double edgeNudge();

// The state the scene draws with besides depth and blending: texturing,
// smooth shading, the lines' smoothing quality.
void sceneState();

// Before and after the display: all the state it changes, saved and put back.
void saveDisplayState();
void restoreDisplayState();

// In a build with VARTOK_DRAW_BOTH_WAYS defined (the drawing tests' own),
// webWay(true) draws the browser's way from here on with the desktop's
// OpenGL, so that a test can compare the two in one process. Elsewhere
// there is one way and these are not defined.
void webWay(bool on);
bool webWay();

}  // namespace draw
