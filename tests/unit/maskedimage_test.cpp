// Masked images: a colour bitmap and a mask combined into RGBA bytes, top row
// first, and the process ending with a message naming the file that failed.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "effects/MaskedImage.h"
#include "tests/support/ModelTestSupport.h"

namespace {

using model_test::bmpBytes;
using model_test::ChildResult;
using model_test::runInChild;
using model_test::TempDir;
using model_test::writeBytes;
using model_test::writeText;

// A w x h picture whose pixel (x, y) has the colour (red, green, blue) =
// (10x + 1, 20y + 2, x + 7y + 3) and the opacity 5x + 40y + 4.
struct Gradient {
    int w, h;
    // Both buffers are packed without row padding and start with the top row, three bytes a pixel
    // for colour and one for the mask. The constructor is the only place that fills them, so their
    // lengths stay w * h * 3 and w * h.
    std::vector<uint8_t> colourBgr, mask;

    Gradient(int width, int height) : w(width), h(height)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // A 24-bit BMP stores blue first. The loaded image is expected in red, green, blue
                // order, so the loader has to swap the channels, and the differing formulas make a
                // missed swap visible: pixel (0, 0) is red 1, green 2, blue 3, opacity 4.
                colourBgr.insert(colourBgr.end(), {blue(x, y), green(x, y), red(x, y)});
                mask.push_back(alpha(x, y));
            }
    }
    // The casts would wrap above 255 and let different pixels look alike. The largest picture used
    // here, 8 x 4, stays well below that: its highest value is the opacity at (7, 3), 35 + 120 + 4
    // = 159.
    static uint8_t red(int x, int) { return uint8_t(10 * x + 1); }
    static uint8_t green(int, int y) { return uint8_t(20 * y + 2); }
    static uint8_t blue(int x, int y) { return uint8_t(x + 7 * y + 3); }
    static uint8_t alpha(int x, int y) { return uint8_t(5 * x + 40 * y + 4); }
};

struct MaskedImageTest : ::testing::Test {
    // Must stay declared before the two paths, because members are initialised in declaration
    // order and both paths are built by calling dir.file. GoogleTest makes a new fixture for each
    // test, so no test sees the bitmaps of another.
    TempDir dir;
    std::string colourPath = dir.file("colour.bmp");
    std::string maskPath = dir.file("mask.bmp");

    // Writes to the same two paths at each call, so a second call replaces the first pair. The
    // vectors must hold w * h * 3 and w * h bytes, top row first; the depths 24 and 8 are the ones
    // the loader accepts for colour and mask.
    void writePair(int w, int h, const std::vector<uint8_t>& bgr, const std::vector<uint8_t>& mask)
    {
        writeBytes(colourPath, bmpBytes(w, h, 24, bgr));
        writeBytes(maskPath, bmpBytes(w, h, 8, mask));
    }
};

TEST_F(MaskedImageTest, RedTopLeftPixelWithMask128GivesRedAtHalfOpacity)
{
    // Grey everywhere else, so that the one red pixel shows whether the rows were turned upside
    // down: a flipped picture would have grey at the start of rgba.
    std::vector<uint8_t> bgr(4 * 4 * 3, 0x40);
    bgr[0] = 0, bgr[1] = 0, bgr[2] = 255;  // top-left: pure red, stored blue, green, red
    std::vector<uint8_t> mask(16, 255);
    mask[0] = 128;
    writePair(4, 4, bgr, mask);

    MaskedImage image;
    loadMaskedImage(image, colourPath.c_str(), maskPath.c_str());
    ASSERT_NE(image.colour, nullptr);
    ASSERT_NE(image.mask, nullptr);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 4);
    // An ASSERT, because the next check reads the first 8 bytes and must not run on a shorter
    // buffer.
    ASSERT_EQ(image.rgba.size(), 4u * 4u * 4u);
    // Two pixels are compared: the red one with opacity 128, and its right neighbour, still 0x40
    // grey at 255, which shows that the mask value went to one pixel only.
    EXPECT_EQ(std::vector<uint8_t>(image.rgba.begin(), image.rgba.begin() + 8),
              (std::vector<uint8_t>{255, 0, 0, 128, 0x40, 0x40, 0x40, 255}));
}

