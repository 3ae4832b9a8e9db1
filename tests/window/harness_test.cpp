// The harness's own promises: processes end within their timeouts, their
// output is captured whole, the environment is what the test asked for, and
// screenshots are written as valid PNG streams.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "window/GameHarness.h"

using harness::GameProcess;
using harness::ProcessResult;

namespace {

// Runs a shell in place of the game, restoring the game path afterwards.
struct ShellInsteadOfGame {
    std::string saved = harness::config().gamePath;
    ShellInsteadOfGame() { harness::config().gamePath = "/bin/sh"; }
    ~ShellInsteadOfGame() { harness::config().gamePath = saved; }
};

TEST(Harness, CapturesStatusAndBothStreams) {
    ShellInsteadOfGame shell;
    ProcessResult result = harness::runToExit({"-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "out\n");
    EXPECT_EQ(result.err, "err\n");
}

TEST(Harness, LargeOutputDoesNotBlockTheChild) {
    ShellInsteadOfGame shell;
    ProcessResult result =
        harness::runToExit({"-c", "i=0; while [ $i -lt 20000 ]; do echo line $i; i=$((i+1)); done"});
    EXPECT_EQ(result.status, 0);
    EXPECT_GT(result.out.size(), 200000u);
    EXPECT_NE(result.out.find("line 19999\n"), std::string::npos);
}

TEST(Harness, EnvironmentChangesAndWorkingDirectory) {
    ShellInsteadOfGame shell;
    setenv("VARTOK_HARNESS_DROPPED", "x", 1);
    ProcessResult result = harness::runToExit(
        {"-c", "echo \"$FOO|${VARTOK_HARNESS_DROPPED-unset}|${DISPLAY-unset}\"; ls data"},
        {{"FOO", "bar", false}, {"VARTOK_HARNESS_DROPPED", "", true}});
    unsetenv("VARTOK_HARNESS_DROPPED");
    EXPECT_EQ(result.status, 0) << result.err;
    // No display for runToExit; the copy of data/ is in the working directory.
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "bar|unset|unset");
    EXPECT_NE(result.out.find("example.brg"), std::string::npos) << result.out;
}

TEST(Harness, HangingProcessIsKilledAtTheTimeout) {
    ShellInsteadOfGame shell;
    auto start = std::chrono::steady_clock::now();
    ProcessResult result = harness::runToExit({"-c", "sleep 30"}, {}, 300);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.status, 128 + SIGKILL);
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(Harness, DestructorEndsTheProcessAndRemovesTheWorkingDirectory) {
    ShellInsteadOfGame shell;
    pid_t pid = -1;
    std::string dir;
    {
        GameProcess game;
        game.useDisplay = false;
        ASSERT_TRUE(game.start({"-c", "trap '' TERM; sleep 30"})) << game.report();
        pid = game.pid;
        dir = game.workDir;
        EXPECT_TRUE(game.running());
    }
    EXPECT_NE(kill(pid, 0), 0);  // reaped: the pid no longer names our child
    EXPECT_NE(access(dir.c_str(), F_OK), 0);
}

TEST(Harness, WorkingDirectoryHoldsDataWithoutSaveSlots) {
    // A source tree of our own, with a slot a player left behind.
    char root[] = "/tmp/vartok-source-XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    std::string data = std::string(root) + "/data";
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((data + "/sub").c_str(), 0755), 0);
    for (const char* name : {"/example.brg", "/save1.brg", "/save5.brg", "/sub/save2.brg"}) {
        FILE* file = fopen((data + name).c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs(name, file);
        fclose(file);
    }
    std::string saved = harness::config().sourceDir;
    harness::config().sourceDir = root;
    {
        GameProcess game;
        EXPECT_TRUE(game.ready()) << game.error;
        EXPECT_EQ(game.readFile("data/example.brg"), "/example.brg");
        EXPECT_FALSE(game.fileExists("data/save1.brg"));
        EXPECT_TRUE(game.fileExists("data/save5.brg"));
        EXPECT_TRUE(game.fileExists("data/sub/save2.brg"));
        EXPECT_TRUE(game.writeFile("data/new.txt", "x"));
    }
    harness::config().sourceDir = saved;
    // The copy was private: the source is untouched.
    EXPECT_NE(access((data + "/new.txt").c_str(), F_OK), 0);
    EXPECT_EQ(system(("rm -rf " + std::string(root)).c_str()), 0);
}

TEST(Harness, PngChecksumsAndLayout) {
    const uint8_t iend[] = {'I', 'E', 'N', 'D'};
    EXPECT_EQ(harness::crc32(iend, 4), 0xAE426082u);
    const char* wiki = "Wikipedia";
    EXPECT_EQ(harness::adler32((const uint8_t*)wiki, 9), 0x11E60398u);

    // Large enough for several stored deflate blocks (at most 65535 bytes each).
    harness::Image image;
    image.width = 200;
    image.height = 200;
    image.rgb.assign(200 * 200 * 3, 7);
    std::vector<uint8_t> png = harness::encodePng(image);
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
    size_t raw = 200 * (1 + 200 * 3);
    size_t idat = 2 + raw + 2 * 5 + 4;  // zlib header, data, block headers, Adler-32
    EXPECT_EQ(png.size(), 8 + (12 + 13) + (12 + idat) + 12);
}

}  // namespace
