// Combines a 24-bit colour bitmap and an 8-bit mask bitmap into RGBA bytes.
#include "effects/MaskedImage.h"
#include "files/PrintableText.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "effects/BitmapReader.h"
#include "files/RegularFile.h"

namespace {

// Where the pictures come from. The desktop reads them with SDL's loader.
// The web port's loader reads only files it opened itself, gives 32-bit
// surfaces and keeps no error text: there the reader of our own decodes the
// stream into surfaces of its own, which SDL must neither lock nor free.
#ifdef __EMSCRIPTEN__
SDL_Surface* decodeSurface(SDL_RWops* rw, const char** why)
{
    SDL_Surface* surface = decodeBitmap(rw, why);
    SDL_RWclose(rw);
    return surface;
}
void freeSurface(SDL_Surface* surface) { freeDecodedBitmap(surface); }
void lockSurface(SDL_Surface*) {}
void unlockSurface(SDL_Surface*) {}
const char* cannotOpen(const char* file)
{
    static std::string text;
    text = std::string("Couldn't open ") + file;
    return text.c_str();
}
#else
SDL_Surface* decodeSurface(SDL_RWops* rw, const char** why)
{
    SDL_Surface* surface = SDL_LoadBMP_RW(rw, 1);
    if (!surface)
        *why = SDL_GetError();
    return surface;
}
void freeSurface(SDL_Surface* surface) { SDL_FreeSurface(surface); }
void lockSurface(SDL_Surface* surface) { SDL_LockSurface(surface); }
void unlockSurface(SDL_Surface* surface) { SDL_UnlockSurface(surface); }
// The text SDL gives a file it cannot open.
const char* cannotOpen(const char* file)
{
    SDL_SetError("Couldn't open %s", file);
    return SDL_GetError();
}
#endif

const int kColourBitsPerPixel = 24;  // bits: blue, green, red bytes per pixel
const int kMaskBitsPerPixel = 8;     // bits: one palette index per pixel, used as alpha

// Why a pair cannot be combined: the end of the loader's error line.
const char* const kNotColourBitmap = "not a 24-bit colour bitmap";
const char* const kNotMaskBitmap = "not an 8-bit mask bitmap";
const char* const kMaskSizeDiffers = "mask size differs from the colour bitmap";
const char* const kTooLarge = "bitmap larger than 8192 pixels on a side";
const char* const kNotRegularFile = "not a regular file";

// Pictures become textures; nothing the game draws needs more, and a header
// that claims more would have the loader allocate gigabytes first.
const int64_t kMaxSide = 8192;

uint32_t littleEndian(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Whether the BMP header at the start of rw claims a picture too large to
// load; anything that is not a readable BMP header is left to the loader.
bool claimsTooLarge(SDL_RWops* rw)
{
    uint8_t header[26];
    const bool read = SDL_RWread(rw, header, 1, sizeof header) == sizeof header;
    SDL_RWseek(rw, 0, RW_SEEK_SET);
    if (!read || header[0] != 'B' || header[1] != 'M')
        return false;
    int64_t w = 0;
    int64_t h = 0;
    if (littleEndian(header + 14, 4) == 12) {  // the old 12-byte header: unsigned 16-bit sizes
        w = littleEndian(header + 18, 2);
        h = littleEndian(header + 20, 2);
    } else {
        w = static_cast<int32_t>(littleEndian(header + 18, 4));
        h = static_cast<int32_t>(littleEndian(header + 22, 4));
    }
    return w > kMaxSide || w < -kMaxSide || h > kMaxSide || h < -kMaxSide;
}

[[noreturn]] void failLoading(const char* file, const char* reason)
{
    // The names come from a train file: no control character in them may
    // start a line of its own.
    std::fprintf(stderr, "Error while loading %s: %s\n", printableName(file).c_str(),
                 printableName(reason).c_str());
    std::fflush(stderr);
    std::exit(1);
}

// Opens a BMP file for SDL's loader: null, with the reason in why, when it
// cannot be opened or is not a regular file. The file is opened without
// blocking and checked on the opened descriptor, which SDL then reads, so a
// FIFO, a device or a folder is refused before anything is read from it.
SDL_RWops* openBitmap(const char* file, const char** why)
{
    FileRefusal refusal = FileAccepted;
    const int fd = openRegularFile(file, SIZE_MAX, &refusal);
    FILE* stream = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!stream) {
        if (fd >= 0)
            close(fd);
        if (refusal == FileNotRegular) {
            *why = kNotRegularFile;
        } else {
            *why = cannotOpen(file);
        }
        return nullptr;
    }
    SDL_RWops* rw = SDL_RWFromFP(stream, SDL_TRUE);
    if (!rw) {
        std::fclose(stream);
        *why = SDL_GetError();
    }
    return rw;
}

// Loads a BMP file or ends the process naming it.
SDL_Surface* loadBitmap(const char* file)
{
    const char* why = nullptr;
    SDL_Surface* surface = readBitmapFile(file, &why);
    if (!surface)
        failLoading(file, why);
    return surface;
}

}  // namespace

SDL_Surface* readBitmapFile(const char* file, const char** why)
{
    // The open failure is reported itself: the loader would replace its
    // error text with one about a missing source.
    SDL_RWops* rw = openBitmap(file, why);
    if (!rw)
        return nullptr;
    // The header's size check bounds what SDL allocates and reads.
    if (claimsTooLarge(rw)) {
        SDL_RWclose(rw);
        *why = kTooLarge;
        return nullptr;
    }
    return decodeSurface(rw, why);
}

MaskedImage::~MaskedImage() { release(); }

void MaskedImage::release()
{
    if (colour)
        freeSurface(colour);
    colour = nullptr;
    if (mask)
        freeSurface(mask);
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

    lockSurface(image.colour);
    lockSurface(image.mask);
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
    unlockSurface(image.mask);
    unlockSurface(image.colour);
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
