// OpenGL for tests, without a screen, in a forked child (runInChild), so that
// neither the context nor the driver's memory outlives the test.
//
// openContext: Mesa's EGL on its surfaceless platform, drawing into a pbuffer;
// SDL is left out, so drawing tests run the same on either SDL 1.2 library.
// openWindowVideo: for code that opens the game's own SDL OpenGL window
// (Application::startup). sdl12-compat draws it with SDL2's offscreen driver;
// the classic SDL 1.2 has none, so the child then starts an Xvfb of its own
// and SDL draws there through X11.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace gl_test {

// A context drawing into width x height pixels, with a viewport over them,
// and a depth buffer of at least depthBits (the game's window has 16; 0 may
// give none). False, with the reason on standard error, when none could be
// made.
inline bool openContext(int width, int height, int depthBits = 0)
{
    auto fail = [](const char* step) {
        std::fprintf(stderr, "error %s failed (EGL error 0x%x)\n", step, unsigned(eglGetError()));
        return false;
    };
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
        return fail("eglInitialize on the surfaceless platform");
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                                       EGL_DEPTH_SIZE, depthBits, EGL_NONE};
    EGLConfig config;
    EGLint configs = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1)
        return fail("eglChooseConfig for an OpenGL pbuffer");
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (surface == EGL_NO_SURFACE)
        return fail("eglCreatePbufferSurface");
    if (!eglBindAPI(EGL_OPENGL_API))
        return fail("eglBindAPI(EGL_OPENGL_API)");
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, surface, surface, context))
        return fail("eglCreateContext");
    glViewport(0, 0, width, height);
    return true;
}

// A context of size x size pixels with a projection that maps world units 1:1
// onto them (z from -10 to 10).
inline bool openOffscreenContext(int size)
{
    if (!openContext(size, size))
        return false;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, size, 0, size, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return true;
}

// Sets SDL_VIDEODRIVER (and DISPLAY) so that SDL_SetVideoMode with SDL_OPENGL
// works without a screen. An Xvfb started here ends with this process. False,
// with the reason on standard error, when neither way works.
inline bool openWindowVideo()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_Init(SDL_INIT_VIDEO) == 0) {
        SDL_Quit();
        return true;
    }
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t server = fork();
    if (server == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(fds[1], 3);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        for (int fd = 4; fd < 1024; ++fd)  // no pipe of the test held open by the server
            close(fd);
        // No reset when the last client leaves: the classic SDL 1.2 opens and
        // closes a connection to see whether X11 is there, then opens its own,
        // which would otherwise meet the server in the middle of its reset.
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               "-noreset", (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    char c;
    pollfd ready = {fds[0], POLLIN, 0};
    while (server > 0 && poll(&ready, 1, 15000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        std::fprintf(stderr, "no offscreen driver, and no Xvfb to draw in\n");
        return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    return true;
}

}  // namespace gl_test
