// The few SDL calls the model makes (the game's pictures: the smoke image and
// the train's), for vartok-sim, which is linked without the SDL library: that
// library, with what it loads in turn, took more time and memory at start
// than a small bridge's whole run. vartok-sim never draws a picture; it only
// has to load it, or fail on it, exactly as the game does.
//
// A plain picture (a 40-byte header, 8 or 24 bits without compression, at
// most 256 colours, rows bottom up), which every SDL 1.2 library loads alike,
// is read by the bitmap reader of our own. Anything else, and every error
// text, comes from the real library, loaded at its first use.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "effects/BitmapReader.h"

namespace {

const char* const kLibrary = "libSDL-1.2.so.0";

// The real library's functions, looked up at the first call of one.
struct RealSdl {
    SDL_Surface* (*loadBmp)(SDL_RWops*, int) = nullptr;
    void (*freeSurface)(SDL_Surface*) = nullptr;
    int (*lockSurface)(SDL_Surface*) = nullptr;
    void (*unlockSurface)(SDL_Surface*) = nullptr;
    void (*setError)(const char*, ...) = nullptr;
    char* (*getError)() = nullptr;
};

template <typename Function>
void lookUp(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function) {
        std::fprintf(stderr, "vartok-sim: cannot use %s: %s\n", kLibrary, dlerror());
        std::exit(1);
    }
}

const RealSdl& real()
{
    static RealSdl sdl;
    static bool loaded = false;
    if (loaded)
        return sdl;
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "vartok-sim: cannot load %s: %s\n", kLibrary, dlerror());
        std::exit(1);
    }
    lookUp(library, "SDL_LoadBMP_RW", sdl.loadBmp);
    lookUp(library, "SDL_FreeSurface", sdl.freeSurface);
    lookUp(library, "SDL_LockSurface", sdl.lockSurface);
    lookUp(library, "SDL_UnlockSurface", sdl.unlockSurface);
    lookUp(library, "SDL_SetError", sdl.setError);
    lookUp(library, "SDL_GetError", sdl.getError);
    loaded = true;
    return sdl;
}

// The surfaces the reader of our own made: freed by it, never locked.
std::vector<SDL_Surface*>& ownSurfaces()
{
    static std::vector<SDL_Surface*> surfaces;
    return surfaces;
}

