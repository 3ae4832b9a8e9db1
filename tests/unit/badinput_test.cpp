// Bad input that the other file tests leave open: files a privileged user
// could still read or write (checked as an unprivileged user), truncated
// bitmaps and far-away coordinates that a bridge file may hold (a train
// without cars meeting the t key: app_badinput_test.cpp).
#include <gtest/gtest.h>

#include <SDL.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "files/PrintableText.h"
#include "effects/MaskedImage.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"

namespace {

using model_test::bmpBytes;
using model_test::ChildResult;
using model_test::readFile;
using model_test::runInChild;
using model_test::TempDir;
using model_test::writeBytes;
using model_test::writeText;

const char* const kOldSlot = "1\n0 10\n1\n0 10 2\n0\n";

// A small bridge as the editor leaves it.
void buildBridge(World& w)
{
    w.terrain = {Node(Vec2(0, 10)), Node(Vec2(40, 10))};
    for (Node& n : w.terrain)
        n.kind = Fixed;
    w.nodes = {Node(Vec2(10, 10)), Node(Vec2(14, 13)), Node(Vec2(18, 10))};
    w.nodes[0].kind = DeckAnchor;
    w.nodes[2].kind = DeckAnchor;
    w.beams = {Beam(0, 1), Beam(1, 2), Beam(0, 2)};
}

// ---- Files only a privileged user could use --------------------------------

TEST(BadInput, BridgeFileWithoutReadPermissionIsRejected)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);  // the unprivileged user may look inside
    const std::string locked = dir.file("locked.brg");
    writeText(locked, kOldSlot);
    ASSERT_EQ(chmod(locked.c_str(), 0200), 0);
    EXPECT_EQ(model_test::failureAsUnprivilegedUser([&] {
        World w;
        buildBridge(w);
        return !w.loadBridge(locked.c_str()) && w.nodes.size() == 3 && w.beams.size() == 3 &&
               w.terrain.size() == 2;
    }), "");
}

TEST(BadInput, SaveIntoAFolderWithoutWritePermissionKeepsTheOldSlot)
{
    TempDir dir;
    const std::string slot = dir.file("save1.brg");
    writeText(slot, kOldSlot);
    // Readable for everyone, writable for its owner (root, or us made read-only).
    ASSERT_EQ(chmod(dir.path.c_str(), geteuid() == 0 ? 0755 : 0555), 0);
    EXPECT_EQ(model_test::failureAsUnprivilegedUser([&] {
        World w;
        buildBridge(w);
        std::string reason;
        return !w.saveBridge(slot.c_str(), reason) && reason == "Permission denied";
    }), "");
    chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(readFile(slot), kOldSlot);
    EXPECT_FALSE(std::ifstream(slot + ".tmp").good()) << "no temporary file left";
}

// A read-only slot in a writable folder is not replaced behind its owner's back,
// and a slot that is replaced keeps its permissions.
TEST(BadInput, ReadOnlySlotIsKeptAndAReplacedSlotKeepsItsMode)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);  // the unprivileged user may write here
    const std::string slot = dir.file("save1.brg");
    writeText(slot, kOldSlot);
    ASSERT_EQ(chmod(slot.c_str(), 0444), 0);
    EXPECT_EQ(model_test::failureAsUnprivilegedUser([&] {
        World w;
        buildBridge(w);
        std::string reason;
        return !w.saveBridge(slot.c_str(), reason) && reason == "Permission denied";
    }), "");
    EXPECT_EQ(readFile(slot), kOldSlot);
    EXPECT_FALSE(std::ifstream(slot + ".tmp").good()) << "no temporary file left";

    ASSERT_EQ(chmod(slot.c_str(), 0640), 0);
    World w;
    buildBridge(w);
    ASSERT_TRUE(w.saveBridge(slot.c_str()));
    struct stat st;
    ASSERT_EQ(stat(slot.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(readFile(slot), kOldSlot);
    chmod(dir.path.c_str(), 0755);
}

// ---- Truncated bitmaps ---------------------------------------------------------

// SDL refuses a bitmap whose pixels end early; the loader then ends the
// process naming that file, whichever of the two it is.
TEST(BadInput, TruncatedBitmapsEndTheProcessNamingTheFile)
{
    TempDir dir;
    const std::vector<uint8_t> colour = bmpBytes(8, 8, 24, std::vector<uint8_t>(8 * 8 * 3, 0x55));
    const std::vector<uint8_t> mask = bmpBytes(8, 8, 8, std::vector<uint8_t>(8 * 8, 0x80));
    const std::string colourPath = dir.file("colour.bmp");
    const std::string maskPath = dir.file("mask.bmp");
    writeBytes(colourPath, colour);
    writeBytes(maskPath, mask);

    const struct {
        const char* what;
        bool colourCut;
        size_t keep;  // bytes of the cut file left
    } cases[] = {
        {"colour cut in its pixels", true, colour.size() - 10},
        {"colour cut in its header", true, 30},
        {"colour of the signature alone", true, 2},
        {"mask cut in its pixels", false, mask.size() - 1},
        {"mask cut in its palette", false, 14 + 40 + 100},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t>& whole = c.colourCut ? colour : mask;
        const std::string cut = dir.file("cut.bmp");
        writeBytes(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + c.keep));
        const std::string colourFile = c.colourCut ? cut : colourPath;
        const std::string maskFile = c.colourCut ? maskPath : cut;
        const ChildResult r = runInChild([&] {
            MaskedImage image;
            loadMaskedImage(image, colourFile.c_str(), maskFile.c_str());
        });
        EXPECT_TRUE(r.exited) << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        const std::string prefix = "Error while loading " + cut + ": ";
        EXPECT_EQ(r.errors.substr(0, prefix.size()), prefix) << c.what << ": " << r.errors;
        EXPECT_GT(r.errors.size(), prefix.size() + 1) << c.what << ": SDL's reason follows";
    }
}

