// Bridge files: reading and writing the three sections, rejecting damaged
// files without touching the World, replacing a slot atomically, and the
// default bridge shipped in data/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "files/BridgeFile.h"
#include "files/RegularFile.h"
#include "mechanics/Limits.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"

namespace {

namespace fs = std::filesystem;

using model_test::readFile;
using model_test::TempDir;

// A byte string literal, NUL bytes included.
template <size_t N>
std::string bytes(const char (&literal)[N])
{
    // N counts the NUL that ends the literal, hence N - 1. Building the string from the pointer
    // alone would stop at the first NUL inside: "1\n0\0 0" would keep 3 bytes.
    return std::string(literal, N - 1);
}

std::string fixture(const char* name)
{
    return std::string(VARTOK_FIXTURE_DIR) + "/bridges/" + name;
}

// Replaces whatever the file held. A failed ASSERT returns from this helper only; the calling test
// goes on.
void writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

// Every field of the parts a load may replace or must keep, bit for bit.
std::string describe(const World& w)
{
    // Doubles are printed with %a, which is exact and keeps the sign of zero, so two equal texts
    // mean equal values without any tolerance. Particles and cars enter by their number only, not
    // by their contents.
    std::string s;
    // Ten hexadecimal doubles of at most 24 characters, with the tag and kind, stay well below
    // 512. A longer line would be cut by snprintf and could hide a difference.
    char line[512];
    auto node = [&](const char* tag, const Node& n) {
        std::snprintf(line, sizeof line, "%s %d m%a r(%a %a) p(%a %a) v(%a %a) f(%a %a) l%a\n", tag,
                      n.kind, n.mass, n.restPos.x, n.restPos.y, n.pos.x, n.pos.y, n.vel.x, n.vel.y,
                      n.force.x, n.force.y, n.load);
        s += line;
    };
    for (const Node& n : w.terrain)
        node("terrain", n);
    for (const Node& n : w.nodes)
        node("joint", n);
    for (const Beam& b : w.beams) {
        std::snprintf(line, sizeof line, "beam %d %d %a %a %d\n", b.a, b.b, b.restLength, b.length, b.broken);
        s += line;
    }
    s += "deck";
    for (int32_t j : w.deckPath)
        s += " " + std::to_string(j);
    std::snprintf(line, sizeof line, " from %d to %d; %zu particles; %zu cars, %a long\n", w.deckStart,
                  w.deckEnd, w.debris.particles.size(), w.train.cars.size(), w.train.totalLength);
    s += line;
    return s;
}

Node joint(double x, double y, int32_t kind)
{
    Node n(Vec2(x, y));
    n.kind = kind;
    return n;
}

// The kind is part of the description, so expected terrain has to be Fixed to equal what a load
// produces.
Node terrainPoint(double x, double y) { return joint(x, y, Fixed); }

// A bridge as the editor leaves it: grid joints of every kind, beams, one of
// them ending at a later joint than it starts.
void buildGridBridge(World& w)
{
    // Whole coordinates on purpose: saving drops fractions, and a bridge with any would not come
    // back equal. The numbers in the beams are positions in w.nodes, so the order of the joints
    // matters.
    w.terrain = {terrainPoint(-8, 10), terrainPoint(0, 10), terrainPoint(4, -3), terrainPoint(30, 10)};
    w.nodes = {joint(0, 10, DeckAnchor), joint(4, 12, Free), joint(8, 10, Free),
               joint(-3, 2, Fixed), joint(12, 10, DeckAnchor)};
    w.beams = {Beam(0, 1), Beam(1, 2), Beam(2, 0), Beam(4, 2), Beam(3, 0)};
}

// A World with something in every member, simulation fields included, to
// show what a load replaces and what it keeps.
void buildBusyWorld(World& w)
{
    buildGridBridge(w);
    // Joint 1 is moved off its rest position and beam 1 is broken, so that a load that reused old
    // joints or beams would show in the description.
    w.nodes[1].mass = 900;
    w.nodes[1].pos = Vec2(4.25, 11.5);
    w.nodes[1].vel = Vec2(0.5, -1);
    w.nodes[1].load = 3000;
    w.beams[1].restLength = 4.47;
    w.beams[1].broken = 1;
    // These members have no place in a bridge file. They are filled so that a load that cleared
    // them would be noticed.
    w.deckPath = {0, 1};
    w.deckStart = 0;
    w.deckEnd = 4;
    w.debris.particles.push_back(Particle());
    w.train.cars.push_back(CarSpec());
    w.train.totalLength = 17.5;
}

// ---- Round trip and written form ------------------------------------------

TEST(BridgeFile, GridBridgeRoundTripsInTheWrittenForm)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    World edited;
    buildGridBridge(edited);
    const std::string path = dir.file("save1.brg");
    ASSERT_TRUE(edited.saveBridge(path.c_str()));
    // Each section is a count and then one record a line. Terrain has x and y; joints add their
    // kind, 0 for Free, 1 for Fixed, 2 for DeckAnchor; beams have two joint indexes in the order
    // they were given, so "2 0" is not turned round.
    EXPECT_EQ(readFile(path),
              "4\n-8 10\n0 10\n4 -3\n30 10\n"
              "5\n0 10 2\n4 12 0\n8 10 0\n-3 2 1\n12 10 2\n"
              "5\n0 1\n1 2\n2 0\n4 2\n3 0\n");
    // The slot is the one file in the folder, so the save has left no temporary file behind.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"save1.brg"});

