// Stands in for the game behind an installed launcher: writes its working
// directory and its arguments to standard output and exits with status 7, so
// a test sees exactly what the launcher handed over. Each item is written as
// its length, a colon and its bytes, so blanks and line feeds stay visible.
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

const int kExitStatus = 7;  // not 0 or 1, so passing it through is visible

void put(const char* text) { printf("%zu:%s", strlen(text), text); }

}  // namespace

int main(int argc, char** argv) {
    char cwd[4096];
    put(getcwd(cwd, sizeof cwd) ? cwd : "");
    for (int i = 1; i < argc; ++i) put(argv[i]);
    fflush(stdout);
    return kExitStatus;
}
