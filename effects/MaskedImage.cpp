// Combines a 24-bit colour bitmap and an 8-bit mask bitmap into RGBA bytes.
#include "effects/MaskedImage.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace {

const int kColourBitsPerPixel = 24;  // bits: blue, green, red bytes per pixel
const int kMaskBitsPerPixel = 8;     // bits: one palette index per pixel, used as alpha

// Why a pair cannot be combined: the end of the loader's error line.
const char* const kNotColourBitmap = "not a 24-bit colour bitmap";
const char* const kNotMaskBitmap = "not an 8-bit mask bitmap";
const char* const kMaskSizeDiffers = "mask size differs from the colour bitmap";

[[noreturn]] void failLoading(const char* file, const char* reason)
{
    std::fprintf(stderr, "Error while loading %s: %s\n", file, reason);
    std::fflush(stderr);
    std::exit(1);
}

// Loads a BMP file or ends the process naming it.
SDL_Surface* loadBitmap(const char* file)
{
    SDL_RWops* rw = SDL_RWFromFile(file, "rb");
    // Report the open failure itself: the loader would replace SDL's error
    // text with one about its missing source.
    if (!rw)
        failLoading(file, SDL_GetError());
    SDL_Surface* surface = SDL_LoadBMP_RW(rw, 1);
    if (!surface)
        failLoading(file, SDL_GetError());
    return surface;
}

}  // namespace

MaskedImage::~MaskedImage() { release(); }

void MaskedImage::release()
{
    if (colour)
        SDL_FreeSurface(colour);
    colour = nullptr;
    if (mask)
        SDL_FreeSurface(mask);
    mask = nullptr;
    width = 0;
    height = 0;
    std::vector<uint8_t>().swap(rgba);
}

bool combineMaskedImage(MaskedImage& image, const char** why)
{
    const char* problem = nullptr;
    if (!image.colour || image.colour->format->BitsPerPixel != kColourBitsPerPixel)
        problem = kNotColourBitmap;
    else if (!image.mask || image.mask->format->BitsPerPixel != kMaskBitsPerPixel)
        problem = kNotMaskBitmap;
    else if (image.mask->w != image.colour->w || image.mask->h != image.colour->h)
        problem = kMaskSizeDiffers;
    if (problem) {
        if (why)
            *why = problem;
        return false;
    }

    SDL_LockSurface(image.colour);
    SDL_LockSurface(image.mask);
    image.width = image.colour->w;
    image.height = image.colour->h;
    image.rgba.assign(static_cast<size_t>(image.width) * image.height * 4, 0);
    // Rows are walked by each surface's own pitch, so any width works: SDL pads
    // every row to a multiple of 4 bytes.
    const uint8_t* colourPixels = static_cast<const uint8_t*>(image.colour->pixels);
    const uint8_t* maskPixels = static_cast<const uint8_t*>(image.mask->pixels);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* c = colourPixels + static_cast<size_t>(y) * image.colour->pitch;
        const uint8_t* m = maskPixels + static_cast<size_t>(y) * image.mask->pitch;
        uint8_t* out = image.rgba.data() + static_cast<size_t>(y) * image.width * 4;
        for (int x = 0; x < image.width; ++x) {
            out[4 * x] = c[3 * x + 2];      // red
            out[4 * x + 1] = c[3 * x + 1];  // green
            out[4 * x + 2] = c[3 * x];      // blue
            out[4 * x + 3] = m[x];          // alpha
        }
    }
    SDL_UnlockSurface(image.mask);
    SDL_UnlockSurface(image.colour);
    return true;
}

void loadMaskedImage(MaskedImage& image, const char* colourFile, const char* maskFile)
{
    image.release();
    image.colour = loadBitmap(colourFile);
    // A colour bitmap that cannot be used is reported before the mask is tried.
    if (image.colour->format->BitsPerPixel != kColourBitsPerPixel)
        failLoading(colourFile, kNotColourBitmap);
    image.mask = loadBitmap(maskFile);
    const char* why = nullptr;
    if (!combineMaskedImage(image, &why))
        failLoading(why == kNotColourBitmap ? colourFile : maskFile, why);
}
