// Fuzz target of the masked image: two BMP files from one input, loaded by
// SDL from memory, then combined. Any pair either combines into exactly
// width x height RGBA pixels or is refused; nothing is read outside the two
// surfaces. Input layout: a 4-byte little-endian length n, then n bytes of
// the colour bitmap, then the mask bitmap.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

SDL_Surface* loadFromMemory(const uint8_t* bytes, size_t size)
{
    if (!announcesModestSize(bytes, size))
        return nullptr;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes, static_cast<int>(size));
    return rw ? SDL_LoadBMP_RW(rw, 1) : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const size_t colourSize = readLe(data, 4) % (size - 4 + 1);
    const uint8_t* colourBytes = data + 4;
    const uint8_t* maskBytes = colourBytes + colourSize;
    const size_t maskSize = size - 4 - colourSize;

    MaskedImage image;  // frees whatever surfaces it was given
    image.colour = loadFromMemory(colourBytes, colourSize);
    if (!image.colour)
        return 0;
    image.mask = loadFromMemory(maskBytes, maskSize);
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