TEST_F(MaskedImageTest, MaskZeroIsFullyTransparentWhateverTheColour)
{
    writePair(4, 2, std::vector<uint8_t>(4 * 2 * 3, 255), std::vector<uint8_t>(8, 0));
    MaskedImage image;
    loadMaskedImage(image, colourPath.c_str(), maskPath.c_str());
    ASSERT_EQ(image.rgba.size(), 32u);
    // Each fourth byte, at offsets 3, 7, 11 and so on, is the opacity and must be 0. The others
    // must still be 255: the colour is kept as stored and not multiplied by the opacity.
    for (size_t i = 0; i < image.rgba.size(); ++i)
        EXPECT_EQ(image.rgba[i], i % 4 == 3 ? 0 : 255) << "byte " << i;
}

// Every pixel lands at its place, top row first, for widths whose rows SDL
// pads (5 and 3 pixels: 15 and 3 bytes become 16 and 4) and for one it does not.
TEST_F(MaskedImageTest, EveryPixelLandsAtItsPlaceWhateverTheWidth)
{
    // The 1 x 1 picture is padded in both files, from 3 bytes and 1 byte to 4, while rows of 8
    // pixels take 24 and 8 bytes and need none. No width equals its height except in 1 x 1, so
    // mixing the two up would show.
    const int sizes[][2] = {{5, 3}, {3, 4}, {1, 1}, {8, 2}};
    for (const auto& size : sizes) {
        const Gradient g(size[0], size[1]);
        writePair(g.w, g.h, g.colourBgr, g.mask);
        MaskedImage image;
        loadMaskedImage(image, colourPath.c_str(), maskPath.c_str());
        // These are ASSERTs since the loops below index rgba by g.w and g.h; a wrong size has to
        // end the test before that.
        ASSERT_EQ(image.width, g.w);
        ASSERT_EQ(image.height, g.h);
        ASSERT_EQ(image.rgba.size(), size_t(g.w) * g.h * 4);
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) {
                // Four bytes a pixel, row after row: in the 5 x 3 picture pixel (2, 1) starts at
                // (1 * 5 + 2) * 4 = 28 and must read 21, 22, 12, 54.
                const uint8_t* px = &image.rgba[(size_t(y) * g.w + x) * 4];
                EXPECT_EQ(std::vector<uint8_t>(px, px + 4),
                          (std::vector<uint8_t>{Gradient::red(x, y), Gradient::green(x, y),
                                                Gradient::blue(x, y), Gradient::alpha(x, y)}))
                    << g.w << "x" << g.h << " pixel " << x << "," << y;
            }
    }
}

TEST_F(MaskedImageTest, LoadingAgainReplacesTheEarlierPicture)
{
    // The larger picture comes first, 8 * 4 * 4 = 128 bytes against 60 for the second, so bytes
    // left over from the first load would show in the size of rgba.
    const Gradient big(8, 4);
    writePair(big.w, big.h, big.colourBgr, big.mask);
    MaskedImage image;
    loadMaskedImage(image, colourPath.c_str(), maskPath.c_str());
    const Gradient small(5, 3);
    writePair(small.w, small.h, small.colourBgr, small.mask);
    loadMaskedImage(image, colourPath.c_str(), maskPath.c_str());
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.rgba.size(), 60u);
    // The surfaces must be replaced along with the bytes; a stale one would still be 8 wide.
    EXPECT_EQ(image.colour->w, 5);
    EXPECT_EQ(image.mask->w, 5);

    image.release();
    EXPECT_EQ(image.colour, nullptr);
    EXPECT_EQ(image.mask, nullptr);
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
    EXPECT_TRUE(image.rgba.empty());
    image.release();  // twice is harmless
}

