// An OpenGL context for drawing tests, from SDL's offscreen video driver: a
// window of size x size pixels with a projection that maps world units 1:1
// onto them (z from -10 to 10). Meant for a forked child (runInChild), so
// that neither SDL's state nor the driver's memory outlives the test.
#pragma once

#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace gl_test {

// False, with the reason on standard error, when no context could be made.
inline bool openOffscreenContext(int size)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || !SDL_SetVideoMode(size, size, 0, SDL_OPENGL)) {
        std::fprintf(stderr, "error %s\n", SDL_GetError());
        return false;
    }
    glViewport(0, 0, size, size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, size, 0, size, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return true;
}

}  // namespace gl_test
