/*
 * Scans the arguments once, left to right, into two file names that point into argv and a flag,
 * ending the process at the first argument it cannot use.
 */
#include "app/CommandLine.h"

#include <cstdlib>
#include <cstring>

void printUsage(FILE* stream)
{
    static const char* const kLines[] = {
        "Usage: Vartok.macosx [-b <bridgeFile>] [-t <trainFile>] [-f]",
        "Options:",
        "  -b <bridgeFile> use bridge described in <bridgeFile> instead of default bridge",
        "  -t <trainFile>  use train described in <trainFile> instead of default train",
        "  -f              start in full screen mode",
    };
    for (const char* line : kLines) {
        std::fputs(line, stream);
        std::fputc('\n', stream);
        std::fflush(stream);
    }
    std::exit(1);
}

void parseCommandLine(int argc, char** argv, const char*& bridgeFile, const char*& trainFile,
                      int& fullScreen)
{
    // Cleared first, so values the caller left in them do not act as defaults.
    bridgeFile = nullptr;
    trainFile = nullptr;
    fullScreen = 0;
    int i = 1;
    while (i < argc) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-b") == 0 || std::strcmp(arg, "-t") == 0) {
            // The value is taken whatever it is, even when it starts with '-'.
            if (i + 1 >= argc)
                printUsage(stderr);
            (arg[1] == 'b' ? bridgeFile : trainFile) = argv[i + 1];
            // With "-b x -b y", i goes 1, 3, 5 and the later y wins.
            i += 2;
        } else if (std::strcmp(arg, "-f") == 0) {
            fullScreen = 1;
            i += 1;
        } else {
            // The loop relies on this call not returning, as i does not advance here.
            printUsage(stderr);
        }
    }
}