// The game's own pictures: sizes the textures accept, masks that fit, the
// outline cut out around the pictures.
TEST(ShippedBitmaps, AreTextureSizedPairsWithTransparentSurroundings)
{
    // The paths are relative, so the test has to run from the directory that holds data.
    const char* pairs[][2] = {{"data/smoke.bmp", "data/smokemask.bmp"},
                              {"data/sbahn.bmp", "data/sbahnmask.bmp"},
                              {"data/steam.bmp", "data/steammask.bmp"}};
    for (const auto& pair : pairs) {
        MaskedImage image;
        // A failed load ends the process, so a missing file here stops the whole test program
        // instead of failing this test alone.
        loadMaskedImage(image, pair[0], pair[1]);
        const int w = image.width, h = image.height;
        // Clearing the lowest set bit leaves 0 only for a power of two: 64 & 63 is 0, while 48 &
        // 47 is 32.
        EXPECT_EQ(w & (w - 1), 0) << pair[0] << " width " << w;
        EXPECT_EQ(h & (h - 1), 0) << pair[0] << " height " << h;
        // With a width divisible by 4, neither the 24-bit nor the 8-bit rows need padding.
        EXPECT_EQ(w % 4, 0) << pair[0];
        // Pixel indices, not byte offsets: top left, top right, bottom left, bottom right. For a 4
        // x 4 picture they would be 0, 3, 12 and 15.
        const size_t corners[] = {0, size_t(w - 1), size_t(h - 1) * w, size_t(h) * w - 1};
        for (size_t p : corners)
            EXPECT_EQ(image.rgba[p * 4 + 3], 0) << pair[0] << " corner pixel " << p;
        // Counts nearly opaque pixels, each true comparison adding 1. More than a tenth must be
        // so, since an entirely transparent mask would pass the corner check as well.
        size_t solid = 0;
        for (size_t p = 0; p < size_t(w) * h; ++p)
            solid += image.rgba[p * 4 + 3] >= 200;
        EXPECT_GT(solid, size_t(w) * h / 10) << pair[0];
    }
}

// The failures run in a child process: each must end it with status 1 and the
// one line "Error while loading <file>: <reason>".
struct LoadFailureTest : MaskedImageTest {
    // Leave reason empty where the text comes from SDL; then only the prefix, the file name and
    // the presence of some reason are checked. With a reason given, the whole output must match to
    // the byte.
    void expectFailure(const std::string& colour, const std::string& mask, const std::string& named,
                       const std::string& reason = "")
    {
        const ChildResult r = runInChild([&] { loadMaskedImage(image, colour.c_str(), mask.c_str()); });
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        const std::string prefix = "Error while loading " + named + ": ";
        // The output must exceed the prefix by at least two characters: one of the reason and the
        // closing newline. This also rules out empty output, for which size() - 1 below would wrap
        // round to npos and match a failed find.
        ASSERT_GT(r.errors.size(), prefix.size() + 1) << r.errors;
        EXPECT_EQ(r.errors.substr(0, prefix.size()), prefix) << r.errors;
        // The first newline has to be the last character, which proves both that there is one and
        // that nothing follows it.
        EXPECT_EQ(r.errors.find('\n'), r.errors.size() - 1) << "one line: " << r.errors;
        if (!reason.empty()) {
            EXPECT_EQ(r.errors, prefix + reason + "\n");
        }
    }
    MaskedImage image;
};

TEST_F(LoadFailureTest, MissingFilesNameTheFileThatFailedColourFirst)
{
    // A valid pair is written first, so that in the first two calls the missing file is the only
    // thing wrong.
    const Gradient g(4, 4);
    writePair(g.w, g.h, g.colourBgr, g.mask);
    const std::string missing = dir.file("missing.bmp");
    expectFailure(missing, maskPath, missing);
    expectFailure(colourPath, missing, missing);
    const std::string missingMask = dir.file("missingmask.bmp");
    expectFailure(missing, missingMask, missing);  // both missing: the colour file is tried first
}

TEST_F(LoadFailureTest, MissingFileMessageCarriesTheOpenError)
{
    const std::string missing = dir.file("missing.bmp");
    const ChildResult r = runInChild([&] { loadMaskedImage(image, missing.c_str(), maskPath.c_str()); });
    // Searches for SDL's wording only, as the rest of the message depends on the path and the
    // system.
    EXPECT_NE(r.errors.find("Couldn't open"), std::string::npos) << r.errors;
}

