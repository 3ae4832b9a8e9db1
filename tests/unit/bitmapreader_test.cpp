// The BMP reader of the web build against SDL's own loader on the desktop:
// for every picture both take, the same format, palette and pixels; for every
// one SDL refuses, a refusal too.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "effects/BitmapReader.h"
#include "tests/support/ModelTestSupport.h"

namespace {

using model_test::put16;
using model_test::put32;

// What a test picture's file says; the pixel values follow a pattern of the
// depth, so every pixel and every row differs from its neighbours.
struct Picture {
    // The table of pictures below is filled by position, so a new field belongs at the end with a
    // default. The name is also the key by which the list of library differences finds a picture,
    // so rename it in both places.
    const char* name;
    int width;
    int height;  // negative: the top row first
    int bits;
    uint32_t compression = 0;
    uint32_t headerSize = 40;  // 12, 40 or 108
    uint32_t coloursUsed = 0;  // the header's field; the palette holds paletteEntries
    int paletteEntries = -1;   // -1: as many as the depth needs
    int32_t offsetShift = 0;   // added to the true pixel offset
    // Must not exceed the file's length: the size is subtracted before a cast to size_t, which
    // would turn a negative result into a huge one.
    int64_t cut = 0;           // bytes cut from the end of the file
    bool badMagic = false;
    bool outOfPalette = false;  // one pixel index beyond the colours used
};

// The parts follow in file order: 14-byte file header, picture header, channel masks, palette,
// rows. Every size in the headers is worked out for the whole picture, so a cut file still claims
// its full length.
std::vector<uint8_t> fileOf(const Picture& p)
{
    const bool palettised = p.bits <= 8;
    int entries = p.paletteEntries;
    // A palette as long as the colours used, or else as the depth allows: 4 bits give 16 entries.
    // A set paletteEntries breaks that link, as where 300 colours are claimed and 256 stored.
    if (entries < 0)
        entries = palettised ? static_cast<int>(p.coloursUsed ? p.coloursUsed : 1u << p.bits) : 0;
    const uint32_t entrySize = p.headerSize == 12 ? 3 : 4;
    // With a 40-byte header the three masks follow it as 12 extra bytes; the 108-byte header has
    // them inside, so nothing is added there.
    const uint32_t masks = p.compression == 3 && p.headerSize == 40 && p.bits >= 16 ? 12 : 0;
    // Rows are rounded up to whole 32-bit words: 2 pixels of 24 bits are 48 bits, (48 + 31) / 32 =
    // 2 words, so 8 bytes with 2 of padding.
    const uint32_t rowBytes = ((uint32_t(p.width) * uint32_t(p.bits) + 31) / 32) * 4;
    const int rows = p.height < 0 ? -p.height : p.height;
    const uint32_t offset = 14 + p.headerSize + masks + uint32_t(entries) * entrySize;
    std::vector<uint8_t> out;
    out.insert(out.end(), {uint8_t(p.badMagic ? 'M' : 'B'), uint8_t(p.badMagic ? 'B' : 'M')});
    put32(out, offset + rowBytes * uint32_t(rows));
    put32(out, 0);
    // The largest shift used, 0x7fffffc0 on an offset of 54, gives 0x7ffffff6. That still fits an
    // int32_t, but the 24 bytes of pixels after it would end beyond 2^31.
    put32(out, uint32_t(int32_t(offset) + p.offsetShift));
    put32(out, p.headerSize);
    // This short header stores its sizes in 16 bits and has no room for compression or colours
    // used, so those two fields of Picture don't reach the file.
    if (p.headerSize == 12) {
        put16(out, uint32_t(p.width));
        put16(out, uint32_t(p.height));
        put16(out, 1);
        put16(out, uint32_t(p.bits));
    } else {
        put32(out, uint32_t(p.width));
        // A negative height goes out in two's complement, which marks a picture stored from the
        // top row down.
        put32(out, uint32_t(p.height));
        put16(out, 1);
        put16(out, uint32_t(p.bits));
        put32(out, p.compression);
        put32(out, rowBytes * uint32_t(rows));
        put32(out, 2835);
        put32(out, 2835);
        put32(out, p.coloursUsed);
        put32(out, 0);
        for (uint32_t i = 40; i < p.headerSize; i += 4)  // masks first, then colour space fields
            put32(out, i == 40 ? 0x00ff0000u : i == 44 ? 0x0000ff00u : i == 48 ? 0x000000ffu : 0u);
    }
    if (masks) {
        // 16 bits are split 5-6-5; the deeper formats take one whole byte for each channel, red
        // highest.
        put32(out, p.bits == 16 ? 0xf800u : 0x00ff0000u);
        put32(out, p.bits == 16 ? 0x07e0u : 0x0000ff00u);
        put32(out, p.bits == 16 ? 0x001fu : 0x000000ffu);
    }
    for (int i = 0; i < entries; ++i) {
        // Stored blue, green, red. Entry 1 is 4, 7, 10. The odd factors keep the bytes of a
        // channel different across 256 entries even after they wrap, so a shifted or swapped
        // palette shows.
        out.insert(out.end(), {uint8_t(3 * i + 1), uint8_t(5 * i + 2), uint8_t(7 * i + 3)});
        if (entrySize == 4)
            out.push_back(0);
    }
    // Indexes stay below the colours used, so that a picture leaves its palette only when
    // outOfPalette asks for it.
    const uint32_t values = palettised ? (p.coloursUsed ? p.coloursUsed : 1u << p.bits) : 256;
    for (int y = 0; y < rows; ++y) {
        std::vector<uint8_t> row(rowBytes, 0xEE);  // the padding too
        for (int x = 0; x < p.width; ++x) {
            const uint32_t v = uint32_t(3 * x + 11 * y + 1) % values;
            if (p.bits < 8) {
                const int perByte = 8 / p.bits;
                uint8_t& b = row[size_t(x / perByte)];
                // Clears the 0xEE filling before the first pixel of a byte is put in, so bits left
                // over after the last pixel are 0.
                if (x % perByte == 0)
                    b = 0;
                // The leftmost pixel takes the highest bits: at 4 bits the shifts are 4 and 0, at
                // 1 bit they run from 7 down to 0.
                b = uint8_t(b | v << (8 - p.bits * (1 + x % perByte)));
            } else {
                // Each byte of a pixel differs from the next by 17, so v = 1 gives 1, 18, 35 and
                // exchanged channels can't pass unnoticed.
                for (int k = 0; k < p.bits / 8; ++k)
                    row[size_t(x * (p.bits / 8) + k)] = uint8_t(v + 17 * k);
            }
        }
        // At 4 bits the byte holds two pixels: with 2 colours used it becomes 0x02, index 0 and
        // then the index 2 that has no colour.
        if (p.outOfPalette && y == rows / 2)
            row[0] = uint8_t(p.coloursUsed);  // an 8-bit picture's index beyond its colours
        out.insert(out.end(), row.begin(), row.end());
    }
    out.resize(size_t(int64_t(out.size()) - p.cut));
    return out;
}

// Why two surfaces differ, or empty when they are the same picture.
std::string difference(const SDL_Surface* sdl, const SDL_Surface* ours)
{
    // The order matters: equal sizes and depths are settled first, because the row comparison at
    // the end relies on them to stay inside both surfaces.
    const SDL_PixelFormat* a = sdl->format;
    const SDL_PixelFormat* b = ours->format;
    if (sdl->w != ours->w || sdl->h != ours->h)
        return "size";
    if (a->BitsPerPixel != b->BitsPerPixel || a->BytesPerPixel != b->BytesPerPixel)
        return "depth " + std::to_string(a->BitsPerPixel) + " against " + std::to_string(b->BitsPerPixel);
    // With 8 bits a pixel is a palette index and the masks say nothing about it.
    if (a->BitsPerPixel != 8 && (a->Rmask != b->Rmask || a->Gmask != b->Gmask || a->Bmask != b->Bmask))
        return "channel masks";
    if (sdl->pitch != ours->pitch)
        return "pitch";
    // Once this has passed, a palette in one surface means a palette in the other, so both can be
    // followed below.
    if ((a->palette == nullptr) != (b->palette == nullptr))
        return "palette present";
    if (a->palette) {
        if (a->palette->ncolors != b->palette->ncolors)
            return "palette size " + std::to_string(a->palette->ncolors) + " against " +
                   std::to_string(b->palette->ncolors);
        for (int i = 0; i < a->palette->ncolors; ++i) {
            const SDL_Color& c = a->palette->colors[i];
            const SDL_Color& d = b->palette->colors[i];
            if (c.r != d.r || c.g != d.g || c.b != d.b)
                return "palette entry " + std::to_string(i);
        }
    }
    // Compares just the bytes that hold pixels; what fills a row up to its pitch is left out.
    for (int y = 0; y < sdl->h; ++y)
        if (std::memcmp(static_cast<const uint8_t*>(sdl->pixels) + size_t(y) * sdl->pitch,
                        static_cast<const uint8_t*>(ours->pixels) + size_t(y) * ours->pitch,
                        size_t(sdl->w) * a->BytesPerPixel) != 0)
            return "pixels of row " + std::to_string(y);
    return "";
}

// Owns both surfaces and frees each with its own function, also when an ASSERT leaves the test
// early. Hand it on by reference, since a copy would free them twice.
struct Loaded {
    SDL_Surface* sdl = nullptr;
    SDL_Surface* ours = nullptr;
    const char* why = nullptr;
    ~Loaded()
    {
        if (sdl)
            SDL_FreeSurface(sdl);
        if (ours)
            freeDecodedBitmap(ours);
    }
};

// The test passes a temporary vector that is gone when the surfaces are compared, so neither
// surface may point into the bytes.
void loadBoth(const std::vector<uint8_t>& bytes, Loaded& loaded)
{
    // The closing 1 makes SDL close this stream itself. The reader gets a second stream, starting
    // at the first byte, and leaves closing it to the caller.
    loaded.sdl = SDL_LoadBMP_RW(SDL_RWFromConstMem(bytes.data(), int(bytes.size())), 1);
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    loaded.ours = decodeBitmap(rw, &loaded.why);
    SDL_RWclose(rw);
}

TEST(BitmapReader, GivesWhatSdlGivesOrRefusesWhatSdlRefuses)
{
    // The cuts are chosen by size. The 3 by 3 picture of 24 bits is 54 + 36 = 90 bytes: cutting 5
    // takes 3 of padding and 2 of pixels, cutting 60 leaves 30, less than its headers. Cutting 2
    // from the 1-bit picture takes padding alone.
    const std::vector<Picture> pictures = {
        {"24-bit, one pixel", 1, 1, 24},
        {"24-bit, rows padded by 2 bytes", 2, 3, 24},
        {"24-bit, rows padded by 3 bytes", 5, 2, 24},
        {"24-bit, rows unpadded", 4, 3, 24},
        {"24-bit, top row first", 3, -4, 24},
        {"24-bit, old 12-byte header", 3, 2, 24, 0, 12},
        {"24-bit, 108-byte header", 3, 2, 24, 0, 108},
        {"24-bit, pixels after a gap", 3, 2, 24, 0, 40, 0, -1, 6},
        {"8-bit, 256 colours", 5, 3, 8},
        {"8-bit, top row first", 6, -2, 8},
        {"8-bit, 2 colours used", 7, 2, 8, 0, 40, 2},
        {"8-bit, old 12-byte header", 3, 3, 8, 0, 12},
        {"4-bit", 5, 3, 4},
        {"4-bit, 3 colours used", 9, 2, 4, 0, 40, 3},
        {"2-bit", 7, 2, 2},
        {"1-bit", 13, 3, 1},
        {"32-bit", 3, 2, 32},
        {"16-bit", 3, 2, 16},
        {"16-bit with channel masks", 3, 2, 16, 3},
        {"32-bit with channel masks", 3, 2, 32, 3},
        {"not a BMP", 3, 2, 24, 0, 40, 0, -1, 0, 0, true},
        {"24-bit, last row cut short", 3, 3, 24, 0, 40, 0, -1, 0, 5},
        {"8-bit, palette cut short", 3, 3, 8, 0, 40, 0, -1, 0, 600},
        {"file cut inside its header", 3, 3, 24, 0, 40, 0, -1, 0, 60},
        {"zero width", 0, 3, 24},
        {"zero height", 3, 0, 24},
        {"pixels beyond the end", 3, 2, 24, 0, 40, 0, -1, 4000},
        {"more colours than 8 bits hold", 3, 2, 8, 0, 40, 300, 256},
        {"8-bit, an index beyond its 2 colours", 5, 3, 8, 0, 40, 2, -1, 0, 0, false, true},
        {"4-bit, an index beyond its 2 colours", 5, 3, 4, 0, 40, 2, -1, 0, 0, false, true},
        {"3-bit depth", 3, 2, 3},
        {"1-bit, the last row's padding missing", 13, 3, 1, 0, 40, 0, -1, 0, 2},
        {"24-bit, an unknown compression read as none", 3, 2, 24, 7},
        {"8-bit, an unknown compression read as none", 5, 2, 8, 4},
        {"24-bit with channel masks in blue-green-red order", 3, 2, 24, 3},
        {"8-bit marked as with channel masks", 5, 2, 8, 3, 40, 0, -1, 0, 0},
        {"pixels beyond what a 32-bit offset reaches", 3, 2, 24, 0, 40, 0, -1, 0x7fffffc0},
    };
    // Where the two SDL 1.2 libraries answer differently, the reader follows
    // sdl12-compat's loader; with the classic library it is held to its own
    // answer there, whether it reads the picture. (The classic loader refuses
    // 2 bits and more than 256 colours, gives 1 and 4 bits short palettes and
    // BI_RGB's 16 bits a 16-bit surface, refuses an unknown compression and
    // reads an 8-bit picture marked as with channel masks.)
    const struct {
        // Must match a picture's name exactly. A name that matches none is passed over silently,
        // and its picture then goes through the full comparison.
        const char* name;
        bool read;
    } librariesDiffer[] = {
        {"24-bit, an unknown compression read as none", true},
        {"8-bit, an unknown compression read as none", true},
        {"8-bit marked as with channel masks", false},
        {"4-bit", true},
        {"2-bit", true},
        {"1-bit", true},
        {"1-bit, the last row's padding missing", true},
        {"16-bit", true},
        {"more colours than 8 bits hold", true},
    };
    // Asks the library loaded at run time, which need not be the one whose headers were compiled
    // in.
    const bool classicLibrary = SDL_Linked_Version()->patch < 50;  // sdl12-compat is 1.2.50 on
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.name);
        Loaded loaded;
        loadBoth(fileOf(p), loaded);
        // Three answers: -1 for a picture not listed, 0 for one the reader must refuse, 1 for one
        // it must read.
        int differ = -1;
        for (const auto& d : librariesDiffer)
            if (std::strcmp(d.name, p.name) == 0)
                differ = d.read ? 1 : 0;
        if (differ >= 0 && classicLibrary) {
            EXPECT_EQ(loaded.ours != nullptr, differ == 1) << loaded.why;
            // A reason is given exactly when there is no surface.
            EXPECT_EQ(loaded.ours == nullptr, loaded.why != nullptr);
            continue;
        }
        if (!loaded.sdl) {
            EXPECT_EQ(loaded.ours, nullptr) << "SDL refused: " << SDL_GetError();
            EXPECT_NE(loaded.why, nullptr);
        } else {
            // Has to be an ASSERT, as the comparison follows the pointer; it ends the whole test,
            // so later pictures are not tried.
            ASSERT_NE(loaded.ours, nullptr) << loaded.why;
            EXPECT_EQ(difference(loaded.sdl, loaded.ours), "");
        }
    }
}

