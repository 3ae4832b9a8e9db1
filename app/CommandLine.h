// The game's command line: -b <bridgeFile>, -t <trainFile>, -f.
#pragma once

#include <cstdio>

// Writes the usage text to stream and ends the process with status 1.
[[noreturn]] void printUsage(FILE* stream);

// Reads the options; a file is nullptr when not given. Never returns on a bad
// command line (it calls printUsage).
void parseCommandLine(int argc, char** argv, const char*& bridgeFile, const char*& trainFile,
                      int& fullScreen);
