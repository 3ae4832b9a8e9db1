// Reads BMP pictures into surfaces of the same format as SDL's loader gives.
#include "effects/BitmapReader.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const int64_t kMaxSide = 8192;  // pixels on a side, as the file loader allows

// The compression field: SDL's loader takes every value but the two
// run-length ones as uncompressed rows, and for 16 and 32 bits any value but
// BI_RGB as rows with channel masks of their own.
const uint32_t kUncompressed = 0;  // BI_RGB
const uint32_t kRunLength8 = 1;    // BI_RLE8
const uint32_t kRunLength4 = 2;    // BI_RLE4
const uint32_t kBitFields = 3;     // BI_BITFIELDS

// The texts of the refusals, in SDL's words where SDL refuses the same.
const char* const kNotBmp = "File is not a Windows BMP file";
const char* const kReadError = "Error reading from datastream";
const char* const kSeekError = "Error seeking in datastream";
const char* const kCompressed = "Compressed BMP files not supported";
const char* const kNoPixelFormat = "Unknown pixel format";
const char* const kBadDepth = "BMP images of this depth are not supported";
const char* const kBadSize = "BMP file with bad dimensions";
const char* const kTooLarge = "bitmap larger than 8192 pixels on a side";
const char* const kOutOfPalette = "A BMP image contains a pixel with a color out of the palette";
const char* const kNoMemory = "Out of memory";

// One allocation holds the surface record, its format, its palette and its
// pixels, so that one free releases them all.
struct Block {
    SDL_Surface surface;
    SDL_PixelFormat format;
    SDL_Palette palette;
    SDL_Color colours[256];
};

uint32_t le(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

bool readAll(SDL_RWops* rw, void* into, size_t bytes)
{
    return bytes == 0 || static_cast<size_t>(SDL_RWread(rw, into, 1, bytes)) == bytes;
}

// The header fields the reader uses, both header forms.
struct Header {
    uint32_t pixelOffset = 0;  // from the start of the file
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0;  // negative: the top row first
    int bitCount = 0;
    uint32_t compression = kUncompressed;
    uint32_t coloursUsed = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
};

SDL_Surface* refuse(const char** why, const char* reason)
{
    *why = reason;
    return nullptr;
}

}  // namespace