    World loaded;
    ASSERT_TRUE(loaded.loadBridge(path.c_str()));
    EXPECT_EQ(describe(loaded), describe(edited));
}

TEST(BridgeFile, SaveTruncatesCoordinatesTowardZero)
{
    World w;
    ASSERT_TRUE(w.loadBridge(fixture("fractional.brg").c_str()));
    ASSERT_EQ(w.terrain.size(), 3u);
    // Loading keeps the fractions; they are lost only when the bridge is saved.
    EXPECT_EQ(w.terrain[0].restPos, Vec2(2.7, -2.7));
    EXPECT_EQ(w.terrain[1].restPos, Vec2(-0.5, 0.5));
    EXPECT_EQ(w.terrain[2].restPos, Vec2(10, -5));
    ASSERT_EQ(w.nodes.size(), 2u);
    EXPECT_EQ(w.nodes[0].restPos, Vec2(1.5, -3));
    EXPECT_EQ(w.nodes[1].restPos, Vec2(9.99, 0.001));

    TempDir dir;
    const std::string path = dir.file("cut.brg");
    ASSERT_TRUE(w.saveBridge(path.c_str()));
    // Rounding down would give -3 for -2.7 and rounding to nearest would give 3 for 2.7; cutting
    // gives -2 and 2. A result of zero is written without a sign: -0.5 becomes 0, not -0.
    EXPECT_EQ(readFile(path), "3\n2 -2\n0 0\n10 -5\n2\n1 -3 1\n9 0 2\n1\n0 1\n");
}

TEST(BridgeFile, CoordinateFormsReadAsTheirNearestDouble)
{
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even one below. A
    // number too small for a double, 1e-400, is accepted as 0, whereas one too large is among the
    // damaged files further down.
    const struct { const char* text; double expected; } cases[] = {
        {"7", 7.0}, {"007", 7.0}, {"+5", 5.0}, {"-0", -0.0}, {"123456789012345", 123456789012345.0},
        {"9007199254740993", 9007199254740992.0},  // 16 digits: rounded like any decimal
        {".5", 0.5}, {"5.", 5.0}, {"-2.5E+1", -25.0}, {"1e-3", 0.001}, {"1e-400", 0.0},
    };
    TempDir dir;
    const std::string path = dir.file("forms.brg");
    for (const auto& c : cases) {
        // The text under test is the x of a single terrain point, followed by no joints and no
        // beams.
        writeFile(path, std::string("1\n") + c.text + " 0\n0\n0\n");
        World w;
        ASSERT_TRUE(w.loadBridge(path.c_str())) << c.text;
        EXPECT_EQ(w.terrain[0].restPos.x, c.expected) << c.text;
        // -0.0 and 0.0 compare equal, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(w.terrain[0].restPos.x), std::signbit(c.expected)) << c.text;
    }
}

// A German locale, whose decimal point is a comma, compiled from the system's
// locale sources into the build tree: the test needs no installed locale.
TEST(BridgeFile, DecimalPointDoesNotDependOnTheLocale)
{
    const std::string folder = std::string(VARTOK_BUILD_DIR) + "/test-locales";
    const std::string name = "de_DE.UTF-8";
    fs::create_directories(folder);
    const std::string output = folder + "/" + name;
    // localedef runs in a child process, and the parent waits for it before the locale is used.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execlp("localedef", "localedef", "-i", "de_DE", "-f", "UTF-8", output.c_str(), (char*)nullptr);
        // Reached only if localedef could not be started. _exit ends the child at once; returning
        // would run the remaining tests a second time. The status 127 is above the 1 accepted
        // below, so the failure is reported.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // localedef ends with status 1 on mere warnings: the locale itself decides.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1)
        << "localedef (package libc-bin) failed with status " << status;
    // The C library looks for locales in this folder first, under a subfolder named like the
    // locale, which is why the output path ends in the same name that setlocale gets.
    setenv("LOCPATH", folder.c_str(), 1);
    // Makes sure that the decimal point really is a comma now; otherwise the load would succeed
    // without having tested anything.
    const bool commaLocale = std::setlocale(LC_NUMERIC, name.c_str()) != nullptr &&
                             std::string(std::localeconv()->decimal_point) == ",";
    World w;
    const bool loaded = commaLocale && w.loadBridge(fixture("fractional.brg").c_str());
    // The locale belongs to the whole process. It is put back before the first ASSERT on the
    // results, since a failing ASSERT returns and would leave the comma to the tests that follow.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    ASSERT_TRUE(commaLocale) << "no decimal comma in " << output << " (locale sources: package locales)";
    ASSERT_TRUE(loaded);
    EXPECT_EQ(w.terrain[0].restPos, Vec2(2.7, -2.7));
}

