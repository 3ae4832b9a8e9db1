// vartok-sim: the game's simulation without a window, as a load test.
//   vartok-sim [-b <bridgeFile>] [-t <trainFile>] [--train] [--seconds S]
//              [--dt D] [--seed N] [--state FILE]
// Exit status: 0 when the bridge held (and the train finished), 3 when not,
// 1 on a bad command line or a file that cannot be read or written.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "mechanics/World.h"
#include "tools/sim/LoadTest.h"

namespace {

int runLoadTest(LoadTest& test)
{
    // Building the World loads the smoke image, as in the game: a missing one
    // ends the process with the loader's message.
    World world;
    std::string error;
    // A state that cannot be written ends it before anything runs.
    if (!test.openState(error) || !test.prepare(world, error)) {
        std::fprintf(stderr, "vartok-sim: %s\n", error.c_str());
        return 1;
    }

    ProgressLine progress;
    progress.begin(::isatty(2) == 1);
    test.run(world, progress);
    test.printReport(stdout);

    if (!test.writeState(world, error)) {
        std::fprintf(stderr, "vartok-sim: %s\n", error.c_str());
        return 1;
    }
    return test.exitStatus();
}

}  // namespace

int main(int argc, char** argv)
{
    LoadTest test;
    std::string error;
    if (!test.parseArguments(argc, argv, error)) {
        std::fprintf(stderr, "vartok-sim: %s\n", error.c_str());
        printLoadTestUsage(stderr);
        return 1;
    }
    test.seedRandom();
    return runLoadTest(test);
}