SDL_Surface* decodeBitmap(SDL_RWops* rw, const char** why)
{
    const long start = rw ? SDL_RWseek(rw, 0, RW_SEEK_CUR) : -1;
    if (start < 0)
        return refuse(why, kSeekError);

    // After the magic, header fields the file ends before read as zero, as
    // in SDL's loader: such a file is refused when its pixels are missing.
    uint8_t fileHeader[14] = {};
    if (!readAll(rw, fileHeader, 2) || fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return refuse(why, kNotBmp);
    SDL_RWread(rw, fileHeader + 2, 1, 12);
    Header h;
    h.pixelOffset = le(fileHeader + 10, 4);

    uint8_t info[56] = {};
    SDL_RWread(rw, info, 1, 4);
    h.headerSize = le(info, 4);
    size_t headerRead = 4;
    if (h.headerSize == 12) {
        SDL_RWread(rw, info + 4, 1, 8);
        headerRead = 12;
        h.width = le(info + 4, 2);
        h.height = le(info + 6, 2);
        h.bitCount = static_cast<int>(le(info + 10, 2));
    } else if (h.headerSize >= 40) {
        SDL_RWread(rw, info + 4, 1, 36);
        h.compression = le(info + 16, 4);
        // The channel masks of a longer header, for BI_BITFIELDS, as far as
        // the file holds them (the rest read as zero).
        const size_t masks = h.compression != kBitFields ? 0 : h.headerSize >= 56 ? 16 : h.headerSize >= 52 ? 12 : 0;
        if (masks > 0)
            SDL_RWread(rw, info + 40, 1, masks);
        headerRead = 40 + masks;
        h.width = static_cast<int32_t>(le(info + 4, 4));
        h.height = static_cast<int32_t>(le(info + 8, 4));
        h.bitCount = static_cast<int>(le(info + 14, 2));
        h.coloursUsed = le(info + 32, 4);
        if (h.headerSize >= 56) {
            for (int i = 0; i < 4; ++i)
                h.masks[i] = le(info + 40 + 4 * i, 4);
        } else if (h.headerSize >= 52) {
            for (int i = 0; i < 3; ++i)
                h.masks[i] = le(info + 40 + 4 * i, 4);
        }
    } else {
        return refuse(why, kNotBmp);
    }
    // A header larger than the parts read: the rest is skipped, by a seek
    // within what a 32-bit offset reaches, as SDL's stream takes it.
    // What was read is counted from where the stream is: a file that ended
    // inside the header leaves more to skip.
    const long at = SDL_RWseek(rw, 0, RW_SEEK_CUR);
    if (at < 0)
        return refuse(why, kSeekError);
    headerRead = static_cast<size_t>(at - start - 14);
    if (h.headerSize > headerRead &&
        (h.headerSize - headerRead > 0x7fffffffu ||
         SDL_RWseek(rw, static_cast<long>(h.headerSize - headerRead), RW_SEEK_CUR) < 0))
        return refuse(why, kSeekError);
    if (h.compression == kRunLength8 || h.compression == kRunLength4)
        return refuse(why, kCompressed);
    // BI_BITFIELDS: the 40-byte header keeps the channel masks just after
    // it; masks the file ends before read as zero, and zero masks stand for
    // the depth's own. A palette still starts right after the header.
    if (h.compression == kBitFields && h.headerSize == 40) {
        uint8_t masks[12] = {};
        SDL_RWread(rw, masks, 1, sizeof masks);
        for (int i = 0; i < 3; ++i)
            h.masks[i] = le(masks + 4 * i, 4);
    }
    const bool zeroMasks = h.masks[0] == 0 && h.masks[1] == 0 && h.masks[2] == 0;
    if (h.compression == kBitFields && h.bitCount <= 8 && !zeroMasks)
        return refuse(why, kNoPixelFormat);
    const bool ownMasks = (h.bitCount == 16 || h.bitCount == 32) && h.compression == kBitFields && !zeroMasks;
    // 24 bits keep their bytes in blue-green-red or red-green-blue order:
    // other masks make no pixel format.
    const bool redFirst = h.compression == kBitFields && h.bitCount == 24 && h.masks[0] == 0xff &&
                          h.masks[1] == 0xff00 && h.masks[2] == 0xff0000;
    if (h.compression == kBitFields && h.bitCount == 24 && !zeroMasks && !redFirst &&
        !(h.masks[0] == 0xff0000 && h.masks[1] == 0xff00 && h.masks[2] == 0xff))
        return refuse(why, kNoPixelFormat);

    const bool topFirst = h.height < 0;
    const int64_t width = h.width;
    const int64_t height = topFirst ? -h.height : h.height;
    if (width > kMaxSide || height > kMaxSide)
        return refuse(why, kTooLarge);
    if (width <= 0 || height <= 0)
        return refuse(why, kBadSize);

    // Pictures of fewer than 8 bits a pixel are spread to one byte a pixel.
    int surfaceBits = 0;
    switch (h.bitCount) {
    case 1:
    case 2:
    case 4:
    case 8:
        surfaceBits = 8;
        break;
    case 16:
    case 24:
    case 32:
        surfaceBits = h.bitCount;
        break;
    default:
        return refuse(why, kBadDepth);
    }
    const bool palettised = surfaceBits == 8;
    // The palette of a spread picture holds 256 colours unless the header
    // names fewer; a header that names more than 256 gets 256.
    if (palettised && (h.coloursUsed == 0 || h.coloursUsed > 256))
        h.coloursUsed = 256;

    const size_t bytesPerPixel = static_cast<size_t>(surfaceBits) / 8;
    const size_t pitch = (static_cast<size_t>(width) * bytesPerPixel + 3) & ~static_cast<size_t>(3);
    const size_t pixelBytes = pitch * static_cast<size_t>(height);
    void* memory = std::calloc(1, sizeof(Block) + pixelBytes);
    if (!memory)
        return refuse(why, kNoMemory);
    Block* block = new (memory) Block();
    uint8_t* pixels = static_cast<uint8_t*>(memory) + sizeof(Block);
    SDL_Surface* surface = &block->surface;
    SDL_PixelFormat* format = &block->format;
    surface->format = format;
    surface->w = static_cast<int>(width);
    surface->h = static_cast<int>(height);
    surface->pitch = static_cast<decltype(surface->pitch)>(pitch);
    surface->pixels = pixels;
    surface->clip_rect.w = static_cast<decltype(surface->clip_rect.w)>(width);
    surface->clip_rect.h = static_cast<decltype(surface->clip_rect.h)>(height);
    surface->refcount = 1;
    // 16 bits of BI_RGB are five bits a channel: a 15-bit surface.
    const bool fiveBitChannels = surfaceBits == 16 && h.compression == kUncompressed;
    format->BitsPerPixel = static_cast<Uint8>(fiveBitChannels ? 15 : surfaceBits);
    format->BytesPerPixel = static_cast<Uint8>(bytesPerPixel);
    if (surfaceBits == 24) {
        format->Rmask = redFirst ? 0x000000ff : 0x00ff0000;
        format->Gmask = 0x0000ff00;
        format->Bmask = redFirst ? 0x00ff0000 : 0x000000ff;
    } else if (surfaceBits == 16 || surfaceBits == 32) {
        // Channel masks: the file's own, five bits a channel for BI_RGB's 16
        // bits, five-six-five for 16 bits otherwise, bytes for 32 bits.
        const bool five = fiveBitChannels;
        format->Rmask = ownMasks ? h.masks[0] : surfaceBits == 32 ? 0x00ff0000 : five ? 0x7c00 : 0xf800;
        format->Gmask = ownMasks ? h.masks[1] : surfaceBits == 32 ? 0x0000ff00 : five ? 0x03e0 : 0x07e0;
        format->Bmask = ownMasks ? h.masks[2] : surfaceBits == 32 ? 0x000000ff : 0x001f;
        format->Amask = ownMasks ? h.masks[3] : 0;
    }

    if (palettised) {
        SDL_Palette* palette = &block->palette;
        palette->colors = block->colours;
        palette->ncolors = static_cast<int>(h.coloursUsed);
        format->palette = palette;
        const size_t entry = h.headerSize == 12 ? 3 : 4;
        SDL_RWseek(rw, start + 14 + static_cast<long>(h.headerSize), RW_SEEK_SET);
        // Entries the file ends before stay white, as in SDL's palettes.
        uint8_t bytes[256 * 4];
        std::memset(bytes, 255, sizeof bytes);
        SDL_RWread(rw, bytes, 1, entry * h.coloursUsed);
        for (uint32_t i = 0; i < h.coloursUsed; ++i) {
            block->colours[i].b = bytes[entry * i];
            block->colours[i].g = bytes[entry * i + 1];
            block->colours[i].r = bytes[entry * i + 2];
        }
    }

    // The pixels' offset is unsigned; SDL's stream seeks no further than a
    // 32-bit signed offset reaches.
    const uint64_t pixelStart = static_cast<uint64_t>(start) + h.pixelOffset;
    if (pixelStart > 0x7fffffffu || SDL_RWseek(rw, static_cast<long>(pixelStart), RW_SEEK_SET) < 0) {
        freeDecodedBitmap(surface);
        return refuse(why, kSeekError);
    }
    // Each row of the file padded to a multiple of 4 bytes, bottom row first
    // unless the height is negative.
    const size_t fileRow = ((static_cast<size_t>(width) * h.bitCount + 31) / 32) * 4;
    uint8_t* row = static_cast<uint8_t*>(std::malloc(fileRow));
    if (!row) {
        freeDecodedBitmap(surface);
        return refuse(why, kNoMemory);
    }
    // Rows of fewer than 8 bits a pixel need only the bytes their pixels are
    // in: the padding after them may be missing at the end of the file.
    const size_t needed = h.bitCount < 8 ? (static_cast<size_t>(width) * h.bitCount + 7) / 8 : fileRow;
    const char* problem = nullptr;
    for (int64_t y = 0; y < height && !problem; ++y) {
        if (static_cast<size_t>(SDL_RWread(rw, row, 1, fileRow)) < needed) {
            problem = kReadError;
            break;
        }
        uint8_t* out = pixels + pitch * static_cast<size_t>(topFirst ? y : height - 1 - y);
        if (h.bitCount >= 8) {
            std::memcpy(out, row, static_cast<size_t>(width) * bytesPerPixel);
        } else {
            const int perByte = 8 / h.bitCount;
            const unsigned valueMask = (1u << h.bitCount) - 1;
            for (int64_t x = 0; x < width; ++x) {
                const int shift = 8 - h.bitCount * (1 + static_cast<int>(x % perByte));
                out[x] = static_cast<uint8_t>((row[x / perByte] >> shift) & valueMask);
            }
        }
        if (palettised) {
            for (int64_t x = 0; x < width; ++x)
                if (out[x] >= h.coloursUsed)
                    problem = kOutOfPalette;
        }
    }
    std::free(row);
    if (problem) {
        freeDecodedBitmap(surface);
        return refuse(why, problem);
    }
    return surface;
}

void freeDecodedBitmap(SDL_Surface* surface)
{
    // The surface is the first member of its block.
    std::free(surface);
}