TEST(BridgeFile, AnySeparatorsReadLikeTheWrittenForm)
{
    World canonical;
    ASSERT_TRUE(canonical.loadBridge(fixture("canonical.brg").c_str()));
    // A few values are checked directly, so that the files below are compared with a bridge known
    // to be read correctly and not merely with the same mistake.
    ASSERT_EQ(canonical.nodes.size(), 3u);
    EXPECT_EQ(canonical.nodes[0].restPos, Vec2(-4, 10));
    EXPECT_EQ(canonical.nodes[0].kind, DeckAnchor);
    for (const char* name : {"one_line.brg", "tabs.brg", "crlf.brg", "mixed_whitespace.brg", "trailing_text.brg"}) {
        World w;
        EXPECT_TRUE(w.loadBridge(fixture(name).c_str())) << name;
        EXPECT_EQ(describe(w), describe(canonical)) << name;
    }
}

TEST(BridgeFile, DuplicateJointsAndBeamsStaySeparate)
{
    World w;
    ASSERT_TRUE(w.loadBridge(fixture("duplicates.brg").c_str()));
    ASSERT_EQ(w.nodes.size(), 3u);
    // Two joints on one spot are not merged. Merging would renumber the later joints, and the beam
    // indexes in the file would then point at the wrong ones.
    EXPECT_EQ(w.nodes[0].restPos, w.nodes[1].restPos);
    ASSERT_EQ(w.beams.size(), 4u);
    // The second and third beam join the same two joints and both remain, in file order.
    const int32_t ends[4][2] = {{0, 2}, {1, 2}, {1, 2}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(w.beams[i].a, ends[i][0]) << i;
        EXPECT_EQ(w.beams[i].b, ends[i][1]) << i;
    }
}

TEST(BridgeFile, ZeroAndNegativeCountsReadNoRecords)
{
    World w;
    // Starts from a filled World, so the empty lists can come only from the load.
    buildBusyWorld(w);
    ASSERT_TRUE(w.loadBridge(fixture("zero_counts.brg").c_str()));
    EXPECT_TRUE(w.terrain.empty());
    EXPECT_TRUE(w.nodes.empty());
    EXPECT_TRUE(w.beams.empty());

    // -3 terrain points, then the joint count 1 and one joint, then -1 beams.
    ASSERT_TRUE(w.loadBridge(fixture("negative_counts.brg").c_str()));
    // A negative count takes no records, so the number after -3 is already the next section's
    // count.
    EXPECT_TRUE(w.terrain.empty());
    ASSERT_EQ(w.nodes.size(), 1u);
    EXPECT_EQ(w.nodes[0].restPos, Vec2(4, 5));
    EXPECT_EQ(w.nodes[0].kind, DeckAnchor);
    EXPECT_TRUE(w.beams.empty());
}

TEST(BridgeFile, LoadReplacesTheBridgeAndKeepsDeckPathDebrisAndTrain)
{
    World w;
    buildBusyWorld(w);
    // A sixth joint, so that the list has to shrink to the file's 3 and no old joint may stay at
    // its end.
    w.nodes.push_back(joint(50, 50, Free));
    World expected;
    buildBusyWorld(expected);
    // Only the three lists differ from the busy World. The deck fields stay as they were, deckEnd
    // at 4 though 3 joints are left: after a load the deck's indexes don't describe the new
    // bridge.
    expected.terrain = {terrainPoint(0, 10), terrainPoint(20, 10)};
    expected.nodes = {joint(-4, 10, DeckAnchor), joint(5, 3, Free), joint(16, 10, Fixed)};
    expected.beams = {Beam(0, 1), Beam(1, 2)};

    ASSERT_TRUE(w.loadBridge(fixture("canonical.brg").c_str()));
    EXPECT_EQ(describe(w), describe(expected));
}

