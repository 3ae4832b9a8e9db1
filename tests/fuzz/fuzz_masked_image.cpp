// Fuzz target of the masked image: two BMP files from one input, loaded by
// SDL from memory, then combined. Any pair either combines into exactly
// width x height RGBA pixels or is refused; nothing is read outside the two
// surfaces. Input layout: a 4-byte little-endian length n, then n bytes of
// the colour bitmap, then the mask bitmap. Each bitmap is also put on disk in
// a form the length's top byte chooses (a file, a link, a FIFO, a folder) and
// loaded from there as the game loads it: a regular file gives the surface
// loaded from memory (unless its header claims more than 8192 pixels on a
// side, or puts the pixels before the start), anything else is refused as not
// a regular file. The web build's own BMP reader reads each bitmap from
// memory too: where it or SDL gives a surface the game can use (24 or 8
// bits), both give the same one (with sdl12-compat, which the reader follows).
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzFiles.h"
#include "effects/BitmapReader.h"
#include "effects/MaskedImage.h"

namespace {

// SDL allocates the surface a header announces before it reads any pixel, so
// a few header bytes could ask for gigabytes. Such inputs are skipped: they
// exercise SDL's allocator, not the combination.
const int64_t kMaxPixels = 1 << 22;  // pixels per bitmap

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_masked_image: %s\n", what);
        std::abort();
    }
}

uint32_t readLe(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The picture size a BMP header announces, either header form.
bool announcesModestSize(const uint8_t* bmp, size_t size)
{
    if (size < 26)
        return true;  // too short to be loaded at all
    int64_t w;
    int64_t h;
    if (readLe(bmp + 14, 4) == 12) {  // the old 12-byte header: unsigned 16-bit sizes
        w = readLe(bmp + 18, 2);
        h = readLe(bmp + 20, 2);
    } else {
        w = static_cast<int32_t>(readLe(bmp + 18, 4));
        h = static_cast<int32_t>(readLe(bmp + 22, 4));
    }
    return std::llabs(w) * std::llabs(h) <= kMaxPixels;
}

// Whether the header puts the pixel data before the start of the file, as the
// classic SDL 1.2 reads the offset (signed, 32 bits): a file then refuses the
// seek, while memory clamps it to the first byte and loads what is there.
bool pixelsBeforeTheStart(const uint8_t* bmp, size_t size)
{
    return size >= 14 && static_cast<int32_t>(readLe(bmp + 10, 4)) < 0;
}

SDL_Surface* loadFromMemory(const uint8_t* bytes, size_t size)
{
    if (!announcesModestSize(bytes, size))
        return nullptr;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes, static_cast<int>(size));
    return rw ? SDL_LoadBMP_RW(rw, 1) : nullptr;
}

const int64_t kMaxSide = 8192;  // pixels: what the file loader takes on a side

bool sameSurface(const SDL_Surface* a, const SDL_Surface* b)
{
    if (a->w != b->w || a->h != b->h || a->pitch != b->pitch ||
        a->format->BitsPerPixel != b->format->BitsPerPixel)
        return false;
    return std::memcmp(a->pixels, b->pixels, static_cast<size_t>(a->pitch) * a->h) == 0;
}

// The file loader on the bytes in the given form against the surface loaded
// from memory (null when memory refused them or they were skipped).
void checkLoadFromDisk(const uint8_t* bytes, size_t size, fuzz_files::Form form, int slot,
                       const SDL_Surface* fromMemory)
{
    if (!announcesModestSize(bytes, size))
        return;  // skipped from memory too
    const std::string path = fuzz_files::place(bytes, size, form, slot);
    const char* why = nullptr;
    SDL_Surface* fromDisk = readBitmapFile(path.c_str(), &why);
    if (!fuzz_files::readable(form)) {
        check(!fromDisk && why && std::strcmp(why, "not a regular file") == 0,
              "a bitmap that is not a regular file was not refused as such");
    } else if (!fromDisk) {
        check(why != nullptr, "refused without a reason");
        check(!fromMemory || pixelsBeforeTheStart(bytes, size) ||
                  ((fromMemory->w > kMaxSide || fromMemory->h > kMaxSide) &&
                   std::strcmp(why, "bitmap larger than 8192 pixels on a side") == 0),
              "the file refused what memory loaded");
    } else {
        check(fromMemory && sameSurface(fromDisk, fromMemory), "the file loaded other than memory");
    }
    if (fromDisk)
        SDL_FreeSurface(fromDisk);
}

