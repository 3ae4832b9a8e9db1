// Bad input through the real game binary: every kind of damaged bridge file
// named with -b falls back to the default with the message, odd but valid
// bridges are played as they are, a bad file in a save slot leaves the bridge
// as it was, a bad train file named with -t falls back to the default train,
// and a slot that cannot be written (data/ gone, read-only or full) keeps the
// old slot and reports nothing.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "window/GameHarness.h"
#include "window/WindowTestSupport.h"

using harness::GameProcess;
using wintest::kBanner;
using wintest::quitWithEscape;

namespace {

// A valid bridge in the form the game writes, so that a bridge the game loaded
// and saved again must come back byte for byte.
const char* const kGapBridge =
    "6\n0 20\n20 20\n24 8\n40 8\n44 20\n64 20\n"
    "4\n20 20 2\n44 20 2\n28 20 0\n36 20 0\n"
    "3\n0 2\n2 3\n3 1\n";

// The same bridge with a beam floating in the air (joints 4 and 5): starting
// the simulation removes it and prints "nn3", which shows that every key
// pressed before s has been handled.
const char* const kGapBridgeWithFloatingBeam =
    "6\n0 20\n20 20\n24 8\n40 8\n44 20\n64 20\n"
    "6\n20 20 2\n44 20 2\n28 20 0\n36 20 0\n30 40 0\n32 40 0\n"
    "4\n0 2\n2 3\n3 1\n4 5\n";
const char* const kPruneLine = "nn3\n";

// A byte string literal, NUL bytes included.
template <size_t N>
std::string bytes(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

// Ctrl+digit and the slot file once it is complete.
std::string saveSlot(GameProcess& game, unsigned long digitKey, const std::string& slot) {
    if (!game.keyWithCtrl(digitKey) || !game.waitForFile(slot)) return "<not saved>";
    return game.readFile(slot);
}

// The names in a folder, sorted.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// ------------------------------------------------------------- paths that name no ordinary file

const off_t kTextFileCap = 64 << 20;  // bytes: bridge and train files beyond it are refused

// Where a path that names no ordinary file points.
enum NotAFile { FifoWithoutWriter, LinkToZero, LinkToUrandom, SparsePastTheCap };

struct NotAFileCase {
    const char* what;
    NotAFile kind;
};

const NotAFileCase kNotAFileCases[] = {
    {"a FIFO without a writer", FifoWithoutWriter},
    {"a link to /dev/zero", LinkToZero},
    {"a link to /dev/urandom", LinkToUrandom},
    {"a sparse file of good content, one byte past the cap", SparsePastTheCap},
};

// Puts such a thing at relative in the game's folder, in place of what was
// there; the sparse file begins with good.
bool makeNotAFile(GameProcess& game, const std::string& relative, NotAFile kind,
                  const std::string& good = kGapBridge) {
    const std::string at = game.path(relative);
    unlink(at.c_str());
    switch (kind) {
    case FifoWithoutWriter:
        return mkfifo(at.c_str(), 0600) == 0;
    case LinkToZero:
        return symlink("/dev/zero", at.c_str()) == 0;
    case LinkToUrandom:
        return symlink("/dev/urandom", at.c_str()) == 0;
    case SparsePastTheCap:
        return game.writeFile(relative, good) && truncate(at.c_str(), kTextFileCap + 1) == 0;
    }
    return false;
}

// ------------------------------------------------------------- -b with a damaged file

struct BadBridgeCase {
    const char* name;
    std::string content;  // written to bad.brg, given with -b
};

void PrintTo(const BadBridgeCase& c, std::ostream* os) { *os << c.name; }

class BadBridgeArgument : public ::testing::TestWithParam<BadBridgeCase> {};

// The message, then the game plays the default bridge: Ctrl+1 saves it.
void expectFallbackToDefault(GameProcess& game, const std::string& argument) {
    ASSERT_TRUE(game.startWindowed({"-b", argument})) << game.report();
    EXPECT_EQ(game.err(),
              "Unable to open bridge file: " + argument + ", using default bridge instead\n");
    EXPECT_EQ(game.out(), kBanner);
    EXPECT_EQ(saveSlot(game, XK_1, "data/save1.brg"), game.readFile("data/example.brg"))
        << game.report();
    quitWithEscape(game);
}

TEST_P(BadBridgeArgument, FallsBackToTheDefaultWithTheMessage) {
    GameProcess game;
    ASSERT_TRUE(game.writeFile("bad.brg", GetParam().content)) << game.error;
    expectFallbackToDefault(game, "bad.brg");
}

const BadBridgeCase kBadBridgeCases[] = {
    {"Empty", ""},
    {"OnlySeparators", " \t\r\n"},
    {"TerrainCutShort", "2\n0 10\n20\n"},
    {"JointsCutShort", "1\n0 10\n2\n0 0 0\n5 5\n"},
    {"BeamsCutShort", "0\n2\n0 0 0\n1 0 0\n2\n0 1\n1\n"},
    {"BeamCountMissing", "0\n1\n0 0 0\n"},
    {"CountIsAWord", "two\n0 0\n1 1\n0\n0\n"},
    {"CoordinateIsAWord", "1\nleft 0\n0\n0\n"},
    {"KindIsAFraction", "0\n1\n0 0 1.5\n0\n"},
    {"HugeCount", "2000000000\n0 0\n0\n0\n"},
    {"CountBeyondInt32", "4294967297\n0 0\n0\n0\n"},
    {"BeamIndexPastTheJoints", "0\n2\n0 0 0\n1 1 0\n1\n0 2\n"},
    {"BeamIndexNegative", "0\n2\n0 0 0\n1 1 0\n1\n-1 0\n"},
    {"NotANumber", "1\nnan 0\n0\n0\n"},
    {"Infinite", "0\n1\n-inf 0 1\n0\n"},
    {"OverflowsToInfinity", "1\n0 1e309\n0\n0\n"},
    {"BinaryGarbage", bytes("\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe\x80\x01 \x03")},
};

INSTANTIATE_TEST_SUITE_P(Cases, BadBridgeArgument, ::testing::ValuesIn(kBadBridgeCases),
                         [](const ::testing::TestParamInfo<BadBridgeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(BadBridgeArgumentPath, DirectoryFallsBackToTheDefault) {
    GameProcess game;
    expectFallbackToDefault(game, "data");
}

// None of them blocks the start or is read on: the message, then the default.
TEST(BadBridgeArgumentPath, PathsThatNameNoOrdinaryFileFallBackToTheDefault) {
    for (const NotAFileCase& c : kNotAFileCases) {
        SCOPED_TRACE(c.what);
        GameProcess game;
        ASSERT_TRUE(makeNotAFile(game, "odd.brg", c.kind)) << game.error;
        expectFallbackToDefault(game, "odd.brg");
    }
}

TEST(BadBridgeArgumentPath, FileWithoutReadPermissionFallsBackToTheDefault) {
    GameProcess game;
    game.boundByFileModes = true;
    ASSERT_TRUE(game.writeFile("locked.brg", kGapBridge)) << game.error;
    ASSERT_EQ(chmod(game.path("locked.brg").c_str(), 0200), 0);
    expectFallbackToDefault(game, "locked.brg");
}

// ------------------------------------------------------------- -b with odd but valid files

struct OddBridgeCase {
    const char* name;
    std::string content;  // given with -b
    std::string saved;    // what Ctrl+1 then writes
};

void PrintTo(const OddBridgeCase& c, std::ostream* os) { *os << c.name; }

class OddBridgeArgument : public ::testing::TestWithParam<OddBridgeCase> {};

// The exact decimal digits of a whole double, as the game writes it.
std::string wholeDigits(double value) {
    char text[400];
    snprintf(text, sizeof text, "%.0f", value);
    return text;
}

// The game loads the file as it is, edits, simulates and draws it without
// complaint, and saves it in its own form.
TEST_P(OddBridgeArgument, IsPlayedAsItIs) {
    const OddBridgeCase& c = GetParam();
    GameProcess game;
    ASSERT_TRUE(game.writeFile("odd.brg", c.content)) << game.error;
    ASSERT_TRUE(game.startWindowed({"-b", "odd.brg"})) << game.report();
    EXPECT_EQ(game.err(), "");
    EXPECT_EQ(saveSlot(game, XK_1, "data/save1.brg"), c.saved) << game.report();

    // Pointer at both window edges (scrolling), then a while of simulation.
    ASSERT_TRUE(game.movePointer(400, 300));
    ASSERT_TRUE(game.movePointer(2, 300));
    harness::sleepMs(150);
    ASSERT_TRUE(game.movePointer(797, 300));
    harness::sleepMs(150);
    ASSERT_TRUE(game.key(XK_s));
    harness::sleepMs(300);
    ASSERT_TRUE(game.running()) << game.report();
    EXPECT_EQ(saveSlot(game, XK_2, "data/save2.brg"), c.saved) << "the edited bridge is saved";
    EXPECT_EQ(game.err(), "");
    quitWithEscape(game);
}

const OddBridgeCase kOddBridgeCases[] = {
    // Carriage returns are white space like any other.
    {"CrLfLineEnds", "2\r\n0 20\r\n64 20\r\n2\r\n20 20 2\r\n44 20 2\r\n1\r\n0 1\r\n",
     "2\n0 20\n64 20\n2\n20 20 2\n44 20 2\n1\n0 1\n"},
    // A negative count reads no records: no terrain, one joint, no beams.
    {"NegativeCounts", "-3\n1\n4 5 2\n-1\n", "0\n1\n4 5 2\n0\n"},
    {"NoTerrain", "0\n2\n20 20 2\n44 20 2\n0\n", "0\n2\n20 20 2\n44 20 2\n0\n"},
    // Far-away coordinates are finite numbers: kept, and saved with every digit.
    {"FarAwayCoordinates", "2\n-1e308 20\n1e308 20\n3\n20 20 2\n44 20 2\n1e308 1e308 1\n2\n0 1\n1 2\n",
     "2\n-" + wholeDigits(1e308) + " 20\n" + wholeDigits(1e308) + " 20\n3\n20 20 2\n44 20 2\n" +
         wholeDigits(1e308) + " " + wholeDigits(1e308) + " 1\n2\n0 1\n1 2\n"},
    // Fractions are read, and truncated toward zero when saved.
    {"Fractions", "2\n0.5 20.9\n64.5 -0.5\n2\n20.25 20 2\n44 20.75 2\n0\n",
     "2\n0 20\n64 0\n2\n20 20 2\n44 20 2\n0\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, OddBridgeArgument, ::testing::ValuesIn(kOddBridgeCases),
                         [](const ::testing::TestParamInfo<OddBridgeCase>& info) {
                             return std::string(info.param.name);
                         });

// ------------------------------------------------------------- bad save slots

// One game: each damaged slot 1 is loaded with the key 1, and Ctrl+2 must
// still save the bridge the game started with.
TEST(BadSaveSlot, LoadingADamagedSlotLeavesTheBridgeAsItWas) {
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"cut short in the terrain", "6\n0 20\n20 20\n"},
        {"cut short in the joints", "1\n0 20\n4\n20 20 2\n"},
        {"cut short in the beams", "1\n0 20\n2\n20 20 2\n44 20 2\n2\n0 1\n"},
        {"a word for a number", "1\n0 twenty\n0\n0\n"},
        {"a huge count", "2000000000\n0 0\n0\n0\n"},
        {"a beam index past the joints", "0\n1\n0 0 0\n1\n0 1\n"},
        {"not a number", "1\nnan 0\n0\n0\n"},
        {"infinite", "1\n0 inf\n0\n0\n"},
        {"binary garbage", bytes("\xff\xfe\0\x01" "BM\x80")},
    };
    GameProcess game;
    ASSERT_TRUE(game.writeFile("gap.brg", kGapBridge)) << game.error;
    ASSERT_TRUE(game.startWindowed({"-b", "gap.brg"})) << game.report();
    ASSERT_TRUE(game.movePointer(400, 300));
    for (const auto& c : cases) {
        ASSERT_TRUE(game.writeFile("data/save1.brg", c.content)) << game.error;
        ASSERT_TRUE(game.key(XK_1));
        EXPECT_EQ(saveSlot(game, XK_2, "data/save2.brg"), kGapBridge) << c.what << "\n"
                                                                       << game.report();
        ASSERT_TRUE(game.removeFile("data/save2.brg")) << game.error;
    }
    // A folder where the slot should be.
    ASSERT_TRUE(game.removeFile("data/save1.brg")) << game.error;
    ASSERT_EQ(mkdir(game.path("data/save1.brg").c_str(), 0755), 0);
    ASSERT_TRUE(game.key(XK_1));
    EXPECT_EQ(saveSlot(game, XK_2, "data/save2.brg"), kGapBridge) << "a folder\n" << game.report();
    EXPECT_EQ(game.err(), "") << "slot keys report nothing";
    quitWithEscape(game);
}

// The slot keys on them (one in each slot) neither freeze the window nor
// change the bridge: s then prunes the floating beam of the bridge as it was.
// No Ctrl key follows a slot key here, so a lagging game cannot take one for
// the other.
TEST(BadSaveSlot, LoadingSlotsThatNameNoOrdinaryFileLeavesTheBridgeAsItWas) {
    GameProcess game;
    ASSERT_TRUE(game.writeFile("gap.brg", kGapBridgeWithFloatingBeam)) << game.error;
    ASSERT_TRUE(game.startWindowed({"-b", "gap.brg"})) << game.report();
    ASSERT_TRUE(game.movePointer(400, 300));
    const unsigned long digits[] = {XK_1, XK_2, XK_3, XK_4};
    static_assert(sizeof digits / sizeof digits[0] == sizeof kNotAFileCases / sizeof kNotAFileCases[0],
                  "one slot a case");
    for (size_t i = 0; i < 4; ++i) {
        const std::string slot = "data/save" + std::to_string(i + 1) + ".brg";
        ASSERT_TRUE(makeNotAFile(game, slot, kNotAFileCases[i].kind)) << kNotAFileCases[i].what;
        ASSERT_TRUE(game.key(digits[i]));
    }
    ASSERT_TRUE(game.key(XK_s));
    EXPECT_TRUE(game.waitForStdout(kPruneLine)) << game.report();
    EXPECT_EQ(game.err(), "") << "slot keys report nothing";
    quitWithEscape(game);
}

// ------------------------------------------------------------- -t with a damaged file

struct BadTrainCase {
    const char* name;
    std::string content;  // written to bad.trn, given with -t
};

void PrintTo(const BadTrainCase& c, std::ostream* os) { *os << c.name; }

class BadTrainArgument : public ::testing::TestWithParam<BadTrainCase> {};

// The fallback message, then the default train loads (bitmaps included): the
// game gets as far as starting SDL, which a video driver that does not exist
// then stops.
void expectFallbackToDefaultTrain(GameProcess& game, const std::string& argument) {
    const std::string reason = wintest::sdlStartupReason("nonexistent", false);
    ASSERT_FALSE(reason.empty());
    game.useDisplay = false;
    game.setEnv("SDL_VIDEODRIVER", "nonexistent");
    ASSERT_TRUE(game.start({"-t", argument})) << game.report();
    EXPECT_EQ(game.waitForExit(), 1) << game.report();
    EXPECT_EQ(game.err(), "Unable to open train file: " + argument +
                              ", using default train instead\n"
                              "Unable to initialize SDL: " + reason + "\n");
    EXPECT_EQ(game.out(), "");
}

TEST_P(BadTrainArgument, FallsBackToTheDefaultTrainWithTheMessage) {
    GameProcess game;
    ASSERT_TRUE(game.writeFile("bad.trn", GetParam().content)) << game.error;
    expectFallbackToDefaultTrain(game, "bad.trn");
}

TEST(BadTrainArgumentPath, DirectoryFallsBackToTheDefaultTrain) {
    GameProcess game;
    expectFallbackToDefaultTrain(game, "data");
}

TEST(BadTrainArgumentPath, PathsThatNameNoOrdinaryFileFallBackToTheDefaultTrain) {
    for (const NotAFileCase& c : kNotAFileCases) {
        SCOPED_TRACE(c.what);
        GameProcess game;
        ASSERT_TRUE(makeNotAFile(game, "odd.trn", c.kind, "data/steam.bmp data/steammask.bmp 0 0\n"))
            << game.error;
        expectFallbackToDefaultTrain(game, "odd.trn");
    }
}

// A bitmap that is a FIFO ends the start with the loader's message at once.
TEST(BadBitmapPath, SmokeBitmapThatIsAFifoEndsTheStartWithTheMessage) {
    GameProcess game;
    game.useDisplay = false;
    ASSERT_TRUE(makeNotAFile(game, "data/smoke.bmp", FifoWithoutWriter)) << game.error;
    ASSERT_TRUE(game.start({})) << game.report();
    EXPECT_EQ(game.waitForExit(), 1) << game.report();
    EXPECT_EQ(game.err(), "Error while loading data/smoke.bmp: not a regular file\n");
    EXPECT_EQ(game.out(), "");
}

const std::string kTrainImages = "data/sbahn.bmp data/sbahnmask.bmp ";
const std::string kCar = " 30000 10 4 0 0 1 1 ";

const BadTrainCase kBadTrainCases[] = {
    {"Empty", ""},
    {"NoCarCount", kTrainImages},
    {"CarCountIsAWord", kTrainImages + "three" + kCar + "0"},
    {"CarCountBeyondInt32", kTrainImages + "4294967296" + kCar + "0"},
    {"FewerCarsThanCounted", kTrainImages + "2" + kCar + "0"},
    {"MassIsAWord", kTrainImages + "1 heavy 10 4 0 0 1 1 0"},
    {"MassNotANumber", kTrainImages + "1 nan 10 4 0 0 1 1 0"},
    {"MassZero", kTrainImages + "1 0 10 4 0 0 1 1 0"},
    {"MassNegative", kTrainImages + "1 -30000 10 4 0 0 1 1 0"},
    {"MassOverflows", kTrainImages + "1 1e400 10 4 0 0 1 1 0"},
    {"LengthZero", kTrainImages + "1 30000 0 4 0 0 1 1 0"},
    {"LengthInfinite", kTrainImages + "1 30000 inf 4 0 0 1 1 0"},
    {"TextureEdgeIsAWord", kTrainImages + "1 30000 10 4 0 top 1 1 0"},
    {"SmokeFlagTwo", kTrainImages + "1" + kCar + "2 1 1"},
    {"SmokeFlagMissing", kTrainImages + "1" + kCar},
    {"SmokeOffsetMissing", kTrainImages + "1" + kCar + "1 1.5"},
    {"ImageNameOf255Characters", std::string(255, 'a') + " data/sbahnmask.bmp 1" + kCar + "0"},
    {"MaskNameOf255Characters", "data/sbahn.bmp " + std::string(255, 'm') + " 1" + kCar + "0"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BadTrainArgument, ::testing::ValuesIn(kBadTrainCases),
                         [](const ::testing::TestParamInfo<BadTrainCase>& info) {
                             return std::string(info.param.name);
                         });

// ------------------------------------------------------------- slots that cannot be written

// A tmpfs mounted over the game's data/ folder while it runs, unmounted before
// the working directory goes. Mounting needs privileges; without them the
// tests that use one are skipped.
struct DataMount {
    std::string at;
    bool mounted = false;
    std::string error;

    bool mount(const std::string& where, const char* options) {
        at = where;
        mounted = ::mount("vartok-test", at.c_str(), "tmpfs", 0, options) == 0;
        if (!mounted) error = strerror(errno);
        return mounted;
    }
    bool makeReadOnly() {
        return ::mount("vartok-test", at.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~DataMount() {
        if (mounted) umount2(at.c_str(), MNT_DETACH);
    }
};

// Ctrl+1 that must come to nothing, then s: the pruning line shows that the
// save key has been handled.
void saveThatFails(GameProcess& game) {
    ASSERT_TRUE(game.keyWithCtrl(XK_1));
    ASSERT_TRUE(game.key(XK_s));
    ASSERT_TRUE(game.waitForStdout(kPruneLine)) << game.report();
    ASSERT_TRUE(game.key(XK_s));  // back to the editor
}

TEST(UnwritableSlot, DataFolderGoneWritesNothingAndSaysWhy) {
    GameProcess game;
    ASSERT_TRUE(game.writeFile("gap.brg", kGapBridgeWithFloatingBeam)) << game.error;
    ASSERT_TRUE(game.startWindowed({"-b", "gap.brg"})) << game.report();
    const std::string data = game.path("data");
    const std::string away = game.path("data-away");
    ASSERT_EQ(rename(data.c_str(), away.c_str()), 0) << strerror(errno);

    saveThatFails(game);
    EXPECT_EQ(access(data.c_str(), F_OK), -1) << "no data/ folder was made";
    ASSERT_EQ(rename(away.c_str(), data.c_str()), 0) << strerror(errno);
    EXPECT_FALSE(game.fileExists("data/save1.brg"));
    EXPECT_FALSE(game.fileExists("data/save1.brg.tmp"));

    // The game goes on, and saves again once the folder is back: the bridge
    // without the floating beam that the simulation pruned away, silently.
    EXPECT_EQ(saveSlot(game, XK_2, "data/save2.brg"), kGapBridge) << game.report();
    EXPECT_EQ(game.err(), "Unable to save bridge file data/save1.brg: No such file or directory\n");
    EXPECT_EQ(game.out(), std::string(kBanner) + kPruneLine);
    quitWithEscape(game);
}

TEST(UnwritableSlot, ReadOnlyDataFolderKeepsTheOldSlotAndSaysWhy) {
    GameProcess game;
    ASSERT_TRUE(game.writeFile("gap.brg", kGapBridgeWithFloatingBeam)) << game.error;
    ASSERT_TRUE(game.startWindowed({"-b", "gap.brg"})) << game.report();
    DataMount disk;
    if (!disk.mount(game.path("data"), "size=64k")) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.error;
    const char* const oldSlot = "1\n0 10\n1\n0 10 2\n0\n";
    ASSERT_TRUE(game.writeFile("data/save1.brg", oldSlot)) << game.error;
    ASSERT_TRUE(disk.makeReadOnly()) << strerror(errno);

    saveThatFails(game);
    EXPECT_EQ(game.readFile("data/save1.brg"), oldSlot);
    EXPECT_EQ(entries(game.path("data")), std::vector<std::string>{"save1.brg"});
    EXPECT_EQ(game.err(), "Unable to save bridge file data/save1.brg: Read-only file system\n");
    EXPECT_EQ(game.out(), std::string(kBanner) + kPruneLine);
    quitWithEscape(game);
}

TEST(UnwritableSlot, FullDiskKeepsTheOldSlotAndSaysWhy) {
    GameProcess game;
    ASSERT_TRUE(game.writeFile("gap.brg", kGapBridgeWithFloatingBeam)) << game.error;
    ASSERT_TRUE(game.startWindowed({"-b", "gap.brg"})) << game.report();
    DataMount disk;
    if (!disk.mount(game.path("data"), "size=64k")) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.error;
    const char* const oldSlot = "1\n0 10\n1\n0 10 2\n0\n";
    ASSERT_TRUE(game.writeFile("data/save1.brg", oldSlot)) << game.error;
    {
        // Fill what is left of the disk.
        FILE* filler = fopen(game.path("data/filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::string block(4096, 'x');
        while (fwrite(block.data(), 1, block.size(), filler) == block.size() && fflush(filler) == 0) {
        }
        fclose(filler);
    }

    saveThatFails(game);
    EXPECT_EQ(game.readFile("data/save1.brg"), oldSlot);
    EXPECT_EQ(entries(game.path("data")), (std::vector<std::string>{"filler", "save1.brg"}));
    EXPECT_EQ(game.err(), "Unable to save bridge file data/save1.brg: No space left on device\n");
    EXPECT_EQ(game.out(), std::string(kBanner) + kPruneLine);
    quitWithEscape(game);
}

// A bridge whose saved form is larger than 64 KiB: the gap bridge with a
// long chain of free joints hanging from its left deck anchor.
std::string bigBridge(int chain) {
    std::string text = "6\n0 20\n20 20\n24 8\n40 8\n44 20\n64 20\n";
    text += std::to_string(2 + chain) + "\n20 20 2\n44 20 2\n";
    for (int i = 0; i < chain; ++i)
        text += std::to_string(1000 + i % 500) + " " + std::to_string(1000 + i / 500) + " 0\n";
    text += std::to_string(chain) + "\n";
    for (int i = 0; i < chain; ++i) text += std::to_string(i == 0 ? 0 : i + 1) + " " + std::to_string(i + 2) + "\n";
    return text;
}

// Under a file size limit (prlimit --fsize=65536) a save that outgrows it
// fails with the limit's reason instead of the limit's signal ending the game
// with the unsaved bridge: the old slot stays, no temporary file is left, and
// the game plays on.
TEST(UnwritableSlot, FileSizeLimitKeepsTheOldSlotAndTheGameGoesOn) {
    GameProcess game;
    const std::string bridge = bigBridge(8000);
    ASSERT_GT(bridge.size(), 65536u);
    ASSERT_TRUE(game.writeFile("big.brg", bridge)) << game.error;
    const char* const oldSlot = "1\n0 10\n1\n0 10 2\n0\n";
    ASSERT_TRUE(game.writeFile("data/save2.brg", oldSlot)) << game.error;
    const std::vector<std::string> before = entries(game.path("data"));
    game.limits.push_back({RLIMIT_FSIZE, 65536});
    ASSERT_TRUE(game.startWindowed({"-b", "big.brg"})) << game.report();

    ASSERT_TRUE(game.keyWithCtrl(XK_2));
    ASSERT_TRUE(game.waitForStderr("Unable to save bridge file data/save2.brg: File too large\n"))
        << game.report();
    EXPECT_TRUE(game.running()) << game.report();
    EXPECT_EQ(game.readFile("data/save2.brg"), oldSlot);
    EXPECT_EQ(entries(game.path("data")), before) << "no temporary file is left behind";
    EXPECT_EQ(game.err(), "Unable to save bridge file data/save2.brg: File too large\n");
    quitWithEscape(game);
}

// A slot that is a folder says so and stays a folder; a folder left where a
// save once put its temporary file does not block that slot; a slot linked
// into another folder stays a link. Only the failure is reported.
TEST(UnwritableSlot, FolderSlotSaysSoLeftoverAndLinkedSlotsSave) {
    GameProcess game;
    ASSERT_TRUE(game.writeFile("gap.brg", kGapBridge)) << game.error;
    ASSERT_EQ(mkdir(game.path("data/save1.brg").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(game.path("data/save2.brg.tmp").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(game.path("synced").c_str(), 0755), 0);
    ASSERT_TRUE(game.writeFile("synced/mine.brg", "0\n0\n0\n")) << game.error;
    ASSERT_EQ(symlink("../synced/mine.brg", game.path("data/save3.brg").c_str()), 0);
    ASSERT_TRUE(game.startWindowed({"-b", "gap.brg"})) << game.report();

    ASSERT_TRUE(game.keyWithCtrl(XK_1));
    ASSERT_TRUE(game.waitForStderr("Unable to save bridge file data/save1.brg: Is a directory\n"))
        << game.report();
    struct stat info;
    EXPECT_TRUE(stat(game.path("data/save1.brg").c_str(), &info) == 0 && S_ISDIR(info.st_mode));

    EXPECT_EQ(saveSlot(game, XK_2, "data/save2.brg"), kGapBridge) << game.report();
    ASSERT_TRUE(game.keyWithCtrl(XK_3));
    const long until = wintest::nowMs() + 3000;
    while (game.readFile("synced/mine.brg") != kGapBridge && wintest::nowMs() < until) harness::sleepMs(10);
    EXPECT_EQ(game.readFile("synced/mine.brg"), kGapBridge) << game.report();
    ASSERT_EQ(lstat(game.path("data/save3.brg").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the slot is still a link";
    std::vector<std::string> slots;
    for (const std::string& name : entries(game.path("data")))
        if (name.rfind("save", 0) == 0) slots.push_back(name);
    EXPECT_EQ(slots, (std::vector<std::string>{"save1.brg", "save2.brg", "save2.brg.tmp", "save3.brg"}));
    EXPECT_EQ(entries(game.path("synced")), std::vector<std::string>{"mine.brg"});
    EXPECT_EQ(game.err(), "Unable to save bridge file data/save1.brg: Is a directory\n");
    quitWithEscape(game);
}

}  // namespace