// A mask of 4 bits per pixel: a 16-grey palette, two pixels a byte, the
// first in the high half. pixels holds the indices top row first.
std::vector<uint8_t> fourBitMask(int w, int h, const std::vector<uint8_t>& pixels)
{
    const uint32_t rowBytes = ((uint32_t(w) * 4 + 31) / 32) * 4;
    std::vector<uint8_t> out;
    model_test::putBmpHeaders(out, w, h, 4, 0, rowBytes * uint32_t(h), 16);  // no compression
    for (uint8_t i = 0; i < 16; ++i)
        out.insert(out.end(), {uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17), 0});
    for (int y = h - 1; y >= 0; --y) {
        std::vector<uint8_t> row(rowBytes, 0);
        for (int x = 0; x < w; ++x)
            row[x / 2] |= uint8_t(pixels[size_t(y) * w + x] << (x % 2 == 0 ? 4 : 0));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// SDL widens a mask of fewer than 8 bits to one byte per pixel, so it loads;
// its palette indices (0 to 15 here) become the opacity as they stand, which
// leaves such a picture nearly transparent.
TEST(BadInput, FourBitMaskLoadsWithItsIndicesAsOpacity)
{
    TempDir dir;
    const std::string colourPath = dir.file("colour.bmp");
    const std::string maskPath = dir.file("mask.bmp");
    writeBytes(colourPath, bmpBytes(4, 2, 24, std::vector<uint8_t>(4 * 2 * 3, 0x99)));
    const std::vector<uint8_t> indices = {0, 1, 2, 3, 12, 13, 14, 15};
    writeBytes(maskPath, fourBitMask(4, 2, indices));
    MaskedImage image;
    loadMaskedImage(image, colourPath.c_str(), maskPath.c_str());
    ASSERT_EQ(image.rgba.size(), 4u * 2u * 4u);
    for (size_t i = 0; i < indices.size(); ++i) {
        EXPECT_EQ(image.rgba[4 * i], 0x99) << i;
        EXPECT_EQ(image.rgba[4 * i + 3], indices[i]) << i;
    }
}

// ---- Far-away coordinates ------------------------------------------------------

// 1e308 is a valid coordinate, and so is a beam between joints that far
// apart, though its length overflows to infinity. The simulation runs on such
// a bridge (under the sanitizers: without undefined behaviour), the fixed
// joints stay put and the ordinary part of the bridge behaves as usual.
TEST(BadInput, FarAwayJointsSimulateWithoutHarm)
{
    TempDir dir;
    const std::string path = dir.file("far.brg");
    writeText(path,
              "2\n-1e308 0\n1e308 0\n"
              "4\n-1e308 10 1\n1e308 10 1\n0 10 2\n8 10 2\n"
              "3\n0 1\n2 3\n1 3\n");
    World w;
    ASSERT_TRUE(w.loadBridge(path.c_str()));
    w.startSimulationAndFindDeck();
    EXPECT_TRUE(std::isinf(w.beams[0].restLength)) << "from -1e308 to 1e308";
    for (int i = 0; i < 50; ++i)
        w.step(0.005);
    ASSERT_EQ(w.beams.size(), 3u);
    for (const Node& n : w.nodes)
        EXPECT_EQ(n.pos, n.restPos) << "fixed joints do not move";
    EXPECT_EQ(w.beams[1].broken, 0) << "the short beam between the anchors holds";
    EXPECT_EQ(w.beams[1].length, 8.0);
}

}  // namespace

// ---- Names echoed in messages -------------------------------------------------

// A control character in a name echoed by a message is escaped, so that no
// name can start a line of its own; every other byte stays as it is.
TEST(BadInput, ControlCharactersInEchoedNamesAreEscaped)
{
    const struct {
        std::string name;
        std::string printed;
    } cases[] = {
        {"data/save1.brg", "data/save1.brg"},
        {"two\nlines", "two\\nlines"},
        {"cr\rtab\t", "cr\\rtab\\t"},
        {std::string("nul\0bell\a", 9), "nul\\x00bell\\x07"},
        {"esc\x1b[31mdel\x7f", "esc\\x1b[31mdel\\x7f"},
        {"Br\xc3\xbc" "cke \\ 'quoted'", "Br\xc3\xbc" "cke \\ 'quoted'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printableName(c.name), c.printed) << c.printed;
}
