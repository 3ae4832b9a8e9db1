// The harness's own promises: processes end within their timeouts, their
// output is captured whole, and the environment is what the test asked for.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

}  // namespace

// A screenshot keeps every pixel: the PNG read back with libpng holds the
// very bytes that were saved (odd width, every channel value, rows in order),
// and a folder that does not exist is a write error.
TEST(Harness, SavedPngReadsBackPixelForPixel) {
    harness::Image image;
    image.width = 37;
    image.height = 11;
    for (int i = 0; i < image.width * image.height * 3; ++i) image.rgb.push_back((uint8_t)(i * 7 + i / 111));
    char folder[] = "/tmp/vartok-png-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/shot.png";
    ASSERT_TRUE(image.savePng(path));

    png_image read = {};
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&read, path.c_str())) << read.message;
    EXPECT_EQ(read.width, 37u);
    EXPECT_EQ(read.height, 11u);
    read.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(read));
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr)) << read.message;
    EXPECT_TRUE(pixels == image.rgb);

    EXPECT_FALSE(image.savePng(std::string(folder) + "/missing/shot.png"));
    EXPECT_FALSE(harness::Image().savePng(std::string(folder) + "/empty.png"));
    unlink(path.c_str());
    rmdir(folder);
}