bool takeOwnSurface(SDL_Surface* surface)
{
    std::vector<SDL_Surface*>& own = ownSurfaces();
    for (size_t i = 0; i < own.size(); ++i) {
        if (own[i] == surface) {
            own.erase(own.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

bool isOwnSurface(SDL_Surface* surface)
{
    for (SDL_Surface* s : ownSurfaces())
        if (s == surface)
            return true;
    return false;
}

// A stream over a stdio file, as SDL 1.2's: the same results and, on a
// failure, the same error text.
int SDLCALL streamSeek(SDL_RWops* context, int offset, int whence)
{
    if (std::fseek(context->hidden.stdio.fp, offset, whence) == 0)
        return static_cast<int>(std::ftell(context->hidden.stdio.fp));
    real().setError("Error seeking in datastream");
    return -1;
}

int SDLCALL streamRead(SDL_RWops* context, void* ptr, int size, int maxnum)
{
    const size_t got = std::fread(ptr, static_cast<size_t>(size), static_cast<size_t>(maxnum),
                                  context->hidden.stdio.fp);
    if (got == 0 && std::ferror(context->hidden.stdio.fp))
        real().setError("Error reading from datastream");
    return static_cast<int>(got);
}

int SDLCALL streamWrite(SDL_RWops* context, const void* ptr, int size, int num)
{
    const size_t put = std::fwrite(ptr, static_cast<size_t>(size), static_cast<size_t>(num),
                                   context->hidden.stdio.fp);
    if (put == 0 && std::ferror(context->hidden.stdio.fp))
        real().setError("Error writing to datastream");
    return static_cast<int>(put);
}

int SDLCALL streamClose(SDL_RWops* context)
{
    if (context) {
        if (context->hidden.stdio.autoclose)
            std::fclose(context->hidden.stdio.fp);
        std::free(context);
    }
    return 0;
}

uint32_t littleEndian(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Whether the picture at the stream's position has the plain form every
// SDL 1.2 library loads alike; the stream is left where it was.
bool isPlainBitmap(SDL_RWops* src, int start)
{
    uint8_t header[54];
    const bool read = SDL_RWread(src, header, 1, sizeof header) == static_cast<int>(sizeof header);
    if (SDL_RWseek(src, start, RW_SEEK_SET) != start || !read)
        return false;
    if (header[0] != 'B' || header[1] != 'M' || littleEndian(header + 14, 4) != 40)
        return false;
    const int32_t width = static_cast<int32_t>(littleEndian(header + 18, 4));
    const int32_t height = static_cast<int32_t>(littleEndian(header + 22, 4));
    const uint32_t bits = littleEndian(header + 28, 2);
    const uint32_t compression = littleEndian(header + 30, 4);
    const uint32_t colours = littleEndian(header + 46, 4);
    return width > 0 && height > 0 && (bits == 8 || bits == 24) && compression == 0 && colours <= 256;
}

}  // namespace

extern "C" {

SDL_RWops* SDLCALL SDL_RWFromFP(FILE* fp, int autoclose)
{
    SDL_RWops* rw = static_cast<SDL_RWops*>(std::calloc(1, sizeof(SDL_RWops)));
    if (!rw) {
        real().setError("Out of memory");
        return nullptr;
    }
    rw->seek = streamSeek;
    rw->read = streamRead;
    rw->write = streamWrite;
    rw->close = streamClose;
    rw->hidden.stdio.fp = fp;
    rw->hidden.stdio.autoclose = autoclose;
    return rw;
}

SDL_Surface* SDLCALL SDL_LoadBMP_RW(SDL_RWops* src, int freesrc)
{
    const int start = src ? SDL_RWseek(src, 0, RW_SEEK_CUR) : -1;
    if (start >= 0 && isPlainBitmap(src, start)) {
        const char* why = nullptr;
        SDL_Surface* surface = decodeBitmap(src, &why);
        if (surface) {
            ownSurfaces().push_back(surface);
            if (freesrc)
                SDL_RWclose(src);
            return surface;
        }
        SDL_RWseek(src, start, RW_SEEK_SET);
    }
    return real().loadBmp(src, freesrc);
}

void SDLCALL SDL_FreeSurface(SDL_Surface* surface)
{
    if (takeOwnSurface(surface))
        freeDecodedBitmap(surface);
    else if (surface)
        real().freeSurface(surface);
}

int SDLCALL SDL_LockSurface(SDL_Surface* surface)
{
    return isOwnSurface(surface) ? 0 : real().lockSurface(surface);
}

void SDLCALL SDL_UnlockSurface(SDL_Surface* surface)
{
    if (!isOwnSurface(surface))
        real().unlockSurface(surface);
}

void SDLCALL SDL_SetError(const char* fmt, ...)
{
    // The model sets fixed texts and "Couldn't open %s": a pattern whose
    // conversions are all %s goes to the library with its names as they are,
    // which it formats (and cuts) its own way; any other is formatted here.
    int names = 0;
    bool onlyNames = true;
    for (const char* c = fmt; *c; ++c) {
        if (*c != '%')
            continue;
        if (c[1] == '%') {
            ++c;
        } else if (c[1] == 's') {
            ++names;
            ++c;
        } else {
            onlyNames = false;
        }
    }
    va_list args;
    va_start(args, fmt);
    if (onlyNames && names <= 3) {
        const char* name[3] = {nullptr, nullptr, nullptr};
        for (int i = 0; i < names; ++i)
            name[i] = va_arg(args, const char*);
        real().setError(fmt, name[0], name[1], name[2]);
    } else {
        char text[4096];
        std::vsnprintf(text, sizeof text, fmt, args);
        real().setError("%s", text);
    }
    va_end(args);
}

char* SDLCALL SDL_GetError(void) { return real().getError(); }

}  // extern "C"
