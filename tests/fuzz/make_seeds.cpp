// make_fuzz_seeds: writes the seed inputs of the masked image fuzz target into
// the folder given (tests/fuzz/corpus/masked_image). Each seed is one input of
// fuzz_masked_image: a 4-byte little-endian length n, the colour BMP (n
// bytes), then the mask BMP. The pairs cover what the combination must cope
// with: padded rows, top-down files, other depths, masks of another size,
// compressed and old-style headers, truncated files, and the game's smoke.
//
//   make_fuzz_seeds OUT_DIR [SMOKE_BMP SMOKE_MASK_BMP]
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/ModelTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

using model_test::put16;
using model_test::put32;
using model_test::putBmpHeaders;

// The byte of pixel (x, y), channel c: a small pattern so every pixel differs.
uint8_t patternByte(int x, int y, int c) { return uint8_t(37 * x + 11 * y + 71 * c + 5); }

// An uncompressed BMP with the 40-byte header. height < 0 stores the rows top
// down. bits is 1, 4, 8, 16, 24 or 32; palettes are grey ramps.
Bytes bmp(int width, int height, int bits)
{
    const int rows = height < 0 ? -height : height;
    const uint32_t rowBytes = ((uint32_t(width) * uint32_t(bits) + 31u) / 32u) * 4u;
    const uint32_t colours = bits <= 8 ? (1u << bits) : 0u;
    Bytes out;
    putBmpHeaders(out, width, height, bits, 0, rowBytes * uint32_t(rows), colours);  // no compression
    for (uint32_t i = 0; i < colours; ++i) {
        const uint8_t grey = uint8_t(colours > 1 ? i * 255 / (colours - 1) : 0);
        out.insert(out.end(), {grey, grey, grey, 0});
    }
    for (int y = 0; y < rows; ++y) {
        Bytes row(rowBytes, 0);
        for (uint32_t i = 0; i < rowBytes; ++i)
            row[i] = patternByte(int(i), y, bits);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// An 8-bit mask compressed with run lengths (RLE8): each row one run.
Bytes rle8Mask(int width, int height)
{
    Bytes pixels;
    for (int y = 0; y < height; ++y) {
        pixels.insert(pixels.end(), {uint8_t(width), uint8_t(40 * y + 3), 0, 0});  // run, end of line
    }
    pixels.insert(pixels.end(), {0, 1});  // end of bitmap
    Bytes out;
    putBmpHeaders(out, width, height, 8, 1, uint32_t(pixels.size()), 256);  // RLE8
    for (uint32_t i = 0; i < 256; ++i)
        out.insert(out.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// The old 12-byte header with 16-bit sizes and 3-byte palette entries.
Bytes coreHeaderMask(int width, int height)
{
    const uint32_t rowBytes = (uint32_t(width) + 3u) & ~3u;
    const uint32_t offset = 14 + 12 + 256 * 3;
    Bytes out = {'B', 'M'};
    put32(out, offset + rowBytes * uint32_t(height));
    put32(out, 0);
    put32(out, offset);
    put32(out, 12);
    put16(out, uint32_t(width));
    put16(out, uint32_t(height));
    put16(out, 1);
    put16(out, 8);
    for (uint32_t i = 0; i < 256; ++i)
        out.insert(out.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    for (int y = 0; y < height; ++y)
        for (uint32_t i = 0; i < rowBytes; ++i)
            out.push_back(patternByte(int(i), y, 1));
    return out;
}

Bytes truncated(Bytes b, size_t keep)
{
    b.resize(keep < b.size() ? keep : b.size());
    return b;
}

Bytes pair(const Bytes& colour, const Bytes& mask)
{
    Bytes out;
    put32(out, uint32_t(colour.size()));
    out.insert(out.end(), colour.begin(), colour.end());
    out.insert(out.end(), mask.begin(), mask.end());
    return out;
}

bool readFile(const std::string& path, Bytes& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out.insert(out.end(), chunk, chunk + got);
    std::fclose(f);
    return true;
}

bool writeSeed(const std::string& dir, const char* name, const Bytes& bytes)
{
    const std::string path = dir + "/" + name + ".pair";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s OUT_DIR [SMOKE_BMP SMOKE_MASK_BMP]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {
        {"4x4", pair(bmp(4, 4, 24), bmp(4, 4, 8))},
        {"5x3_padded_rows", pair(bmp(5, 3, 24), bmp(5, 3, 8))},
        {"1x1", pair(bmp(1, 1, 24), bmp(1, 1, 8))},
        {"8x2_top_down", pair(bmp(8, -2, 24), bmp(8, -2, 8))},
        {"colour_32_bits", pair(bmp(4, 4, 32), bmp(4, 4, 8))},
        {"colour_16_bits", pair(bmp(4, 4, 16), bmp(4, 4, 8))},
        {"colour_8_bits", pair(bmp(4, 4, 8), bmp(4, 4, 8))},
        {"mask_24_bits", pair(bmp(4, 4, 24), bmp(4, 4, 24))},
        {"mask_4_bits", pair(bmp(6, 2, 24), bmp(6, 2, 4))},
        {"mask_1_bit", pair(bmp(12, 3, 24), bmp(12, 3, 1))},
        {"mask_wider", pair(bmp(4, 4, 24), bmp(8, 4, 8))},
        {"mask_shorter", pair(bmp(4, 4, 24), bmp(4, 3, 8))},
        {"mask_rle8", pair(bmp(6, 3, 24), rle8Mask(6, 3))},
        {"mask_core_header", pair(bmp(7, 2, 24), coreHeaderMask(7, 2))},
        {"empty_0x0", pair(bmp(0, 0, 24), bmp(0, 0, 8))},
        {"colour_truncated", pair(truncated(bmp(8, 8, 24), 100), bmp(8, 8, 8))},
        {"mask_truncated", pair(bmp(8, 8, 24), truncated(bmp(8, 8, 8), 1100))},
        {"colour_header_only", pair(truncated(bmp(4, 4, 24), 30), bmp(4, 4, 8))},
        {"not_a_bitmap", pair(Bytes{'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'}, bmp(4, 4, 8))},
    };
    for (const auto& seed : seeds)
        if (!writeSeed(dir, seed.name, seed.bytes)) {
            std::fprintf(stderr, "cannot write %s/%s.pair\n", dir.c_str(), seed.name);
            return 1;
        }
    if (argc == 4) {
        Bytes colour;
        Bytes mask;
        if (!readFile(argv[2], colour) || !readFile(argv[3], mask) ||
            !writeSeed(dir, "smoke", pair(colour, mask))) {
            std::fprintf(stderr, "cannot make the smoke seed from %s and %s\n", argv[2], argv[3]);
            return 1;
        }
    }
    return 0;
}
