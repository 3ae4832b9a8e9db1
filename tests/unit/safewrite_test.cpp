// Replacing a file safely: the reasons a save gives when it fails, slots that
// are links, leftovers that must not block a slot, targets that are not
// regular files, and names as long as the file system allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "files/BridgeFile.h"
#include "files/SafeWrite.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"

namespace {

namespace fs = std::filesystem;

using model_test::readFile;
using model_test::TempDir;

void writeFile(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
    ASSERT_EQ(std::fclose(f), 0);
}

const char* const kOldSlot = "1\n0 10\n1\n0 10 2\n0\n";

void buildBridge(World& w)
{
    Node anchor(Vec2(0, 10));
    anchor.kind = DeckAnchor;
    Node free(Vec2(4, 12));
    w.terrain = {Node(Vec2(0, 10))};
    w.terrain[0].kind = Fixed;
    w.nodes = {anchor, free};
    w.beams = {Beam(0, 1)};
}

// A save that cannot happen keeps what is there and says why, in the words
// of the system's error text; nothing is left beside the slot.
TEST(SafeWrite, FailedSaveKeepsWhatIsThereAndGivesTheReason)
{
    const struct {
        const char* what;
        const char* slot;
        void (*plant)(const std::string& slot);
        const char* reason;
    } cases[] = {
        {"the folder is missing", "gone/save1.brg", [](const std::string&) {},
         "No such file or directory"},
        {"the slot is a folder", "save1.brg", [](const std::string& slot) { mkdir(slot.c_str(), 0755); },
         "Is a directory"},
        {"the slot is a FIFO", "save1.brg", [](const std::string& slot) { mkfifo(slot.c_str(), 0644); },
         "not a regular file"},
        {"the slot links to a device", "save1.brg",
         [](const std::string& slot) { symlink("/dev/null", slot.c_str()); }, "not a regular file"},
        {"the slot is a loop of links", "save1.brg",
         [](const std::string& slot) {
             symlink((slot + "-b").c_str(), slot.c_str());
             symlink(slot.c_str(), (slot + "-b").c_str());
         },
         "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string slot = dir.file(c.slot);
        c.plant(slot);
        const std::vector<std::string> before = dir.entries();
        World w;
        buildBridge(w);
        std::string reason;
        EXPECT_FALSE(w.saveBridge(slot.c_str(), reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(dir.entries(), before) << "nothing is left beside the slot";
    }
    EXPECT_EQ(readFile("/dev/null"), "") << "the device was not replaced";
}

// Whatever a crash or a hand left at names a save might have used, the next
// save lands, and the leftover stays as it was.
TEST(SafeWrite, LeftoversBesideTheSlotNeverBlockIt)
{
    TempDir dir;
    const std::string slot = dir.file("save1.brg");
    writeFile(slot, kOldSlot);
    ASSERT_EQ(mkdir((slot + ".tmp").c_str(), 0755), 0);
    writeFile(slot + ".tmp/inside", "x");
    ASSERT_EQ(mkfifo((slot + ".tmp0").c_str(), 0644), 0);
    writeFile(slot + ".tmpAAAAAA", "old temporary");
    ASSERT_EQ(symlink(slot.c_str(), (slot + ".tmpBBBBBB").c_str()), 0);
    const std::vector<std::string> before = dir.entries();

    World w;
    buildBridge(w);
    for (int save = 0; save < 3; ++save) {
        std::string reason;
        ASSERT_TRUE(w.saveBridge(slot.c_str(), reason)) << reason;
        EXPECT_EQ(reason, "");
    }
    EXPECT_EQ(readFile(slot), formatBridge(w));
    EXPECT_EQ(dir.entries(), before);
    EXPECT_EQ(readFile(slot + ".tmpAAAAAA"), "old temporary");
}

// A slot linked elsewhere, through a relative and an absolute link, stays a
// link: the file at the end of the chain is replaced beside itself and keeps
// its mode. A dangling link makes the file it names.
TEST(SafeWrite, LinkedSlotStaysALinkAndItsTargetIsReplaced)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("data").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("synced").c_str(), 0755), 0);
    const std::string target = dir.file("synced/bridge.brg");
    writeFile(target, kOldSlot);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink(target.c_str(), dir.file("synced/latest").c_str()), 0);
    ASSERT_EQ(symlink("../synced/latest", dir.file("data/save1.brg").c_str()), 0);
    ASSERT_EQ(symlink("../synced/new.brg", dir.file("data/save2.brg").c_str()), 0);