// Whether the web build's reader is held to SDL's on these bytes. Left out:
// run-length and channel-mask files, which only SDL's loader reads as it
// does, and headers the file ends inside or that claim 2 GiB, where what SDL
// gives depends on its stream's way with a short read or a far seek.
bool comparableWithOwnReader(const uint8_t* bmp, size_t size)
{
    if (size < 18 || !announcesModestSize(bmp, size))
        return false;
    const uint32_t headerSize = readLe(bmp + 14, 4);
    if (headerSize > 0x7fffffffu)
        return false;
    const uint64_t complete = 14 + (headerSize >= 40 ? (headerSize < 56 ? headerSize : 56) + 12 : 12);
    if (size < complete)
        return false;
    const uint32_t compression = headerSize >= 40 ? readLe(bmp + 30, 4) : 0;
    return compression != 1 && compression != 2 && compression != 3;
}

void checkOwnReader(const uint8_t* bytes, size_t size, const SDL_Surface* sdl)
{
    if (!comparableWithOwnReader(bytes, size))
        return;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes, static_cast<int>(size));
    const char* why = nullptr;
    SDL_Surface* ours = rw ? decodeBitmap(rw, &why) : nullptr;
    if (rw)
        SDL_RWclose(rw);
    const int sdlBits = sdl ? sdl->format->BitsPerPixel : 0;
    const int ourBits = ours ? ours->format->BitsPerPixel : 0;
    // The reader follows sdl12-compat's loader; the classic SDL 1.2 library's
    // answers otherwise on many edge cases, so there the reader is only run.
    static const bool classicLibrary = SDL_Linked_Version()->patch < 50;
    if (!classicLibrary && (sdlBits == 24 || sdlBits == 8 || ourBits == 24 || ourBits == 8)) {
        check(sdl && ours, "the web build's reader and SDL's disagree on a picture the game can use");
        check(ourBits == sdlBits && ours->w == sdl->w && ours->h == sdl->h && ours->pitch == sdl->pitch,
              "the web build's reader gives another format or size than SDL's");
        for (int y = 0; y < sdl->h; ++y)
            check(std::memcmp(static_cast<const uint8_t*>(sdl->pixels) + static_cast<size_t>(y) * sdl->pitch,
                              static_cast<const uint8_t*>(ours->pixels) + static_cast<size_t>(y) * ours->pitch,
                              static_cast<size_t>(sdl->w) * sdl->format->BytesPerPixel) == 0,
                  "the web build's reader gives other pixels than SDL's");
    }
    if (!ours)
        check(why != nullptr, "the web build's reader refused without a reason");
    else
        freeDecodedBitmap(ours);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint32_t word = readLe(data, 4);
    const size_t colourSize = word % (size - 4 + 1);
    const uint8_t* colourBytes = data + 4;
    const uint8_t* maskBytes = colourBytes + colourSize;
    const size_t maskSize = size - 4 - colourSize;
    // Forms that hold the bytes as they are (the size cap is for text files).
    const int kBitmapForms = fuzz_files::AsFolder + 1;
    const auto colourForm = static_cast<fuzz_files::Form>((word >> 24) % kBitmapForms);
    const auto maskForm = static_cast<fuzz_files::Form>((word >> 28) % kBitmapForms);

    MaskedImage image;  // frees whatever surfaces it was given
    image.colour = loadFromMemory(colourBytes, colourSize);
    checkOwnReader(colourBytes, colourSize, image.colour);
    checkLoadFromDisk(colourBytes, colourSize, colourForm, 0, image.colour);
    if (!image.colour)
        return 0;
    image.mask = loadFromMemory(maskBytes, maskSize);
    checkOwnReader(maskBytes, maskSize, image.mask);
    checkLoadFromDisk(maskBytes, maskSize, maskForm, 1, image.mask);
    if (!image.mask)
        return 0;

    const char* why = nullptr;
    if (!combineMaskedImage(image, &why)) {
        check(why != nullptr && image.rgba.empty(), "refused without a reason, or with pixels");
        return 0;
    }
    check(image.width == image.colour->w && image.height == image.colour->h, "size not the colour's");
    check(image.rgba.size() == static_cast<size_t>(image.width) * image.height * 4, "wrong buffer size");
    return 0;
}