TEST_F(LoadFailureTest, FilesThatAreNotUsableBitmapsNameTheOffendingFile)
{
    // Each bad file below is paired with a good partner from this pair, so the name in the message
    // can only come from the file under test.
    const Gradient g(4, 4);
    writePair(g.w, g.h, g.colourBgr, g.mask);
    const std::string text = dir.file("text.bmp");
    writeText(text, "not a bitmap at all\n");
    const std::string colour32 = dir.file("colour32.bmp");
    writeBytes(colour32, bmpBytes(4, 4, 32, std::vector<uint8_t>(64, 1)));
    const std::string paletteColour = dir.file("palettecolour.bmp");
    writeBytes(paletteColour, bmpBytes(4, 4, 8, g.mask));
    const std::string mask24 = dir.file("mask24.bmp");
    writeBytes(mask24, bmpBytes(4, 4, 24, g.colourBgr));
    // This mask differs from the 4 x 4 colour bitmap in width only, and the next one in height
    // only, so both comparisons are exercised.
    const std::string wideMask = dir.file("widemask.bmp");
    writeBytes(wideMask, bmpBytes(8, 4, 8, std::vector<uint8_t>(32, 9)));
    const std::string shortMask = dir.file("shortmask.bmp");
    writeBytes(shortMask, bmpBytes(4, 3, 8, std::vector<uint8_t>(12, 9)));
    const std::string empty = dir.file("empty.bmp");
    writeBytes(empty, bmpBytes(0, 0, 24, {}));

    expectFailure(text, maskPath, text);
    expectFailure(colourPath, text, text);
    expectFailure(colour32, maskPath, colour32, "not a 24-bit colour bitmap");
    expectFailure(paletteColour, maskPath, paletteColour, "not a 24-bit colour bitmap");
    expectFailure(colourPath, mask24, mask24, "not an 8-bit mask bitmap");
    expectFailure(colourPath, wideMask, wideMask, "mask size differs from the colour bitmap");
    expectFailure(colourPath, shortMask, shortMask, "mask size differs from the colour bitmap");
    expectFailure(empty, maskPath, empty);  // SDL refuses a 0 x 0 bitmap
}

// A header that claims a huge picture is refused before anything is allocated
// for it, with either header form.
TEST_F(LoadFailureTest, HugeClaimedSizesAreRefusedBeforeLoading)
{
    const Gradient g(4, 4);
    writePair(g.w, g.h, g.colourBgr, g.mask);
    // Builds the 14-byte BMP file header, then the info header's own size and the fields in sizes,
    // then 32 zero bytes. That is about 60 bytes in all, far fewer than the claimed pixels would
    // need, so the refusal has to come from the header.
    auto header = [](uint32_t headerSize, const std::vector<uint8_t>& sizes) {
        std::vector<uint8_t> b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
        // BMP numbers are stored low byte first: 40 becomes 0x28, 0, 0, 0.
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(headerSize >> (8 * i)));
        b.insert(b.end(), sizes.begin(), sizes.end());
        b.resize(b.size() + 32, 0);
        return b;
    };
    const std::string wide = dir.file("wide.bmp");
    writeBytes(wide, header(40, {0x29, 0x23, 0, 0, 4, 0, 0, 0, 1, 0, 24, 0}));  // 9001 x 4
    const std::string tall = dir.file("tall.bmp");
    // A negative height is legal in this header form and means rows stored top first, so the limit
    // has to apply to its magnitude.
    writeBytes(tall, header(40, {4, 0, 0, 0, 0xd7, 0xdc, 0xff, 0xff, 1, 0, 24, 0}));  // 4 x -9001
    const std::string old = dir.file("old.bmp");
    // The 12-byte header has 16-bit unsigned sizes. Read as signed they would be -7 and -3, and
    // the picture would seem tiny.
    writeBytes(old, header(12, {0xf9, 0xff, 0xfd, 0xff, 1, 0, 24, 0}));  // 65529 x 65533
    const std::string oldTall = dir.file("oldtall.bmp");
    // Read as signed, 0xe000 is -8192, whose magnitude is exactly the limit and not above it, so
    // only an unsigned reading refuses this file.
    writeBytes(oldTall, header(12, {8, 0, 0x00, 0xe0, 1, 0, 24, 0}));  // 8 x 57344, unsigned
    expectFailure(wide, maskPath, wide, "bitmap larger than 8192 pixels on a side");
    expectFailure(tall, maskPath, tall, "bitmap larger than 8192 pixels on a side");
    // Used as a mask, this file also has the wrong depth, 24 bits. The expected reason shows that
    // the size is checked first.
    expectFailure(colourPath, old, old, "bitmap larger than 8192 pixels on a side");
    expectFailure(oldTall, maskPath, oldTall, "bitmap larger than 8192 pixels on a side");
}

}  // namespace
