// Preloaded into the game by the window tests to see what it asks of SDL's
// OpenGL set-up. Every call goes on to the real SDL, which does the work; the
// observer only appends a line per call to the file named by
// VARTOK_GL_OBSERVER_LOG:
//   "set <attribute> <value> <result>"   for SDL_GL_SetAttribute,
//   "video mode <ok|failed>"             for SDL_SetVideoMode.
#include <SDL.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

template <typename Function>
Function realFunction(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void record(const char* format, ...) __attribute__((format(printf, 1, 2)));

void record(const char* format, ...)
{
    const char* path = std::getenv("VARTOK_GL_OBSERVER_LOG");
    if (!path || !*path)
        return;
    FILE* log = std::fopen(path, "a");
    if (!log)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(log, format, args);
    va_end(args);
    std::fclose(log);
}

}  // namespace

extern "C" int SDL_GL_SetAttribute(SDL_GLattr attribute, int value)
{
    using Set = int (*)(SDL_GLattr, int);
    static const Set real = realFunction<Set>("SDL_GL_SetAttribute");
    const int result = real ? real(attribute, value) : -1;
    record("set %d %d %d\n", static_cast<int>(attribute), value, result);
    return result;
}

extern "C" SDL_Surface* SDL_SetVideoMode(int width, int height, int bitsPerPixel, Uint32 flags)
{
    using SetMode = SDL_Surface* (*)(int, int, int, Uint32);
    static const SetMode real = realFunction<SetMode>("SDL_SetVideoMode");
    SDL_Surface* screen = real ? real(width, height, bitsPerPixel, flags) : nullptr;
    record("video mode %s\n", screen ? "ok" : "failed");
    return screen;
}