TEST(BridgeFile, HugeFiniteCoordinatesLoadAndSaveEveryDigit)
{
    TempDir dir;
    const std::string path = dir.file("far.brg");
    // The second number is the largest finite double, negated. Both are far outside the range of
    // the integer types, so a save can't go through an integer to drop the fraction.
    writeFile(path, "1\n1e308 -1.7976931348623157e308\n1\n-1e308 0.5 1\n0\n");
    World w;
    ASSERT_TRUE(w.loadBridge(path.c_str()));
    EXPECT_EQ(w.terrain[0].restPos, Vec2(1e308, -1.7976931348623157e308));
    EXPECT_EQ(w.nodes[0].restPos, Vec2(-1e308, 0.5));

    // 1e308 has no exact double. These are all 309 digits of the nearest one, which is what the
    // save must write.
    const std::string e308 =
        "100000000000000001097906362944045541740492309677311846336810682903157585404911491537163328978"
        "494688899061249669721172515611590283743140088328307009198146046031271664502933027185697489699"
        "588559043338384466165001178426897626212945177628091195786707458122783970171784415105291802893"
        "207873272974885715430223118336";
    const std::string max =
        "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632"
        "766878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090"
        "389328944075868508455133942304583236903222948165808559332123348274797826204144723168738177180"
        "919299881250404026184124858368";
    ASSERT_TRUE(w.saveBridge(path.c_str()));
    EXPECT_EQ(readFile(path), "1\n" + e308 + " -" + max + "\n1\n-" + e308 + " 0 1\n0\n");

    // Reading the 309 digits gives the same double again; only the 0.5 has become 0.
    World again;
    ASSERT_TRUE(again.loadBridge(path.c_str()));
    EXPECT_EQ(again.terrain[0].restPos, w.terrain[0].restPos);
    EXPECT_EQ(again.nodes[0].restPos, Vec2(-1e308, 0));
}

// ---- Damaged files ------------------------------------------------------

TEST(BridgeFile, DamagedFilesAreRejectedAndTheWorldIsUntouched)
{
    // Each text breaks one rule: a missing or short record, a field that is not a number of the
    // wanted kind, a value out of range or an index without a joint. 2147483648 is one more than
    // int32 holds. With 2 joints the beam indexes 0 and 1 are valid and 2 is not; a joint count of
    // -2 means no joints, so even index 0 fails.
    const struct { const char* what; std::string content; } cases[] = {
        {"empty", ""},
        {"only separators", " \t\r\n\v\f"},
        {"terrain point cut short", "2\n0 10\n20\n"},
        {"terrain count without records", "1\n"},
        {"joint count missing", "1\n0 10\n"},
        {"joint cut short", "0\n2\n0 0 0\n5 5\n"},
        {"beam count missing", "0\n1\n0 0 0\n"},
        {"beam cut short", "0\n2\n0 0 0\n1 0 0\n2\n0 1\n1\n"},
        {"count with a fraction", "1.0\n0 0\n0\n0\n"},
        {"count with an exponent", "1e0\n0 0\n0\n0\n"},
        {"count is a word", "two\n0\n0\n"},
        {"count overflows int32", "2147483648\n0\n0\n"},
        {"count underflows int32", "-2147483649\n0\n0\n"},
        {"count of twenty digits", "99999999999999999999\n0\n0\n"},
        {"huge terrain count", "2000000000\n0 0\n1 1\n0\n0\n"},
        {"huge joint count", "0\n2000000000\n0 0 0\n0\n"},
        {"huge beam count", "0\n1\n0 0 0\n2000000000\n0 0\n"},
        {"coordinate is a word", "1\nabc 0\n0\n0\n"},
        {"coordinate with two points", "1\n0 1.2.3\n0\n0\n"},
        {"coordinate with two signs", "1\n--1 0\n0\n0\n"},
        {"coordinate of a bare point", "1\n. 0\n0\n0\n"},
        {"coordinate without exponent digits", "1\n1e 0\n0\n0\n"},
        {"coordinate with a comma", "1\n1,5 0\n0\n0\n"},
        {"coordinate in hex", "1\n0x10 0\n0\n0\n"},
        {"coordinate as a hex float", "1\n0x1p3 0\n0\n0\n"},
        {"coordinate nan", "1\nnan 0\n0\n0\n"},
        {"coordinate NAN", "1\n0 NAN\n0\n0\n"},
        {"coordinate inf", "1\ninf 0\n0\n0\n"},
        {"coordinate -infinity", "0\n1\n-infinity 0 0\n0\n"},
        {"coordinate overflows to infinity", "1\n1e309 0\n0\n0\n"},
        {"joint coordinate overflows", "0\n1\n0 -1e309 0\n0\n"},
        {"joint coordinate is a word", "0\n1\nx 0 0\n0\n"},
        {"kind is a word", "0\n1\n0 0 free\n0\n"},
        {"kind with a fraction", "0\n1\n0 0 1.0\n0\n"},
        {"kind overflows int32", "0\n1\n0 0 2147483648\n0\n"},
        {"beam index is a word", "0\n2\n0 0 0\n1 1 0\n1\n0 b\n"},
        {"beam index with a fraction", "0\n2\n0 0 0\n1 1 0\n1\n0 1.0\n"},
        {"beam index past the joints", "0\n2\n0 0 0\n1 1 0\n1\n0 2\n"},
        {"beam index negative", "0\n2\n0 0 0\n1 1 0\n1\n-1 0\n"},
        {"beam without joints", "0\n0\n1\n0 0\n"},
        {"beam after a negative joint count", "0\n-2\n1\n0 0\n"},
        {"NUL inside a number", bytes("1\n0\0 0\n0\n0\n")},
        {"binary garbage", bytes("\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe\x80\x01 \x03")},
        {"digits then binary", bytes("1\n0 0\n0\n0\xff\xfe\n")},
    };

    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    World w;
    buildBusyWorld(w);
    // One description, taken before the first file, serves for all cases. Some texts fail only at
    // their last field, after good terrain and joints, so a load may not change the World until
    // the whole file has been accepted.
    const std::string before = describe(w);
    for (const auto& c : cases) {
        const std::string path = dir.file("bad.brg");
        writeFile(path, c.content);
        EXPECT_FALSE(w.loadBridge(path.c_str())) << c.what;
        EXPECT_EQ(describe(w), before) << c.what;
    }
}