TEST(BitmapReader, ReadsTheGamesPicturesAsSdlDoes)
{
    // The paths are relative, so the test has to run from the folder that holds data/.
    for (const char* name : {"data/freight.bmp", "data/freightmask.bmp", "data/sbahn.bmp",
                             "data/sbahnmask.bmp", "data/smoke.bmp", "data/smokemask.bmp",
                             "data/steam.bmp", "data/steammask.bmp"}) {
        SCOPED_TRACE(name);
        Loaded loaded;
        loaded.sdl = SDL_LoadBMP(name);
        ASSERT_NE(loaded.sdl, nullptr);
        SDL_RWops* rw = SDL_RWFromFile(name, "rb");
        ASSERT_NE(rw, nullptr);
        loaded.ours = decodeBitmap(rw, &loaded.why);
        SDL_RWclose(rw);
        ASSERT_NE(loaded.ours, nullptr) << loaded.why;
        EXPECT_EQ(difference(loaded.sdl, loaded.ours), "");
    }
}

TEST(BitmapReader, RefusesWhatItDoesNotReadAndWhatIsTooLarge)
{
    struct Case {
        Picture picture;
        const char* why;
    };
    // The rows written for the run-length cases are plain ones, so the header alone must cause the
    // refusal. The two oversized pictures are complete files, one pixel over the limit, and can't
    // be refused for missing data.
    const Case cases[] = {
        {{"run-length 8-bit", 4, 2, 8, 1}, "Compressed BMP files not supported"},
        {{"run-length 4-bit", 4, 2, 4, 2}, "Compressed BMP files not supported"},
        {{"wider than 8192", 8193, 1, 24}, "bitmap larger than 8192 pixels on a side"},
        {{"taller than 8192, top row first", 1, -8193, 8}, "bitmap larger than 8192 pixels on a side"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture.name);
        const std::vector<uint8_t> bytes = fileOf(c.picture);
        SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
        // Starts as null, so a refusal that gives no reason fails the text comparison below.
        const char* why = nullptr;
        SDL_Surface* surface = decodeBitmap(rw, &why);
        SDL_RWclose(rw);
        EXPECT_EQ(surface, nullptr);
        if (surface)
            freeDecodedBitmap(surface);
        EXPECT_STREQ(why, c.why);
    }
}

}  // namespace
