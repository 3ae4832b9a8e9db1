// vartok-sim: the game's simulation without a window, as a load test.
//   vartok-sim [-b <bridgeFile>] [-t <trainFile>] [--train] [--seconds S]
//              [--dt D] [--seed N] [--threads N] [--state FILE] [--json FILE]
//              [--svg FILE] [--level FILE]
// Exit status: 0 when the bridge held (and the train finished; with --level,
// and earned a star), 3 when not, 1 on a bad command line, a file that
// cannot be read or written, or a bridge not built in the level's valley.
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/PrintableText.h"
#include "files/SafeWrite.h"
#include "mechanics/World.h"
#include "tools/sim/LoadTest.h"

namespace {

// The state, the JSON or the picture: a file, opened before the run so that
// a target that cannot be written ends it at once, or standard output ("-",
// or a name of the very file standard output writes to, which is written as
// it stands: replacing the file behind it would lose the report). A regular
// file is replaced in one step, a device or FIFO written as it is, a link's
// target replaced.
struct RunOutput {
    const char* what;  // "state file", "JSON file", "SVG file"
    const char* path;  // nullptr when not asked for
    FileReplacement file;
    bool toStandardOutput = false;

    bool wanted() const { return path != nullptr; }
};

std::string cannotWrite(const RunOutput& output, const std::string& reason)
{
    return std::string("cannot write ") + output.what + " '" + printableName(output.path) + "': " + reason;
}

// Opens a file output; false with the message in error when it cannot be written.
bool beginOutput(RunOutput& output, std::string& error)
{
    if (!output.wanted())
        return true;
    output.toStandardOutput = namesStandardOutput(output.path);
    if (output.toStandardOutput)
        return true;
    if (output.file.begin(output.path, WriteNonRegularInPlace))
        return true;
    error = cannotWrite(output, output.file.reason);
    return false;
}

// Writes text to the output (standard output is the descriptor out).
bool finishOutput(RunOutput& output, const std::string& text, int out, std::string& error)
{
    if (!output.wanted())
        return true;
    if (output.toStandardOutput) {
        std::fflush(stdout);  // the report first
        if (writeAll(out, text.data(), text.size()))
            return true;
        error = cannotWrite(output, std::strerror(errno));
        return false;
    }
    if (output.file.finish(text))
        return true;
    error = cannotWrite(output, output.file.reason);
    return false;
}

// Writes the run's state to the output piece by piece, so that the text of a
// big bridge is never held whole (standard output is the descriptor out).
bool writeDescriptor(void* context, const char* data, size_t size)
{
    return writeAll(*static_cast<int*>(context), data, size);
}

bool writeReplacement(void* context, const char* data, size_t size)
{
    return static_cast<FileReplacement*>(context)->write(data, size);
}

bool finishStateOutput(RunOutput& output, const LoadTest& test, const World& world, int out,
                       std::string& error)
{
    if (!output.wanted())
        return true;
    if (output.toStandardOutput) {
        std::fflush(stdout);  // the report first
        if (test.writeState(world, writeDescriptor, &out))
            return true;
        error = cannotWrite(output, std::strerror(errno));
        return false;
    }
    if (test.writeState(world, writeReplacement, &output.file) && output.file.finish(std::string()))
        return true;
    error = cannotWrite(output, output.file.reason);
    return false;
}

// Identity of a folder and a name in it: two paths of one file, existing or
// not, give the same. A symbolic link stands for the file it leads to, also
// when that file does not exist yet: the write would create it.
bool sameFile(const char* pPath, const char* qPath)
{
    if (std::strcmp(pPath, qPath) == 0)
        return true;
    std::string pResolved;
    std::string qResolved;
    const char* p = resolveLinks(pPath, pResolved) == 0 ? pResolved.c_str() : pPath;
    const char* q = resolveLinks(qPath, qResolved) == 0 ? qResolved.c_str() : qPath;
    if (std::strcmp(p, q) == 0)
        return true;
    struct stat a;
    struct stat b;
    if (::stat(p, &a) == 0 && ::stat(q, &b) == 0)
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    const char* pName = std::strrchr(p, '/');
    const char* qName = std::strrchr(q, '/');
    const std::string pFolder = pName ? std::string(p, pName - p + 1) : std::string(".");
    const std::string qFolder = qName ? std::string(q, qName - q + 1) : std::string(".");
    pName = pName ? pName + 1 : p;
    qName = qName ? qName + 1 : q;
    return std::strcmp(pName, qName) == 0 && ::stat(pFolder.c_str(), &a) == 0 &&
           ::stat(qFolder.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Two outputs into one file would leave only the last one there.
bool distinctOutputs(const RunOutput* outputs[], int count, std::string& error)
{
    for (int i = 0; i < count; ++i) {
        for (int k = i + 1; k < count; ++k) {
            const RunOutput& p = *outputs[i];
            const RunOutput& q = *outputs[k];
            if (!p.wanted() || !q.wanted() || namesStandardOutput(p.path) ||
                namesStandardOutput(q.path) || !sameFile(p.path, q.path))
                continue;
            error = std::string("the ") + p.what + " and the " + q.what + " cannot both be '" +
                    printableName(q.path) + "'";
            return false;
        }
    }
    return true;
}

// A standard stream the caller closed is opened on /dev/null, so that no file
// this run opens takes its number and gets the report or the messages. True
// when standard output was open.
bool holdStandardStreams()
{
    bool outputOpen = true;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == STDOUT_FILENO)
            outputOpen = false;
        const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
    return outputOpen;
}

int runLoadTest(LoadTest& test)
{
    // The report goes to standard output: without one it would be lost.
    if (!holdStandardStreams()) {
        std::fprintf(stderr, "vartok-sim: cannot write to standard output: %s\n", std::strerror(EBADF));
        return 1;
    }

    RunOutput state = {"state file", test.stateFile, {}, false};
    RunOutput json = {"JSON file", test.jsonFile, {}, false};
    RunOutput svg = {"SVG file", test.svgFile, {}, false};
    std::string error;
    const RunOutput* outputs[] = {&state, &json, &svg};
    if (!distinctOutputs(outputs, 3, error)) {
        std::fprintf(stderr, "vartok-sim: %s\n", error.c_str());
        return 1;
    }
    // Building the World loads the smoke image, as in the game: a missing one
    // ends the process with the loader's message, before any output has a
    // temporary file that the end would leave behind.
    World world;
    // An output that cannot be written ends it before anything runs.
    if (!beginOutput(state, error) || !beginOutput(json, error) || !beginOutput(svg, error)) {
        std::fprintf(stderr, "vartok-sim: %s\n", error.c_str());
        return 1;
    }
    const int onStandardOutput = (state.toStandardOutput ? 1 : 0) + (json.toStandardOutput ? 1 : 0) +
                                 (svg.toStandardOutput ? 1 : 0);
    if (onStandardOutput > 1) {
        std::fprintf(stderr, "vartok-sim: only one of --state, --json and --svg can write to "
                             "standard output\n");
        return 1;
    }
    // With the JSON or the picture on standard output, everything else that
    // goes there (the pruning lines, the report) goes to standard error.
    int out = STDOUT_FILENO;
    if (json.toStandardOutput || svg.toStandardOutput) {
        std::fflush(stdout);
        out = ::dup(STDOUT_FILENO);
        if (out < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            std::fprintf(stderr, "vartok-sim: cannot write to standard output: %s\n",
                         std::strerror(errno));
            return 1;
        }
    }

    if (!test.prepare(world, error)) {
        std::fprintf(stderr, "vartok-sim: %s\n", error.c_str());
        return 1;
    }

    ProgressLine progress;
    progress.begin(::isatty(2) == 1);
    test.run(world, progress);
    // A report that did not reach its reader (a full disk, a closed pipe)
    // is a failed run, whatever the bridge did.
    test.printReport(stdout);
    const bool reportLost = std::fflush(stdout) != 0 || std::ferror(stdout);
    const std::string reportReason = std::strerror(errno);

    if (!finishStateOutput(state, test, world, out, error) ||
        !finishOutput(json, json.wanted() ? test.jsonText() : std::string(), out, error) ||
        !finishOutput(svg, svg.wanted() ? test.svgText(world) : std::string(), out, error)) {
        std::fprintf(stderr, "vartok-sim: %s\n", error.c_str());
        return 1;
    }
    if (reportLost) {
        std::fprintf(stderr, "vartok-sim: cannot write the report: %s\n", reportReason.c_str());
        return 1;
    }
    return test.exitStatus();
}

}  // namespace

int main(int argc, char** argv)
{
#if defined(__GLIBC__)
    // Every block of a megabyte or more is mapped on its own and goes back to
    // the system when freed. Left to itself, the allocator raises that bound
    // to the largest block freed so far, and the memory of the passing
    // lists of the start (pruning, the roadway, the parts) would stay taken
    // beside the run's records.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    // An output past the file size limit is an error with its reason, not a kill.
    failWritesPastTheSizeLimit();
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