TEST(BridgeFile, UnreadablePathsAreRejectedAndTheWorldIsUntouched)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    // A folder can be opened for reading, but reading from it fails, so this case gets past a
    // check of the open alone.
    fs::create_directory(dir.file("folder.brg"));
    const std::string cases[] = {
        dir.file("save3.brg"),            // a slot never saved
        dir.file("missing/save1.brg"),    // in a folder that does not exist
        dir.file("folder.brg"),           // a directory
    };
    World w;
    buildBusyWorld(w);
    const std::string before = describe(w);
    for (const std::string& path : cases) {
        EXPECT_FALSE(w.loadBridge(path.c_str())) << path;
        EXPECT_EQ(describe(w), before) << path;
    }
}

TEST(BridgeFile, FileWithoutReadPermissionIsRejected)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);  // the unprivileged user may look inside
    const std::string locked = dir.file("locked.brg");
    writeFile(locked, "0\n0\n0\n");
    // Mode 0200 lets the owner write but nobody read. Root is not bound by such modes, so the
    // check runs as an unprivileged user.
    ASSERT_EQ(chmod(locked.c_str(), 0200), 0);
    const std::string readable = dir.file("readable.brg");  // shows the folder is reached
    writeFile(readable, "0\n0\n0\n");
    // The lambda gathers its checks in one result, and an empty text from the helper stands for
    // true. The second file has the same content, so the locked one can have been refused only for
    // its mode.
    EXPECT_EQ(model_test::failureAsUnprivilegedUser([&] {
        World w;
        buildBusyWorld(w);
        const std::string before = describe(w);
        return !w.loadBridge(locked.c_str()) && describe(w) == before && w.loadBridge(readable.c_str());
    }), "");
}

TEST(BridgeFile, LargeRandomBinaryFileIsRejected)
{
    TempDir dir;
    std::string bytes(1 << 20, '\0');
    // A fixed seed gives the same 1 MiB in every run, so a failure can be repeated. The top byte
    // is taken because the low bits of this kind of generator repeat after a short period.
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    const std::string path = dir.file("noise.brg");
    writeFile(path, bytes);
    World w;
    buildBusyWorld(w);
    const std::string before = describe(w);
    EXPECT_FALSE(w.loadBridge(path.c_str()));
    EXPECT_EQ(describe(w), before);
}

// ---- Big files --------------------------------------------------

// A long chain of joints on the grid, bigger than any one read.
void buildChain(World& w, int joints)
{
    // Heights go through -3 to 3 and kinds through 0, 1, 2. Joint 9, for example, lies at height 9
    // % 7 - 3 = -1 and has kind 0. A chain of n joints has n - 1 beams, each to the joint before.
    w.terrain = {terrainPoint(0, 0), terrainPoint(joints, 0)};
    w.nodes.clear();
    w.beams.clear();
    for (int i = 0; i < joints; ++i)
        w.nodes.push_back(joint(i, i % 7 - 3, i % 3));
    for (int i = 1; i < joints; ++i)
        w.beams.push_back(Beam(i - 1, i));
}

TEST(BridgeFile, BigBridgeRoundTripsThroughAFile)
{
    TempDir dir;
    World big;
    buildChain(big, 50000);
    const std::string path = dir.file("big.brg");
    ASSERT_TRUE(big.saveBridge(path.c_str()));
    // Guards the purpose of the test: the file must be longer than three blocks of 64 KiB, or
    // reading across their borders would not be exercised.
    ASSERT_GT(readFile(path).size(), 3u * 65536u);

    World fromFile;
    ASSERT_TRUE(fromFile.loadBridge(path.c_str()));
    EXPECT_EQ(describe(fromFile), describe(big));
}

// ---- Reading in pieces ----------------------------------------------------

// Every field of the three lists, bit for bit.
std::string describeLists(const std::vector<Node>& terrain, const std::vector<Node>& nodes,
                          const std::vector<Beam>& beams)
{
    // Borrows an otherwise empty World, so the deck, debris and train part of the text is the same
    // each time and only the lists can differ.
    World w;
    w.terrain = terrain;
    w.nodes = nodes;
    w.beams = beams;
    return describe(w);
}

