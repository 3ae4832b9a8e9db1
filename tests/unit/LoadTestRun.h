// vartok-sim run as the program it is, from a unit test of the game: the
// state it writes for a command line, to hold the game's own run against.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/ModelTestSupport.h"

namespace load_test_run {

// Runs vartok-sim in the working directory with args and --state into a
// temporary file; returns what it wrote ("<missing>" when it wrote nothing)
// and its exit status in status (-1 when it did not exit).
inline std::string stateOf(const std::vector<std::string>& args, int* status = nullptr)
{
    model_test::TempDir dir;
    const std::string statePath = dir.file("state.txt");
    std::vector<std::string> all = {VARTOK_SIM};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("--state");
    all.push_back(statePath);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (!std::freopen("/dev/null", "w", stdout))
            _exit(120);
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(121);
    }
    int wait = 0;
    const bool exited = child > 0 && waitpid(child, &wait, 0) == child && WIFEXITED(wait);
    if (status)
        *status = exited ? WEXITSTATUS(wait) : -1;
    return model_test::readFile(statePath);
}

}  // namespace load_test_run
