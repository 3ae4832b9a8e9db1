// The attribute stacks that the browser's fixed-function emulation lacks,
// as calls that do nothing: only so that the HUD links until its drawing
// restores the state it changes itself. The state then stays as the HUD
// left it, which the next frame's scene drawing sets again.
#include <GL/gl.h>

extern "C" {
void glPushAttrib(GLbitfield) {}
void glPopAttrib() {}
void glPushClientAttrib(GLbitfield) {}
void glPopClientAttrib() {}
}