// What readBridgeFile makes of the file at path in pieces of the given size.
BridgeRead readInPieces(const std::string& path, size_t maxBytes, size_t pieceBytes, std::string& lists)
{
    // readBridgeFile works on an open descriptor and leaves it open, so it is closed here. If the
    // open fails, lists keeps its old text; otherwise it is filled whatever the result was.
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return BridgeUnreadable;
    std::vector<Node> terrain;
    std::vector<Node> nodes;
    std::vector<Beam> beams;
    const BridgeRead read = readBridgeFile(fd, maxBytes, pieceBytes, terrain, nodes, beams);
    close(fd);
    lists = describeLists(terrain, nodes, beams);
    return read;
}

TEST(BridgeFile, ReadInPiecesOfAnySizeGivesWhatTheWholeTextParsesTo)
{
    // Used to build fields of about 1400 characters, which have to be carried over many reads for
    // pieces of up to 64 bytes. The zeros do not change a value: the first x stays a little above
    // 7.
    const std::string longDigits(700, '0');
    const struct { const char* what; std::string content; } cases[] = {
        {"grid bridge", "4\n-8 10\n0 10\n4 -3\n30 10\n3\n0 10 2\n4 12 0\n12 10 2\n2\n0 1\n2 1\n"},
        {"odd separators", "\t1\r\n  -0.5e1\v\f2.25\n1 \n 3 4 1\n1\n0\t0 trailing words"},
        {"fields longer than any piece", "1\n" + longDigits + "7." + longDigits + "5 -" + longDigits +
                                             "1e-" + longDigits + "2\n" + longDigits + "1\n1 2 " +
                                             longDigits + "2\n1\n0 " + longDigits + "\n"},
        {"field running to the file's end", "0\n1\n0 0 0\n1\n0 " + longDigits},
        {"cut short", "0\n2\n0 0 0\n1 0 0\n2\n0 1\n1"},
        {"beam past the joints", "0\n2\n0 0 0\n1 1 0\n1\n0 2\n"},
        {"NUL inside a number", bytes("1\n0\0 0\n0\n0\n")},
        {"coordinate overflows", "0\n1\n0 -1e309 0\n0\n"},
        {"huge counts", "2000000000\n0 0\n1 1\n0\n0\n"},
        {"empty", ""},
    };
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string path = dir.file("pieces.brg");
    for (const auto& c : cases) {
        writeFile(path, c.content);
        std::vector<Node> terrain;
        std::vector<Node> nodes;
        std::vector<Beam> beams;
        // The parse of the whole text in memory is the measure for every piece size.
        const bool parsed = parseBridge(c.content.data(), c.content.size(), terrain, nodes, beams);
        // Taken also when the parse fails: whatever parseBridge leaves in the lists then, reading
        // in pieces has to leave the same.
        const std::string expected = describeLists(terrain, nodes, beams);
        // A piece of 1 byte splits every field, sign and exponent at each possible place; 65536
        // bytes take any of these texts in one read. The sizes between put the borders elsewhere.
        for (size_t piece : {1, 2, 3, 7, 64, 1 << 16}) {
            std::string lists;
            EXPECT_EQ(readInPieces(path, kMaxTextFileBytes, piece, lists),
                      parsed ? BridgeParsed : BridgeMalformed)
                << c.what << ", pieces of " << piece;
            EXPECT_EQ(lists, expected) << c.what << ", pieces of " << piece;
        }
    }
}

TEST(BridgeFile, ReadInPiecesRefusesAFileTooLargeOrUnreadableEvenWhenTheBridgeEndsBefore)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string path = dir.file("long.brg");
    // The bridge is complete after 12 bytes; the blanks and words behind it make the file 5025
    // bytes long, more than one piece of 4096.
    const std::string text = "0\n1\n0 0 0\n0\n" + std::string(5000, ' ') + "what follows\n";
    writeFile(path, text);
    std::string lists;
    for (size_t piece : {1, 4096}) {
        // The limit is inclusive: a file of exactly maxBytes is read. One byte less refuses it,
        // although the bridge itself ended long before, so the reader must go on to the end of the
        // file. The limit of 10 falls inside the bridge.
        EXPECT_EQ(readInPieces(path, text.size(), piece, lists), BridgeParsed) << piece;
        EXPECT_EQ(readInPieces(path, text.size() - 1, piece, lists), BridgeUnreadable) << piece;
        EXPECT_EQ(readInPieces(path, 10, piece, lists), BridgeUnreadable) << piece;
    }
    // A folder opens but does not read.
    EXPECT_EQ(readInPieces(dir.path, kMaxTextFileBytes, 4096, lists), BridgeUnreadable);
}

// ---- Saving -------------------------------------------------------------

