// The PNG encoder of the tools and the screenshot harness: checksums, the
// chunk layout, and stored deflate blocks that hold the rows as given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/PngEncoder.h"

namespace {

uint32_t bigEndianAt(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
           uint32_t(bytes[at + 3]);
}

TEST(PngEncoder, ChecksumsOfKnownInputs)
{
    const uint8_t iend[] = {'I', 'E', 'N', 'D'};
    EXPECT_EQ(png::crc32(iend, 4), 0xAE426082u);
    const char* wiki = "Wikipedia";
    EXPECT_EQ(png::adler32(reinterpret_cast<const uint8_t*>(wiki), 9), 0x11E60398u);
}

TEST(PngEncoder, LayoutOfAPictureOfSeveralBlocks)
{
    // Large enough for several stored deflate blocks (at most 65535 bytes each).
    const std::vector<uint8_t> rgb(200 * 200 * 3, 7);
    const std::vector<uint8_t> png = png::encode(200, 200, 3, rgb.data());
    const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GT(png.size(), 120000u);
    EXPECT_TRUE(std::equal(signature, signature + 8, png.begin()));
    // IHDR: 200 x 200, 8 bits, RGB.
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(png[19], 200);
    EXPECT_EQ(png[23], 200);
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 2);
    // Ends with the empty IEND chunk and its fixed CRC.
    const uint8_t end[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_TRUE(std::equal(end, end + 12, png.end() - 12));
    // The raw size: one filter byte per row plus the pixels, in 2 stored blocks.
    const size_t raw = 200 * (1 + 200 * 3);
    const size_t idat = 2 + raw + 2 * 5 + 4;  // zlib header, data, block headers, Adler-32
    EXPECT_EQ(png.size(), 8 + (12 + 13) + (12 + idat) + 12);
}

TEST(PngEncoder, OneStoredBlockHoldsTheRowsOfAnRgbaPicture)
{
    // 2 x 2 RGBA pixels, every byte different.
    std::vector<uint8_t> rgba(16);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t(10 + i);
    const std::vector<uint8_t> png = png::encode(2, 2, 4, rgba.data());
    EXPECT_EQ(png[25], 6);  // colour type RGBA

    const size_t idatAt = 8 + 12 + 13;
    const std::vector<uint8_t> raw = {0, 10, 11, 12, 13, 14, 15, 16, 17,
                                      0, 18, 19, 20, 21, 22, 23, 24, 25};
    ASSERT_EQ(bigEndianAt(png, idatAt), 2 + 5 + raw.size() + 4);
    EXPECT_EQ(std::string(png.begin() + idatAt + 4, png.begin() + idatAt + 8), "IDAT");
    const size_t data = idatAt + 8;
    const std::vector<uint8_t> blockHeader = {0x78, 0x01, 1, 18, 0, 0xED, 0xFF};  // last block, 18 bytes
    EXPECT_TRUE(std::equal(blockHeader.begin(), blockHeader.end(), png.begin() + data));
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), png.begin() + data + 7));
    EXPECT_EQ(bigEndianAt(png, data + 7 + raw.size()), png::adler32(raw.data(), raw.size()));
    // The chunk's CRC covers its type and data.
    const size_t chunkEnd = data + 7 + raw.size() + 4;
    EXPECT_EQ(bigEndianAt(png, chunkEnd),
              png::crc32(png.data() + idatAt + 4, chunkEnd - (idatAt + 4)));
}

}  // namespace