    World w;
    buildBridge(w);
    std::string reason;
    ASSERT_TRUE(w.saveBridge(dir.file("data/save1.brg").c_str(), reason)) << reason;
    ASSERT_TRUE(w.saveBridge(dir.file("data/save2.brg").c_str(), reason)) << reason;

    struct stat info;
    for (const char* link : {"data/save1.brg", "data/save2.brg", "synced/latest"}) {
        ASSERT_EQ(lstat(dir.file(link).c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << link << " is still a link";
    }
    EXPECT_EQ(readFile(target), formatBridge(w));
    EXPECT_EQ(readFile(dir.file("synced/new.brg")), formatBridge(w));
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.entries("data"), (std::vector<std::string>{"save1.brg", "save2.brg"}));
    EXPECT_EQ(dir.entries("synced"), (std::vector<std::string>{"bridge.brg", "latest", "new.brg"}));
}

// Asked to, a device or a FIFO is written as it is rather than replaced; a
// folder never is.
TEST(SafeWrite, NonRegularTargetsAreWrittenInPlaceWhenAsked)
{
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string heard;
    std::thread reader([&] { heard = readFile(fifo); });
    std::string reason;
    EXPECT_TRUE(replaceFile(fifo.c_str(), "through the pipe\n", WriteNonRegularInPlace, reason)) << reason;
    reader.join();
    EXPECT_EQ(heard, "through the pipe\n");
    struct stat info;
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    EXPECT_TRUE(replaceFile("/dev/null", "gone\n", WriteNonRegularInPlace, reason)) << reason;
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));

    for (const std::string& folder : {dir.path, dir.path + "/", dir.file("none/")}) {
        EXPECT_FALSE(replaceFile(folder.c_str(), "x", WriteNonRegularInPlace, reason)) << folder;
        EXPECT_EQ(reason, "Is a directory") << folder;
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"pipe"});
}

// The temporary name never makes a valid name too long.
TEST(SafeWrite, LongestValidNameIsReplacedLikeAnyOther)
{
    TempDir dir;
    const std::string longest = dir.file(std::string(255, 'n'));
    for (const char* text : {"first\n", "second\n"}) {
        std::string reason;
        ASSERT_TRUE(replaceFile(longest.c_str(), text, RefuseNonRegular, reason)) << reason;
        EXPECT_EQ(readFile(longest), text);
    }
    EXPECT_EQ(dir.entries().size(), 1u);
}

// A replacement opened early and then given up leaves the target and the
// folder as they were; one opened early and finished late lands.
TEST(SafeWrite, ReplacementOpenedEarlyLandsOnlyWhenFinished)
{
    TempDir dir;
    const std::string target = dir.file("state.txt");
    writeFile(target, "old\n");
    {
        FileReplacement r;
        ASSERT_TRUE(r.begin(target.c_str(), RefuseNonRegular)) << r.reason;
        EXPECT_EQ(dir.entries().size(), 2u) << "the temporary file is there while open";
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"state.txt"});
    EXPECT_EQ(readFile(target), "old\n");

    FileReplacement r;
    ASSERT_TRUE(r.begin(target.c_str(), RefuseNonRegular)) << r.reason;
    writeFile(target, "changed meanwhile\n");
    ASSERT_TRUE(r.finish("new\n")) << r.reason;
    EXPECT_EQ(readFile(target), "new\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"state.txt"});
}

}  // namespace