TEST(BridgeFile, SaveDuringASimulationWritesTheEditedBridgeWithEveryBeam)
{
    World edited;
    buildGridBridge(edited);
    World running;
    buildGridBridge(running);
    // Moves every joint, so a save that wrote pos instead of restPos would give other numbers than
    // the edited bridge.
    for (Node& n : running.nodes) {
        n.pos = n.restPos + Vec2(0.4, -1.6);
        n.vel = Vec2(0.1, -2);
        n.mass = 1200;
    }
    for (Beam& b : running.beams) {
        b.restLength = 4;
        b.length = 4.1;
    }
    // Broken beams have to be saved as well: the file holds the bridge that was built, not what is
    // left of it.
    running.beams[1].broken = 1;
    running.beams[3].broken = 1;

    TempDir dir;
    const std::string editedPath = dir.file("edited.brg");
    const std::string runningPath = dir.file("running.brg");
    ASSERT_TRUE(edited.saveBridge(editedPath.c_str()));
    ASSERT_TRUE(running.saveBridge(runningPath.c_str()));
    EXPECT_EQ(readFile(runningPath), readFile(editedPath));

    World loaded;
    ASSERT_TRUE(loaded.loadBridge(runningPath.c_str()));
    // Speed, mass, lengths and breaks are not in the file, so the loaded bridge is back in its
    // unsimulated state.
    EXPECT_EQ(describe(loaded), describe(edited));
}

// Checks after a failed save: the old slot is intact and nothing else was left.
void expectOldSlotIntact(const TempDir& dir, const std::string& slot, const std::string& oldBytes,
                         const std::vector<std::string>& entriesBefore)
{
    // The bytes show that the slot was not opened for writing and cut short; the list of entries
    // would show a forgotten temporary file.
    EXPECT_EQ(readFile(slot), oldBytes);
    EXPECT_EQ(dir.entries(), entriesBefore);
}

TEST(BridgeFile, SaveThatCannotHappenReturnsFalseAndLeavesNothing)
{
    TempDir dir;
    World w;
    buildGridBridge(w);
    // A missing folder makes the save fail; it is not created on the way.
    EXPECT_FALSE(w.saveBridge(dir.file("missing/save1.brg").c_str()));
    EXPECT_FALSE(fs::exists(dir.file("missing")));

    // A directory where the slot should be: the rename fails, the folder stays.
    fs::create_directory(dir.file("save2.brg"));
    EXPECT_FALSE(w.saveBridge(dir.file("save2.brg").c_str()));
    EXPECT_TRUE(fs::is_directory(dir.file("save2.brg")));
    // By the time the rename fails the temporary file has been written, so it has to be removed on
    // that path too.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"save2.brg"});
}

TEST(BridgeFile, SaveIntoAReadOnlyFolderKeepsTheOldSlot)
{
    TempDir dir;
    const std::string slot = dir.file("save1.brg");
    writeFile(slot, "0\n0\n0\n");
    const auto before = dir.entries();
    // Without write permission on the folder no new file can be made in it. The slot's own mode
    // still allows writing, so this save would succeed if it overwrote the slot in place.
    ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
    EXPECT_EQ(model_test::failureAsUnprivilegedUser([&] {
        World w;
        buildGridBridge(w);
        return !w.saveBridge(slot.c_str()) && w.loadBridge(slot.c_str());  // reached, not written
    }), "");
    // Write permission is needed again to remove the files in the folder.
    chmod(dir.path.c_str(), 0755);
    expectOldSlotIntact(dir, slot, "0\n0\n0\n", before);
}

// A file size limit makes every write past it fail, as a full disk would.
TEST(BridgeFile, WriteFailureKeepsTheOldSlotByteForByte)
{
    TempDir dir;
    const std::string slot = dir.file("save1.brg");
    const std::string oldBytes = "1\n0 10\n1\n0 10 2\n0\n";
    writeFile(slot, oldBytes);
    const auto before = dir.entries();
    World big;
    // Far more than the 100 bytes allowed below, so the save must hit the limit.
    buildChain(big, 2000);

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered. The hard one stays, because a process without privileges
    // could not raise it again.
    struct rlimit tiny = saved;
    tiny.rlim_cur = 100;  // bytes
    // By default this signal ends the process. Ignored, it lets the write return an error, and the
    // save can report it.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    std::string reason;
    const bool saved_ok = big.saveBridge(slot.c_str(), reason);
    // The limit holds for the whole process, so it is lifted before anything else is written, the
    // test's own output included.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved_ok);
    // The system's text for EFBIG. It has to be kept from the failed write; the clean-up after it
    // must not replace it with another error.
    EXPECT_EQ(reason, "File too large");
    expectOldSlotIntact(dir, slot, oldBytes, before);
}

