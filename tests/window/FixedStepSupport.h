// What the fixed-step window tests share: a marginal bridge sent across in
// the real game with a known seed, the end state the game writes for it, and
// vartok-sim run where the game ran.
#pragma once

#include <X11/keysym.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "window/GameHarness.h"
#include "window/WindowTestSupport.h"

namespace wintest {

const int kCrossingTimeoutMs = 60000;  // a crossing takes about 11.4 s of real time
const char* const kSeed = "424242";
const char* const kStateFile = "end-state.txt";

struct FrameRate {
    const char* name;
    bool swapWait;  // every buffer swap returns at the next 1/60 s tick
};

struct Marginal {
    const char* file;
    bool holds;              // at dt 0.005 (it fails at other steps)
    const char* failure;     // vartok-sim's first-failure line
};

// Runs vartok-sim in folder with args; its exit status, or -1.
inline int runLoadTest(const std::string& folder, const std::vector<std::string>& args)
{
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0 || !freopen("load-test.out", "w", stdout))
            _exit(120);
        std::vector<char*> argv;
        std::string program = VARTOK_SIM;
        argv.push_back(&program[0]);
        std::vector<std::string> copies = args;
        for (std::string& a : copies)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(121);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Polls until the state file is there; the real milliseconds it took, or -1.
inline long waitForState(GameProcess& game, int timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
        if (game.fileExists(kStateFile))
            return game.waitForFile(kStateFile) ? ms : -1;
        if (ms > timeoutMs || !game.running())
            return -1;
        harness::sleepMs(5);
    }
}

const Marginal kHolds = {"marginal-holds.brg", true, "first failure: none"};
const Marginal kFails = {"marginal-fails.brg", false,
                         "first failure: beam 19 (joints 21-22) at pass 1299 (6.495 s), stretched"};
const FrameRate kPlain = {"unthrottled", false};
const FrameRate kSixty = {"60 Hz swaps", true};

// Starts the game on the bridge with the seed and the state file, at the
// frame rate, and sends the train; returns the real milliseconds until the
// state was written as the train left (-1 when it was not).
inline long crossOnce(GameProcess& game, const Marginal& bridge, const FrameRate& rate)
{
    game.setEnv("VARTOK_SEED", kSeed);
    game.setEnv("VARTOK_STATE_FILE", game.path(kStateFile));
    if (rate.swapWait)
        game.setEnv("LD_PRELOAD", VARTOK_SWAP_WAIT);
    if (!startEditing(game, {"-b", fixture(bridge.file)}) || !game.key(XK_t))
        return -1;
    return waitForState(game, kCrossingTimeoutMs);
}

}  // namespace wintest
