// An OpenGL context for drawing tests, without a window or a display: Mesa's
// EGL on its surfaceless platform, drawing into a pbuffer of size x size
// pixels, with a projection that maps world units 1:1 onto them (z from -10
// to 10). SDL is left out, so the tests run the same on either SDL 1.2
// library. Meant for a forked child (runInChild), so that neither the context
// nor the driver's memory outlives the test.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>

namespace gl_test {

// False, with the reason on standard error, when no context could be made.
inline bool openOffscreenContext(int size)
{
    auto fail = [](const char* step) {
        std::fprintf(stderr, "error %s failed (EGL error 0x%x)\n", step, unsigned(eglGetError()));
        return false;
    };
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
        return fail("eglInitialize on the surfaceless platform");
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLConfig config;
    EGLint configs = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1)
        return fail("eglChooseConfig for an OpenGL pbuffer");
    const EGLint surfaceAttributes[] = {EGL_WIDTH, size, EGL_HEIGHT, size, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (surface == EGL_NO_SURFACE)
        return fail("eglCreatePbufferSurface");
    if (!eglBindAPI(EGL_OPENGL_API))
        return fail("eglBindAPI(EGL_OPENGL_API)");
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, surface, surface, context))
        return fail("eglCreateContext");
    glViewport(0, 0, size, size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, size, 0, size, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return true;
}

}  // namespace gl_test