// A real full disk: a tiny tmpfs, when this process may mount one.
TEST(BridgeFile, FullDiskKeepsTheOldSlotByteForByte)
{
    TempDir dir;
    const std::string mountPoint = dir.file("disk");
    fs::create_directory(mountPoint);
    // Mounting normally needs root, so elsewhere the test is skipped and not failed. The disk
    // holds 64 KiB, 16 blocks of 4096 bytes.
    if (mount("vartok-test", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // Declared after the TempDir and so destroyed before it: the disk is unmounted before its
    // folder is removed, on an early return as well.
    struct Unmount {
        std::string at;
        ~Unmount() { umount(at.c_str()); }
    } unmount{mountPoint};

    const std::string slot = mountPoint + "/save1.brg";
    const std::string oldBytes = "1\n0 10\n1\n0 10 2\n0\n";
    writeFile(slot, oldBytes);
    // Fill what is left of the disk.
    {
        FILE* filler = std::fopen((mountPoint + "/filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::string block(4096, 'x');
        // The flush after every block passes the data on to the disk at once, so a full disk ends
        // the loop there and not at some later write. The old slot was written before, while there
        // was room.
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }
    // About 35 KB as a file, which would fit on the empty disk: it is the filler that makes the
    // save fail.
    World big;
    buildChain(big, 2000);
    const std::vector<std::string> before = {"filler", "save1.brg"};
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(mountPoint))
        names.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, before);

    std::string reason;
    EXPECT_FALSE(big.saveBridge(slot.c_str(), reason));
    EXPECT_EQ(reason, "No space left on device");
    EXPECT_EQ(readFile(slot), oldBytes);
    names.clear();
    for (const auto& e : fs::directory_iterator(mountPoint))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // The failed save must also have removed its partly written temporary file, which would
    // otherwise go on taking up the full disk.
    EXPECT_EQ(names, before);
}

// The temporary file is always a new one of the save's own: a link planted
// where an older version put its temporary file is neither followed nor used.
TEST(BridgeFile, SaveIgnoresAPlantedLinkAtTheTemporaryName)
{
    TempDir dir;
    const std::string victim = dir.file("victim.txt");
    writeFile(victim, "keep me\n");
    const std::string slot = dir.file("save1.brg");
    // Opening this name for writing would follow the link and overwrite the victim.
    ASSERT_EQ(symlink(victim.c_str(), (slot + ".tmp").c_str()), 0);

    World w;
    buildGridBridge(w);
    ASSERT_TRUE(w.saveBridge(slot.c_str()));
    EXPECT_EQ(readFile(victim), "keep me\n");
    // The link is still listed, so the save did not rename or delete it, and its own temporary
    // file is gone.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"save1.brg", "save1.brg.tmp", "victim.txt"}));
    World loaded;
    ASSERT_TRUE(loaded.loadBridge(slot.c_str()));
    EXPECT_EQ(describe(loaded), describe(w));
}

// ---- The default bridge ---------------------------------------------------

TEST(DefaultBridge, SpansAScrollingValleyBetweenTwoDeckAnchors)
{
    const char* path = "data/example.brg";
    World w;
    ASSERT_TRUE(w.loadBridge(path)) << "run from the repository root";

    ASSERT_GE(w.terrain.size(), 2u);
    EXPECT_EQ(w.terrain.front().restPos.x, 0.0);
    EXPECT_GT(w.terrain.back().restPos.x - w.terrain.front().restPos.x, 64.0);  // wider than the view
    // Strictly rising x: the ground has neither vertical walls nor overhangs, and no point appears
    // twice.
    for (size_t i = 1; i < w.terrain.size(); ++i)
        EXPECT_LT(w.terrain[i - 1].restPos.x, w.terrain[i].restPos.x) << i;

    std::vector<Vec2> anchors;
    int fixedJoints = 0;
    for (const Node& n : w.nodes) {
        // Whole coordinates are also what allows the unchanged copy at the end, since a save would
        // cut fractions.
        EXPECT_EQ(n.restPos, Vec2(std::trunc(n.restPos.x), std::trunc(n.restPos.y)));  // on the grid
        if (n.kind == DeckAnchor)
            anchors.push_back(n.restPos);
        else if (n.kind == Fixed)
            ++fixedJoints;
        else
            ADD_FAILURE() << "unexpected kind " << n.kind;
    }
    // An ASSERT, because the two anchors are accessed by index next.
    ASSERT_EQ(anchors.size(), 2u);
    EXPECT_EQ(anchors[0].y, anchors[1].y);
    // More than two longest beams apart, so even a straight deck needs at least three beams and a
    // joint between the anchors.
    EXPECT_GT(std::fabs(anchors[1].x - anchors[0].x), 2 * kMaxBeamLength);  // several longest beams
    EXPECT_GE(fixedJoints, 2);
    EXPECT_TRUE(w.beams.empty());

    TempDir dir;
    const std::string copy = dir.file("example.brg");
    ASSERT_TRUE(w.saveBridge(copy.c_str()));
    // Byte for byte: the shipped file has to be in the exact form a save writes. Other spacing or
    // text after the last section would still load but fail here.
    EXPECT_EQ(readFile(copy), readFile(path));
}

}  // namespace
