// Tests of vartok-sim: each runs the real binary (fork and exec) in a fresh
// temporary folder that holds a copy of the repository's data/, and looks at
// its standard output and error, its exit status and the state file it wrote.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <expat.h>
#include <nlohmann/json.hpp>

#include "effects/MaskedImage.h"
#include "files/DataFiles.h"

namespace fs = std::filesystem;

namespace {

const double kRunTimeout = 100.0;  // seconds before a run is killed

struct RunResult {
    int status = -1;       // exit status, or 128 + signal; -1 when it could not run
    std::string error;     // why it could not run
    bool timedOut = false;
    std::string out;
    std::string err;
    double wallSeconds = 0.0;
};

// Reads what is there on fd into text; false at end of file or on an error
// other than "try again".
bool drain(int fd, std::string& text)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && errno == EAGAIN;
    }
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// What a test changes in the child just before the exec (a resource limit,
// another standard output): async-signal-safe calls only.
using ChildSetUp = std::function<void()>;

// Runs vartok-sim with args in cwd. Standard error goes to a pipe, or with
// onTerminal to a pseudo-terminal in raw mode (standard output stays a pipe).
RunResult runSim(const std::vector<std::string>& args, const fs::path& cwd, bool onTerminal = false,
                 const ChildSetUp& setUp = {})
{
    RunResult result;
    int outPipe[2];
    int errPipe[2] = {-1, -1};
    int master = -1;
    int slave = -1;
    auto cannotRun = [&](const char* step) {
        result.error = std::string(step) + ": " + std::strerror(errno);
        return result;
    };
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return cannotRun("pipe2");
    if (onTerminal) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return cannotRun("a pseudo-terminal from /dev/ptmx");
        // The parent keeps the slave open, so that the master never reports an
        // error before everything the child wrote has been read.
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw;
        if (slave < 0 || ::tcgetattr(slave, &raw) != 0)
            return cannotRun("the pseudo-terminal's slave under /dev/pts");
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
    } else if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        return cannotRun("pipe2");
    }

    std::vector<char*> argv;
    const std::string program = VARTOK_SIM;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(onTerminal ? slave : errPipe[1], 2);
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        if (setUp)
            setUp();
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    if (!onTerminal)
        ::close(errPipe[1]);
    const int errFd = onTerminal ? master : errPipe[0];
    setNonBlocking(outPipe[0]);
    setNonBlocking(errFd);

    bool outOpen = true;
    bool errOpen = true;
    bool exited = false;
    int waitStatus = 0;
    for (;;) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!exited && elapsed > kRunTimeout) {
            ::kill(pid, SIGKILL);
            result.timedOut = true;
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (outOpen)
            fds[count++] = {outPipe[0], POLLIN, 0};
        if (errOpen)
            fds[count++] = {errFd, POLLIN, 0};
        ::poll(fds, count, 20);
        if (outOpen)
            outOpen = drain(outPipe[0], result.out);
        if (errOpen)
            errOpen = drain(errFd, result.err);
        if (!exited && ::waitpid(pid, &waitStatus, WNOHANG) == pid) {
            exited = true;
            result.wallSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        // The terminal never ends by itself: once the child is gone and its
        // output pipe is closed, what it wrote there has been read.
        if (exited && !outOpen && (!errOpen || onTerminal)) {
            if (onTerminal)
                drain(errFd, result.err);
            break;
        }
    }
    ::close(outPipe[0]);
    ::close(errFd);
    if (slave >= 0)
        ::close(slave);
    if (WIFEXITED(waitStatus))
        result.status = WEXITSTATUS(waitStatus);
    else if (WIFSIGNALED(waitStatus))
        result.status = 128 + WTERMSIG(waitStatus);
    return result;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string fixture(const char* name) { return std::string(VARTOK_SIM_FIXTURE_DIR) + "/" + name; }

std::string describe(const std::vector<std::string>& args)
{
    std::string text = "vartok-sim";
    for (const std::string& a : args)
        text += " '" + a + "'";
    return text;
}

// The number after "passes: " in the report, -1 when there is none.
long long reportedPasses(const std::string& report)
{
    const size_t at = report.find("passes: ");
    return at == std::string::npos ? -1 : std::atoll(report.c_str() + at + 8);
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            lines.push_back(text.substr(begin));
            break;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// Fields separated by exactly one blank: an empty field means two blanks, or
// a blank at either end of the line.
std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t begin = 0;
    for (;;) {
        const size_t end = line.find(' ', begin);
        fields.push_back(line.substr(begin, end == std::string::npos ? std::string::npos
                                                                       : end - begin));
        if (end == std::string::npos)
            return fields;
        begin = end + 1;
    }
}

// A decimal integer with an optional minus sign and no leading zeros.
bool isInteger(const std::string& s, long long& value)
{
    size_t i = s[0] == '-' ? 1 : 0;
    if (i >= s.size() || (s[i] == '0' && s.size() > i + 1))
        return false;
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9')
            return false;
    value = std::atoll(s.c_str());
    return true;
}

// A double written with "%.17g": it reads back and prints as the same text.
bool isExactDouble(const std::string& s, double& value)
{
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0')
        return false;
    char again[64];
    std::snprintf(again, sizeof again, "%.17g", value);
    return s == again;
}

struct StateNode {
    long long kind;
    double px, py, vx, vy, load;
};
struct StateBeam {
    long long a, b, broken;
    double restLength, length;
};
struct StateTrainNode {
    double px, py, vx, vy;
};
struct State {
    long long steps = -1;
    std::vector<StateNode> nodes;
    std::vector<StateBeam> beams;
    std::vector<StateTrainNode> train;
    long long braking = -1;
    long long debris = -1;
    long long smoke = -1;
};

// Parses a state file strictly; every deviation from the format is a test failure.
State parseState(const std::string& text)
{
    State state;
    EXPECT_FALSE(text.empty());
    if (text.empty())
        return state;
    EXPECT_EQ(text.back(), '\n') << "the last line must end with a line feed";
    EXPECT_EQ(text.find('\r'), std::string::npos);
    const std::vector<std::string> lines = splitLines(text);
    size_t at = 0;

    // "<name> <count>", the count a decimal integer.
    auto header = [&](const char* name, long long& value) {
        if (at >= lines.size()) {
            ADD_FAILURE() << "missing line " << name;
            return false;
        }
        const std::vector<std::string> f = splitFields(lines[at++]);
        if (f.size() != 2 || f[0] != name || !isInteger(f[1], value) || value < 0) {
            ADD_FAILURE() << "line " << at << " is not '" << name << " <count>': " << lines[at - 1];
            return false;
        }
        return true;
    };
    // A record of ints fields followed by doubles fields.
    auto record = [&](size_t ints, size_t doubles, long long* i, double* d) {
        if (at >= lines.size()) {
            ADD_FAILURE() << "missing record line";
            return false;
        }
        const std::vector<std::string> f = splitFields(lines[at++]);
        if (f.size() != ints + doubles) {
            ADD_FAILURE() << "line " << at << " has " << f.size() << " fields: " << lines[at - 1];
            return false;
        }
        for (size_t k = 0; k < ints; ++k)
            if (!isInteger(f[k], i[k])) {
                ADD_FAILURE() << "line " << at << " field " << k << " is no integer: " << f[k];
                return false;
            }
        for (size_t k = 0; k < doubles; ++k)
            if (!isExactDouble(f[ints + k], d[k])) {
                ADD_FAILURE() << "line " << at << " field " << ints + k
                              << " does not round-trip with %.17g: " << f[ints + k];
                return false;
            }
        return true;
    };

    long long count = 0;
    if (!header("steps", state.steps) || !header("nodes", count))
        return state;
    for (long long k = 0; k < count; ++k) {
        StateNode n;
        double d[5];
        if (!record(1, 5, &n.kind, d))
            return state;
        n.px = d[0], n.py = d[1], n.vx = d[2], n.vy = d[3], n.load = d[4];
        state.nodes.push_back(n);
    }
    if (!header("beams", count))
        return state;
    for (long long k = 0; k < count; ++k) {
        StateBeam b;
        long long i[3];
        double d[2];
        if (!record(3, 2, i, d))
            return state;
        b.a = i[0], b.b = i[1], b.broken = i[2], b.restLength = d[0], b.length = d[1];
        state.beams.push_back(b);
    }
    if (!header("train", count))
        return state;
    for (long long k = 0; k < count; ++k) {
        StateTrainNode t;
        double d[4];
        if (!record(0, 4, nullptr, d))
            return state;
        t.px = d[0], t.py = d[1], t.vx = d[2], t.vy = d[3];
        state.train.push_back(t);
    }
    if (!header("braking", state.braking) || !header("debris", state.debris) ||
        !header("smoke", state.smoke))
        return state;
    EXPECT_EQ(at, lines.size()) << "lines after the smoke count";
    return state;
}

// Everything but the effect counts: what the random draws must not change.
std::string withoutEffects(const std::string& state)
{
    std::string kept;
    for (const std::string& line : splitLines(state))
        if (line.rfind("debris ", 0) != 0 && line.rfind("smoke ", 0) != 0)
            kept += line + "\n";
    return kept;
}

struct BridgeFile {
    std::vector<double> x, y;
    std::vector<long long> kind;
    std::vector<long long> a, b;
};

// The joints and beams of a bridge file (terrain skipped).
BridgeFile readBridge(const std::string& path)
{
    BridgeFile bridge;
    std::ifstream in(path);
    long long count = 0;
    double skip = 0;
    in >> count;
    for (long long k = 0; k < 2 * count; ++k)
        in >> skip;
    in >> count;
    for (long long k = 0; k < count; ++k) {
        double x, y;
        long long kind;
        in >> x >> y >> kind;
        bridge.x.push_back(x);
        bridge.y.push_back(y);
        bridge.kind.push_back(kind);
    }
    in >> count;
    for (long long k = 0; k < count; ++k) {
        long long a, b;
        in >> a >> b;
        bridge.a.push_back(a);
        bridge.b.push_back(b);
    }
    EXPECT_TRUE(in) << path;
    return bridge;
}

class Sim : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vartok-sim-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::copy(fs::path(VARTOK_SOURCE_DIR) / "data", dir / "data", fs::copy_options::recursive);
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    RunResult run(const std::vector<std::string>& args, bool onTerminal = false,
                  const ChildSetUp& setUp = {})
    {
        RunResult r = runSim(args, dir, onTerminal, setUp);
        EXPECT_FALSE(r.timedOut) << describe(args);
        return r;
    }

    std::set<std::string> listing() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.insert(entry.path().filename().string());
        return names;
    }
};

}  // namespace

TEST_F(Sim, BadCommandLinesPrintTheReasonAndTheUsage)
{
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-f"}, "unknown option '-f'"},           // the game's full-screen flag
        {{"-bdata/example.brg"}, "unknown option"},  // only the whole argument counts
        {{"--train=1"}, "unknown option"},
        {{"data/example.brg"}, "unknown option 'data/example.brg'"},
        {{"-b"}, "option -b needs a value"},
        {{"-t"}, "option -t needs a value"},
        {{"--train", "--seconds"}, "option --seconds needs a value"},
        {{"--dt"}, "option --dt needs a value"},
        {{"--seed"}, "option --seed needs a value"},
        {{"--state"}, "option --state needs a value"},
        {{"--seconds", "abc"}, "--seconds needs a number, got 'abc'"},
        {{"--seconds", ""}, "--seconds needs a number"},
        {{"--seconds", "5s"}, "--seconds needs a number"},
        {{"--seconds", " 5"}, "--seconds needs a number"},
        {{"--seconds", "5 "}, "--seconds needs a number"},
        {{"--dt", "fast"}, "--dt needs a number"},
        {{"--dt", "0.005x"}, "--dt needs a number"},
        {{"--dt", "0.0009"}, "--dt must lie between 0.001 and 0.005"},
        {{"--dt", "0.0051"}, "--dt must lie between 0.001 and 0.005"},
        {{"--dt", "0"}, "--dt must lie between"},
        {{"--dt", "-0.005"}, "--dt must lie between"},
        {{"--dt", "nan"}, "--dt must lie between"},
        {{"--seconds", "-1"}, "--seconds must be a finite duration of 0 or more"},
        {{"--seconds", "-0.001"}, "--seconds must be a finite duration"},
        {{"--seconds", "inf"}, "--seconds must be a finite duration"},
        {{"--seconds", "1e999"}, "--seconds must be a finite duration"},
        {{"--seconds", "nan"}, "--seconds must be a finite duration"},
        {{"--seconds", "1e300"}, "--seconds is too long"},
        {{"--seed", "-1"}, "--seed needs an unsigned 32-bit integer, got '-1'"},
        {{"--seed", "4294967296"}, "--seed needs an unsigned 32-bit integer"},
        {{"--seed", "99999999999999999999999"}, "--seed needs an unsigned 32-bit integer"},
        {{"--seed", "1.5"}, "--seed needs an unsigned 32-bit integer"},
        {{"--seed", "+3"}, "--seed needs an unsigned 32-bit integer"},
        {{"--seed", "0x10"}, "--seed needs an unsigned 32-bit integer"},
        {{"--seed", ""}, "--seed needs an unsigned 32-bit integer"},
        {{"--threads", "0"}, "--threads needs a whole number from 1 to 64, got '0'"},
        {{"--threads", "65"}, "--threads needs a whole number from 1 to 64, got '65'"},
        {{"--threads", "-2"}, "--threads needs a whole number from 1 to 64"},
        {{"--threads", "2.0"}, "--threads needs a whole number from 1 to 64"},
        {{"--threads", ""}, "--threads needs a whole number from 1 to 64"},
        {{"--threads"}, "option --threads needs a value"},
        // A bad option after good ones still stops everything.
        {{"-b", "data/example.brg", "--seconds", "1", "--bogus"}, "unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        SCOPED_TRACE(describe(c.args));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("vartok-sim: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\nUsage: vartok-sim"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << "nothing may run on a bad command line";
    }
}

TEST_F(Sim, GoodValuesAreAccepted)
{
    struct Case {
        std::vector<std::string> args;
        const char* inReport;
    };
    const Case cases[] = {
        {{"--dt", "0.001", "--seconds", "0.01"}, "passes: 10 (0.01 s simulated at dt 0.001 s)"},
        {{"--dt", "0.005", "--seconds", "0.01"}, "passes: 2 (0.01 s simulated at dt 0.005 s)"},
        {{"--dt", "2.5e-3", "--seconds", "0.01"}, "at dt 0.0025 s"},
        {{"--seed", "0", "--seconds", "0"}, "seed: 0\n"},
        {{"--seed", "4294967295", "--seconds", "0"}, "seed: 4294967295\n"},
        {{"--seed", "007", "--seconds", "0"}, "seed: 7\n"},
        {{"--seconds", "1e-2"}, "passes: 2 "},
        // Options repeat; the later value counts, so the missing file is never read.
        {{"-b", "nosuch.brg", "-b", "data/example.brg", "--seconds", "0"}, "result: pass"},
        {{"--seconds", "9", "--seconds", "0.005"}, "passes: 1 "},
        {{"--train", "--train", "-b", "data/examples/truss.brg"}, "train: finished"},
        // Without --train the train file is not read at all.
        {{"-t", "nosuch.trn", "--seconds", "0"}, "train: not asked"},
        // A file name may begin with '-'.
        {{"--state", "-state.txt", "--seconds", "0"}, "result: pass"},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        SCOPED_TRACE(describe(c.args));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(c.inReport), std::string::npos) << r.out;
    }
    EXPECT_TRUE(fs::exists(dir / "-state.txt"));
}

TEST_F(Sim, UnreadableFilesEndTheRunWithoutFallBack)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"-b", "nosuch.brg"}, "vartok-sim: cannot read bridge file 'nosuch.brg'"},
        {{"-b", "data"}, "vartok-sim: cannot read bridge file 'data'"},
        {{"-b", fixture("truncated.brg")}, "vartok-sim: cannot read bridge file '"},
        {{"--train", "-t", "nosuch.trn"}, "vartok-sim: cannot read train file 'nosuch.trn'"},
        {{"-t", "nosuch.trn", "--train", "-b", "data/examples/truss.brg"},
         "vartok-sim: cannot read train file 'nosuch.trn'"},
        {{"--train", "-t", "data/example.brg"}, "vartok-sim: cannot read train file"},
        // Neither blocks nor is read on.
        {{"-b", "fifo"}, "vartok-sim: cannot read bridge file 'fifo'"},
        {{"--train", "-t", "fifo"}, "vartok-sim: cannot read train file 'fifo'"},
        {{"-b", "zero"}, "vartok-sim: cannot read bridge file 'zero'"},
        {{"--train", "-t", "zero"}, "vartok-sim: cannot read train file 'zero'"},
    };
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        SCOPED_TRACE(describe(c.args));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("default"), std::string::npos) << "no fall-back: " << r.err;
        EXPECT_EQ(r.err.find("Usage"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << "no simulation may run";
    }
}

// A name with a line feed in it cannot forge a second line of a message:
// control characters come out escaped, in every message that echoes a name.
TEST_F(Sim, ControlCharactersInEchoedNamesAreEscaped)
{
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-b", "two\nlines.brg"},
         "vartok-sim: cannot read bridge file 'two\\nlines.brg' (missing, unreadable or malformed)\n"},
        {{"--train", "-t", "tab\tand\x01.trn"},
         "vartok-sim: cannot read train file 'tab\\tand\\x01.trn' (missing, unreadable or malformed)\n"},
        {{"--state", "no/such\rfolder/s.txt"},
         "vartok-sim: cannot write state file 'no/such\\rfolder/s.txt': No such file or directory\n"},
        {{"--seed", "1\nresult: pass"}, "vartok-sim: --seed needs an unsigned 32-bit integer, got '1\\nresult: pass'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.args));
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    }
}

// A train whose cars the couplings cannot carry stably at 5 ms steps flew off
// the bare deck in 0.03 s and counted as a crossing; it is refused instead,
// and so is one whose forces would overflow.
TEST_F(Sim, TrainsTheRunCannotCarryAreRefusedWithTheReason)
{
    const struct {
        const char* mass;
        std::string reason;
    } cases[] = {
        {"100", "car 1 of 100 kg is lighter than the 520 kg its couplings carry stably"},
        {"1e-300", "car 1 of 1e-300 kg is lighter than the 520 kg its couplings carry stably"},
        {"1e308", "car 1 of 1e+308 kg is heavier than the 1e+300 kg the run can simulate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mass);
        std::string car = std::string(" ") + c.mass + " 10 4 0 0 1 1";
        std::ofstream(dir / "cars.trn") << "data/sbahn.bmp data/sbahnmask.bmp 3" << car << car << car
                                        << " 0\n";
        const RunResult r =
            run({"-b", fixture("bare_deck.brg"), "-t", "cars.trn", "--train", "--seed", "1"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "vartok-sim: cannot use train file 'cars.trn': " + c.reason + "\n");
    }
}

TEST_F(Sim, MissingSmokeImageEndsWithTheLoaderMessage)
{
    fs::remove(dir / "data" / "smoke.bmp");
    const std::set<std::string> before = listing();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--seconds", "0"},
          std::vector<std::string>{"--seconds", "0", "--svg", "bridge.svg", "--state", "state.txt"}}) {
        SCOPED_TRACE(describe(args));
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("Error while loading data/smoke.bmp: ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(listing(), before) << "no temporary file of an output is left behind";
    }
}

// What the game's loader makes of the smoke image in folder: run in a child
// process (it ends the process on a picture it cannot use), its standard
// error and exit status.
RunResult gameLoadsSmoke(const fs::path& folder)
{
    RunResult result;
    int errPipe[2];
    if (::pipe(errPipe) != 0) {
        result.error = std::strerror(errno);
        return result;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(errPipe[1], STDERR_FILENO);
        ::close(errPipe[0]);
        ::close(errPipe[1]);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(99);
        MaskedImage image;
        loadMaskedImage(image, kSmokeImage, kSmokeMask);
        std::fflush(nullptr);
        ::_exit(0);
    }
    ::close(errPipe[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(errPipe[0], buffer, sizeof buffer)) > 0)
        result.err.append(buffer, static_cast<size_t>(n));
    ::close(errPipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The pictures of the masked image fuzz target's seeds (a 4-byte length, the
// colour bitmap, the mask bitmap), each pair as the smoke image: vartok-sim,
// which reads plain pictures itself and leaves the rest to SDL, takes or
// refuses each as the game's loader does, with the same message.
TEST_F(Sim, SmokeImagesLoadOrFailAsInTheGame)
{
    const fs::path seeds = fs::path(VARTOK_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / "masked_image";
    int taken = 0;
    int refused = 0;
    for (const auto& entry : fs::directory_iterator(seeds)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GE(bytes.size(), 4u);
        uint32_t word = 0;
        for (int i = 3; i >= 0; --i)
            word = (word << 8) | static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
        const size_t colourSize = word % (bytes.size() - 4 + 1);
        std::ofstream(dir / "data" / "smoke.bmp", std::ios::binary) << bytes.substr(4, colourSize);
        std::ofstream(dir / "data" / "smokemask.bmp", std::ios::binary) << bytes.substr(4 + colourSize);

        const RunResult game = gameLoadsSmoke(dir);
        ASSERT_TRUE(game.status == 0 || game.status == 1) << game.err;
        const RunResult r = run({"--seconds", "0", "--seed", "1"});
        if (game.status == 1) {
            ++refused;
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, game.err);
            EXPECT_EQ(r.out, "");
        } else {
            ++taken;
            EXPECT_EQ(game.err, "");
            EXPECT_EQ(r.err, "");
            EXPECT_NE(r.out.find("result: "), std::string::npos) << r.out;
        }
    }
    EXPECT_GT(taken, 2);
    EXPECT_GT(refused, 5);
}

// A report that does not reach standard output is a failed run: a full disk
// says so at the end, a closed standard output before anything runs.
TEST_F(Sim, AReportThatCannotBeWrittenFailsTheRun)
{
    const auto toFullDisk = [] {
        const int full = ::open("/dev/full", O_WRONLY);
        ::dup2(full, 1);
    };
    const auto closeOutput = [] { ::close(1); };
    const struct {
        const char* what;
        std::vector<std::string> args;
        ChildSetUp setUp;
        std::string err;
    } cases[] = {
        {"full", {"--seed", "1"}, toFullDisk, "vartok-sim: cannot write the report: No space left on device\n"},
        {"full, with a breaking bridge", {"-b", fixture("collapse.brg"), "--seed", "1"}, toFullDisk,
         "vartok-sim: cannot write the report: No space left on device\n"},
        {"full, the JSON on it", {"--seed", "1", "--json", "-"}, toFullDisk,
         "vartok-sim: cannot write JSON file '-': No space left on device\n"},
        {"closed", {"--seed", "1", "--state", "state.txt"}, closeOutput,
         "vartok-sim: cannot write to standard output: Bad file descriptor\n"},
    };
    const std::set<std::string> before = listing();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--seconds", "1"});
        const RunResult r = run(args, false, c.setUp);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), c.err.size())), c.err) << "last";
    }
    EXPECT_EQ(listing(), before) << "the state of a run that never started was not written";
}

TEST_F(Sim, ExitStatusTellsWhetherTheBridgeHeld)
{
    const std::string truss = "data/examples/truss.brg";
    const std::string bareDeck = fixture("bare_deck.brg");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<const char*> inReport;
    };
    const Case cases[] = {
        // The default bridge has no beams: nothing can break.
        {{}, 0, {"passes: 6000 (30 s simulated at dt 0.005 s)", "beams broken: 0 of 0",
                 "strain: none measured", "train: not asked", "result: pass"}},
        {{"-b", truss}, 0, {"beams broken: 0 of 40", "train: not asked", "result: pass"}},
        // A heavy arm on a short hanger tears it off.
        {{"-b", fixture("collapse.brg")}, 3, {"beams broken: 1 of 2", "result: fail"}},
        {{"-b", truss, "--train"}, 0,
         {"beams broken: 0 of 40", "train: finished after ", ", did not brake\n", "result: pass"}},
        // A bare deck carries itself but not the train.
        {{"-b", bareDeck}, 0, {"beams broken: 0 of 5", "result: pass"}},
        {{"-b", bareDeck, "--train"}, 3, {"braked\n", "result: fail"}},
        // No roadway: the run goes on without the train, which did not finish.
        {{"--train"}, 3,
         {"train: not placed (no roadway between the deck anchors)", "beams broken: 0 of 0",
          "passes: 6000 ", "result: fail"}},
        {{"-b", truss, "--train", "--seconds", "1"}, 3,
         {"train: still running after 1 s, did not brake", "result: fail"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--seed", "1"});
        const RunResult r = run(args);
        SCOPED_TRACE(describe(args));
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        for (const char* text : c.inReport)
            EXPECT_NE(r.out.find(text), std::string::npos) << text << " in\n" << r.out;
    }
}

TEST_F(Sim, BrokenBeamsAreCountedInTheReportAndTheState)
{
    const RunResult r = run({"-b", fixture("bare_deck.brg"), "--train", "--seed", "1", "--state",
                             "state.txt"});
    ASSERT_EQ(r.status, 3);
    const State s = parseState(readFile(dir / "state.txt"));
    int broken = 0;
    for (const StateBeam& b : s.beams)
        broken += b.broken == 1 ? 1 : 0;
    EXPECT_GT(broken, 0);
    EXPECT_NE(r.out.find("beams broken: " + std::to_string(broken) + " of 5\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(s.braking, 1);
}

TEST_F(Sim, PassCountIsTheDurationOverTheStepRounded)
{
    struct Case {
        const char* seconds;
        const char* dt;
        long long passes;
    };
    const Case cases[] = {
        {"0.0125", "0.005", 3},  // 2.5 passes round up
        {"0", "0.005", 0},
        {"0.0024", "0.005", 0},
        {"0.0025", "0.005", 1},
        {"0.0074", "0.005", 1},
        {"1", "0.003", 333},
        {"0.5", "0.001", 500},
        {"2", "0.0045", 444},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> args = {"-b", "data/examples/truss.brg", "--seconds", c.seconds,
                                               "--dt", c.dt, "--state", "state.txt"};
        const RunResult r = run(args);
        SCOPED_TRACE(describe(args));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(reportedPasses(r.out), c.passes) << r.out;
        EXPECT_EQ(parseState(readFile(dir / "state.txt")).steps, c.passes);
    }
}

TEST_F(Sim, RunEndsRightAfterThePassInWhichTheTrainLeft)
{
    const std::vector<std::string> base = {"-b", "data/examples/truss.brg", "--train", "--seed", "5"};
    auto runFor = [&](const std::string& seconds, const char* state) {
        std::vector<std::string> args = base;
        args.insert(args.end(), {"--seconds", seconds, "--state", state});
        return run(args);
    };
    const RunResult full = runFor("30", "full.txt");
    ASSERT_EQ(full.status, 0) << full.out;
    const long long passes = reportedPasses(full.out);
    ASSERT_GT(passes, 1);
    ASSERT_LT(passes, 6000);
    char finish[64];
    std::snprintf(finish, sizeof finish, "train: finished after %.6g s", passes * 0.005);
    EXPECT_NE(full.out.find(finish), std::string::npos) << full.out;

    // Planned to end exactly with the finishing pass: the same final state.
    char exact[64];
    std::snprintf(exact, sizeof exact, "%.17g", passes * 0.005);
    const RunResult same = runFor(exact, "exact.txt");
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(reportedPasses(same.out), passes);
    EXPECT_EQ(readFile(dir / "exact.txt"), readFile(dir / "full.txt"));

    // One pass fewer: the train is still on its way.
    char shorter[64];
    std::snprintf(shorter, sizeof shorter, "%.17g", (passes - 1) * 0.005);
    const RunResult before = runFor(shorter, "before.txt");
    EXPECT_EQ(before.status, 3);
    EXPECT_EQ(reportedPasses(before.out), passes - 1);
    EXPECT_NE(before.out.find("train: still running"), std::string::npos) << before.out;
}

TEST_F(Sim, StateFileHasTheExactFormat)
{
    const std::string bridgeFile = std::string(VARTOK_SOURCE_DIR) + "/data/examples/truss.brg";
    const RunResult r = run({"-b", bridgeFile, "--train", "--seconds", "2", "--seed", "7", "--state",
                             "state.txt"});
    ASSERT_EQ(r.status, 3) << r.out << r.err;  // the train is still on its way
    const State s = parseState(readFile(dir / "state.txt"));
    EXPECT_EQ(s.steps, 400);
    EXPECT_EQ(s.steps, reportedPasses(r.out));

    // The joints and beams come out in file order (nothing of the truss is pruned).
    const BridgeFile bridge = readBridge(bridgeFile);
    ASSERT_EQ(s.nodes.size(), bridge.kind.size());
    ASSERT_EQ(s.beams.size(), bridge.a.size());
    bool someJointMoved = false;
    for (size_t i = 0; i < s.nodes.size(); ++i) {
        SCOPED_TRACE("node " + std::to_string(i));
        EXPECT_EQ(s.nodes[i].kind, bridge.kind[i]);
        if (bridge.kind[i] != 0) {
            EXPECT_EQ(s.nodes[i].px, bridge.x[i]);  // supports never move
            EXPECT_EQ(s.nodes[i].py, bridge.y[i]);
            EXPECT_EQ(s.nodes[i].vx, 0.0);
            EXPECT_EQ(s.nodes[i].vy, 0.0);
        } else if (s.nodes[i].py != bridge.y[i]) {
            someJointMoved = true;
        }
        EXPECT_GE(s.nodes[i].load, 0.0);
    }
    EXPECT_TRUE(someJointMoved) << "the truss sags";
    for (size_t j = 0; j < s.beams.size(); ++j) {
        SCOPED_TRACE("beam " + std::to_string(j));
        const StateBeam& b = s.beams[j];
        EXPECT_EQ(b.a, bridge.a[j]);
        EXPECT_EQ(b.b, bridge.b[j]);
        EXPECT_TRUE(b.broken == 0 || b.broken == 1);
        const double dx = bridge.x[b.b] - bridge.x[b.a];
        const double dy = bridge.y[b.b] - bridge.y[b.a];
        EXPECT_EQ(b.restLength, std::sqrt(dx * dx + dy * dy));
        EXPECT_GT(b.length, 0.0);
    }
    // The default train has three cars: four train nodes, moving right.
    ASSERT_EQ(s.train.size(), 4u);
    EXPECT_GT(s.train[0].vx, 0.0);
    for (size_t k = 1; k < s.train.size(); ++k)
        EXPECT_LT(s.train[k].px, s.train[k - 1].px);
    EXPECT_TRUE(s.braking == 0 || s.braking == 1);
    EXPECT_GE(s.debris, 0);
    EXPECT_EQ(s.smoke, 0) << "the default train does not smoke";
}

TEST_F(Sim, StateFileWithoutTrainListsNoTrainNodes)
{
    const RunResult r = run({"--seconds", "0.01", "--state", "state.txt"});
    ASSERT_EQ(r.status, 0);
    const std::string text = readFile(dir / "state.txt");
    const State s = parseState(text);
    EXPECT_EQ(s.steps, 2);
    EXPECT_EQ(s.nodes.size(), 8u);
    EXPECT_TRUE(s.beams.empty());
    EXPECT_TRUE(s.train.empty());
    // The tail of the file, exactly.
    EXPECT_NE(text.find("\nbeams 0\ntrain 0\nbraking 0\ndebris 0\nsmoke 0\n"), std::string::npos)
        << text;
    // A train that found no roadway writes the same tail.
    ASSERT_EQ(run({"--train", "--seconds", "0.01", "--state", "placed.txt"}).status, 3);
    EXPECT_EQ(readFile(dir / "placed.txt"), text);
}

TEST_F(Sim, SameSeedWritesTheSameBytes)
{
    // A smoking train that breaks the bare deck: smoke and debris both draw
    // random numbers, interleaved.
    const std::vector<std::string> base = {"-b", fixture("bare_deck.brg"), "--train", "-t",
                                           "data/steam.trn", "--seconds", "4", "--seed",
                                           "12345", "--state"};
    std::vector<std::string> first = base;
    first.push_back("first.txt");
    std::vector<std::string> second = base;
    second.push_back("second.txt");
    const RunResult a = run(first);
    const RunResult b = run(second);
    EXPECT_EQ(a.status, 3);
    EXPECT_EQ(b.status, 3);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.out.find("beams broken: 0 of"), std::string::npos) << a.out;
    const std::string textA = readFile(dir / "first.txt");
    const std::string textB = readFile(dir / "second.txt");
    EXPECT_EQ(textA, textB);
    EXPECT_GT(parseState(textA).smoke, 0);
}

TEST_F(Sim, OtherSeedsChangeOnlyTheEffects)
{
    struct Setup {
        std::vector<std::string> args;
        const char* what;
    };
    const Setup setups[] = {
        {{"-b", "data/examples/truss.brg", "--train", "-t", "data/steam.trn", "--seconds", "3"},
         "smoke"},
        // Shortly after the hanger broke, while its debris expires.
        {{"-b", fixture("collapse.brg"), "--seconds", "0.6"}, "debris"},
    };
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.what);
        std::set<std::string> states;
        std::set<std::string> structures;
        for (int seed = 1; seed <= 5; ++seed) {
            std::vector<std::string> args = setup.args;
            args.insert(args.end(), {"--seed", std::to_string(seed), "--state", "state.txt"});
            const RunResult r = run(args);
            EXPECT_NE(r.out.find("seed: " + std::to_string(seed) + "\n"), std::string::npos);
            const std::string text = readFile(dir / "state.txt");
            states.insert(text);
            structures.insert(withoutEffects(text));
        }
        EXPECT_GT(states.size(), 1u) << "the seed must reach the random draws";
        EXPECT_EQ(structures.size(), 1u) << "the structure and train do not draw random numbers";
    }
}

TEST_F(Sim, FloatingPartIsPrunedWithOneLinePerBeam)
{
    const RunResult r = run({"-b", fixture("floating.brg"), "--seconds", "0.01", "--seed", "1",
                             "--state", "state.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The floating triangle is beams 1 to 3, removed highest index first,
    // before the report.
    EXPECT_EQ(r.out.rfind("nn3\nnn2\nnn1\nseed: 1\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("beams broken: 0 of 1\n"), std::string::npos) << r.out;
    const State s = parseState(readFile(dir / "state.txt"));
    EXPECT_EQ(s.nodes.size(), 2u);
    ASSERT_EQ(s.beams.size(), 1u);
    EXPECT_EQ(s.beams[0].a, 0);
    EXPECT_EQ(s.beams[0].b, 1);
    // A bridge with nothing floating prints no such line.
    const RunResult clean = run({"-b", "data/examples/truss.brg", "--seconds", "0"});
    EXPECT_EQ(clean.out.rfind("seed: ", 0), 0u) << clean.out;
}

TEST_F(Sim, StateFileReplacesTheOldOneAndLeavesNoTemporaryFile)
{
    {
        std::ofstream old(dir / "state.txt");
        old << "an older state\n";
    }
    const std::set<std::string> before = listing();
    const RunResult r = run({"--seconds", "0.01", "--state", "state.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / "state.txt").rfind("steps 2\nnodes 8\n", 0), 0u);
    EXPECT_EQ(listing(), before);
}

// Found out before the run: a state that cannot be written ends it at once
// with the reason (a run of a million seconds would take hours).
TEST_F(Sim, StateFileThatCannotBeWrittenFailsTheRun)
{
    fs::create_directory(dir / "taken");
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {"nosuchdir/state.txt", "No such file or directory"},
        {"taken", "Is a directory"},
        {"taken/", "Is a directory"},
        {"nosuchdir/", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::set<std::string> before = listing();
        // Even a run that would break a beam ends with 1 when its state is lost.
        for (const std::string& bridge : {std::string("data/example.brg"), fixture("collapse.brg")}) {
            const RunResult r = run({"-b", bridge, "--seconds", "1000000", "--state", c.path});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "vartok-sim: cannot write state file '" + c.path + "': " + c.reason + "\n");
            EXPECT_EQ(r.out, "") << "nothing ran";
        }
        EXPECT_EQ(listing(), before) << "no temporary file is left behind";
    }
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
}

// Under a file size limit (prlimit --fsize) each output that outgrows it
// fails with the reason, the old file stays and no temporary file is left,
// rather than the limit's signal killing the run without a word.
TEST_F(Sim, OutputsPastTheFileSizeLimitFailWithTheReason)
{
    const auto limitFileSize = [] {
        const rlimit small = {512, 512};
        ::setrlimit(RLIMIT_FSIZE, &small);
    };
    const struct {
        const char* option;
        const char* what;
    } cases[] = {{"--state", "state file"}, {"--json", "JSON file"}, {"--svg", "SVG file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        {
            std::ofstream old(dir / "out.txt");
            old << "the old file\n";
        }
        const std::set<std::string> before = listing();
        // The truss's state, facts and picture are each larger than 512 bytes.
        const RunResult r = run({"-b", "data/examples/truss.brg", "--seconds", "0.01", "--seed", "1",
                                 c.option, "out.txt"},
                                false, limitFileSize);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, std::string("vartok-sim: cannot write ") + c.what + " 'out.txt': File too large\n");
        EXPECT_EQ(readFile(dir / "out.txt"), "the old file\n");
        EXPECT_EQ(listing(), before) << "no temporary file is left behind";
    }
}

// A state of many megabytes goes out in pieces: to a file and to standard
// output the same bytes, and under a file size limit that a piece passes the
// run fails with the reason, keeps the old file and leaves no temporary file.
TEST_F(Sim, BigStateGoesOutInPiecesWithTheSameBytes)
{
    {
        // 120,000 joints on supports in a row, a beam between each two.
        std::ofstream big(dir / "big.brg");
        const int joints = 120000;
        big << "2\n-10 0\n" << joints + 10 << " 0\n" << joints << "\n";
        for (int k = 0; k < joints; ++k)
            big << k << " 1 1\n";
        big << joints - 1 << "\n";
        for (int k = 0; k + 1 < joints; ++k)
            big << k << " " << k + 1 << "\n";
    }
    const std::vector<std::string> common = {"-b", "big.brg", "--seconds", "0.01", "--seed", "3"};
    auto withState = [&](const std::string& target) {
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--state", target});
        return args;
    };
    const RunResult plain = run(withState("big.txt"));
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string state = readFile(dir / "big.txt");
    ASSERT_GT(state.size(), 3u << 20);
    ASSERT_EQ(state.rfind("steps 2\nnodes 120000\n", 0), 0u);
    const RunResult piped = run(withState("-"));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, plain.out + state);

    {
        std::ofstream old(dir / "out.txt");
        old << "the old file\n";
    }
    const std::set<std::string> before = listing();
    const auto limitFileSize = [] {
        const rlimit limit = {3u << 20, 3u << 20};  // past the first piece
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    const RunResult r = run(withState("out.txt"), false, limitFileSize);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vartok-sim: cannot write state file 'out.txt': File too large\n");
    EXPECT_EQ(readFile(dir / "out.txt"), "the old file\n");
    EXPECT_EQ(listing(), before) << "no temporary file is left behind";
}

// Standard output, a device, a FIFO and a link are written, never replaced:
// the state reaches the reader with the bytes a plain file gets, after the
// report, and every one of them is what it was afterwards.
TEST_F(Sim, StateGoesThroughWhatTheTargetIsWithoutReplacingIt)
{
    const std::vector<std::string> common = {"-b", "data/examples/truss.brg", "--train", "--seed", "7",
                                             "--seconds", "2"};
    auto withState = [&](const std::string& target) {
        std::vector<std::string> args = common;
        args.push_back("--state");
        args.push_back(target);
        return args;
    };
    const RunResult plain = run(withState("plain.txt"));
    ASSERT_EQ(plain.status, 3) << "the train is still on its way: " << plain.err;
    const std::string state = readFile(dir / "plain.txt");
    ASSERT_EQ(state.rfind("steps ", 0), 0u);

    for (const char* name : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(name);
        const RunResult r = run(withState(name));
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_EQ(r.out, plain.out + state);
    }

    // /dev/stdout onto a file: the file holds the report, then the state.
    const std::string toFile = describe(withState("/dev/stdout")).replace(0, 10, VARTOK_SIM);
    const int status = std::system(("cd '" + dir.string() + "' && " + toFile + " > out.txt").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_EQ(readFile(dir / "out.txt"), plain.out + state);

    // A FIFO with a reader, a character device made here (when allowed).
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    std::string heard;
    std::thread reader([&] { heard = readFile(dir / "pipe"); });
    const RunResult piped = run(withState("pipe"));
    reader.join();
    EXPECT_EQ(piped.status, 3) << piped.err;
    EXPECT_EQ(heard, state);
    EXPECT_EQ(fs::status(dir / "pipe").type(), fs::file_type::fifo);
    if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        const RunResult r = run(withState("null"));
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_EQ(fs::status(dir / "null").type(), fs::file_type::character);
    }

    // Links, relative and absolute, one of them dangling: the file at the end
    // is replaced or made, beside itself; the links stay.
    fs::create_directory(dir / "keep");
    fs::create_symlink("keep/state.txt", dir / "relative");
    fs::create_symlink(dir / "keep" / "fresh.txt", dir / "absolute");
    {
        std::ofstream old(dir / "keep" / "state.txt");
        old << "an older state\n";
    }
    for (const char* link : {"relative", "absolute"}) {
        const RunResult r = run(withState(link));
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    }
    EXPECT_EQ(readFile(dir / "keep" / "state.txt"), state);
    EXPECT_EQ(readFile(dir / "keep" / "fresh.txt"), state);
    std::set<std::string> kept;
    for (const auto& e : fs::directory_iterator(dir / "keep"))
        kept.insert(e.path().filename().string());
    EXPECT_EQ(kept, (std::set<std::string>{"fresh.txt", "state.txt"}));

    // The longest name the file system takes.
    const std::string longest(255, 's');
    const RunResult r = run(withState(longest));
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(readFile(dir / longest), state);
}

TEST_F(Sim, ProgressLineOnlyOnATerminalAndOnlyForLongRuns)
{
    // Size the long run to about three seconds of wall-clock time on this
    // machine, from a first run into a pipe.
    const std::vector<std::string> truss = {"-b", "data/examples/truss.brg", "--seed", "1",
                                            "--seconds"};
    auto withSeconds = [&](double seconds) {
        std::vector<std::string> args = truss;
        args.push_back(std::to_string(static_cast<long long>(seconds)));
        return args;
    };
    const double probeSeconds = 5000;
    const RunResult probe = run(withSeconds(probeSeconds));
    ASSERT_EQ(probe.status, 0) << probe.error;
    double longSeconds = std::max(probeSeconds, probeSeconds * 3.0 / std::max(probe.wallSeconds, 0.001));

    // On a terminal: the line appears after the first second, is rewritten in
    // place and is wiped at the end. A probe slowed by other load on the
    // machine sizes the run too short: it is then sized again from itself.
    RunResult slow;
    for (int attempt = 0; attempt < 4; ++attempt) {
        slow = run(withSeconds(longSeconds), true);
        ASSERT_EQ(slow.status, 0) << slow.error << slow.out;
        if (slow.wallSeconds > 1.6)
            break;
        longSeconds *= 3.0 / std::max(slow.wallSeconds, 0.1);
    }
    ASSERT_GT(slow.wallSeconds, 1.6) << "the long run was too short to show progress";
    EXPECT_EQ(slow.err.rfind("\rvartok-sim: ", 0), 0u) << slow.err;
    EXPECT_NE(slow.err.find(" s simulated ("), std::string::npos) << slow.err;
    EXPECT_EQ(slow.err.find('\n'), std::string::npos) << "updated in place";
    // Wiped: the last update is overwritten with blanks and the cursor returned.
    const size_t last = slow.err.find_last_of('\r', slow.err.size() - 2);
    ASSERT_NE(last, std::string::npos);
    const std::string tail = slow.err.substr(last + 1);
    EXPECT_EQ(tail.back(), '\r');
    EXPECT_EQ(tail.find_first_not_of(' '), tail.size() - 1) << "only blanks: " << tail;
    // At most a few updates per second.
    size_t updates = 0;
    for (char c : slow.err)
        updates += c == '\r' ? 1 : 0;
    EXPECT_LE(updates, static_cast<size_t>(slow.wallSeconds * 5 + 4));
    EXPECT_NE(slow.out.find("result: pass"), std::string::npos);

    // The same long run into a pipe shows no progress.
    const RunResult piped = run(withSeconds(longSeconds));
    EXPECT_EQ(piped.status, 0);
    EXPECT_GT(piped.wallSeconds, 1.0);
    EXPECT_EQ(piped.err, "");

    // A short run on a terminal writes nothing there.
    const RunResult quick = run(withSeconds(1), true);
    EXPECT_EQ(quick.status, 0);
    if (quick.wallSeconds < 0.9) {
        EXPECT_EQ(quick.err, "");
    }
}

// State files written by earlier builds: the same runs must write the same
// bytes, whatever the report around them gains.
TEST_F(Sim, StoredStateFilesAreWrittenAgainByteForByte)
{
    const struct {
        const char* stored;
        std::vector<std::string> args;
    } cases[] = {
        {"truss-train.state", {"-b", "data/examples/truss.brg", "--train", "--seed", "42"}},
        {"bare-deck-train.state", {"-b", fixture("bare_deck.brg"), "--train", "--seed", "1"}},
        {"truss-steam.state",
         {"-b", "data/examples/truss.brg", "--train", "-t", "data/steam.trn", "--seed", "5", "--dt",
          "0.003", "--seconds", "20"}},
        {"collapse.state", {"-b", fixture("collapse.brg"), "--seed", "9", "--seconds", "3"}},
        {"self-beams-train.state", {"-b", fixture("self_beams.brg"), "--train", "--seed", "3"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--state", "state.txt"});
        SCOPED_TRACE(describe(args));
        const RunResult r = run(args);
        ASSERT_TRUE(r.status == 0 || r.status == 3) << r.err;
        EXPECT_EQ(readFile(dir / "state.txt"),
                  readFile(fs::path(VARTOK_SIM_FIXTURE_DIR) / "states" / c.stored));
    }
}

// The step on any number of threads, asked for with --threads or with
// VARTOK_THREADS: the same state, report and JSON to the byte.
TEST_F(Sim, EveryThreadCountGivesTheSameRun)
{
    const std::vector<std::vector<std::string>> runs = {
        {"-b", "data/examples/truss.brg", "--train", "--seed", "42"},
        {"-b", fixture("bare_deck.brg"), "--train", "--seed", "1"},
        {"-b", fixture("collapse.brg"), "--seed", "9", "--seconds", "3"},
        {"-b", fixture("self_beams.brg"), "--train", "--seed", "3"},
    };
    for (const auto& base : runs) {
        std::vector<std::string> args = base;
        args.insert(args.end(), {"--state", "one.state", "--json", "one.json"});
        const RunResult one = run(args);
        ASSERT_TRUE(one.status == 0 || one.status == 3) << one.err;
        for (const char* threads : {"1", "2", "3", "8"}) {
            for (bool fromEnvironment : {false, true}) {
                std::vector<std::string> more = base;
                more.insert(more.end(), {"--state", "more.state", "--json", "more.json"});
                if (fromEnvironment)
                    ::setenv("VARTOK_THREADS", threads, 1);
                else
                    more.insert(more.end(), {"--threads", threads});
                const RunResult r = run(more);
                ::unsetenv("VARTOK_THREADS");
                SCOPED_TRACE(describe(more) + (fromEnvironment ? " from the environment" : ""));
                EXPECT_EQ(r.status, one.status);
                EXPECT_EQ(r.out, one.out);
                EXPECT_EQ(readFile(dir / "more.state"), readFile(dir / "one.state"));
                EXPECT_EQ(readFile(dir / "more.json"), readFile(dir / "one.json"));
            }
        }
    }
}

// The three lines after the verdict, exactly, and the verdict itself: a beam
// from a joint to itself (self_beams.brg is truss.brg with two) is no failure.
TEST_F(Sim, ReportEndsWithTheFirstFailureTheMostStrainedBeamsAndTheMaterial)
{
    const std::string trussMostStrained =
        "most strained: beam 30 42.4 % of its limit, beam 25 41.1 % of its limit, "
        "beam 21 40.7 % of its limit, beam 23 40.4 % of its limit, beam 32 38.7 % of its limit";
    const struct {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> lastLines;
    } cases[] = {
        {{"-b", "data/examples/truss.brg", "--train", "--seed", "42"}, 0,
         {"result: pass", "first failure: none", trussMostStrained,
          "material: 40 beams, 304.3 units, 365.1 t"}},
        {{"-b", fixture("self_beams.brg"), "--train", "--seed", "3"}, 0,
         {"beams broken: 0 of 42", "strain: max 0.0156356, min -0.0211993",
          "train: finished after 11.32 s, did not brake", "result: pass", "first failure: none",
          "most strained: beam 31 42.4 % of its limit, beam 26 41.1 % of its limit, "
          "beam 22 40.7 % of its limit, beam 24 40.4 % of its limit, beam 33 38.7 % of its limit",
          "material: 40 beams, 304.3 units, 365.1 t"}},
        {{"-b", fixture("bare_deck.brg"), "--train", "--seed", "1"}, 3,
         {"result: fail",
          "first failure: beam 4 (joints 5-1) at pass 551 (2.755 s), stretched 3.80 %",
          "most strained: beam 0 100.2 % of its limit, beam 2 100.1 % of its limit, "
          "beam 4 100.0 % of its limit, beam 3 96.1 % of its limit, beam 1 88.0 % of its limit",
          "material: 5 beams, 40.0 units, 48.0 t"}},
        {{"-b", fixture("collapse.brg"), "--seed", "1"}, 3,
         {"result: fail",
          "first failure: beam 0 (joints 0-1) at pass 21 (0.105 s), stretched 4.02 %",
          "most strained: beam 0 105.7 % of its limit, beam 1 0.0 % of its limit",
          "material: 2 beams, 61.0 units, 73.2 t"}},
        {{"--seconds", "1", "--seed", "1"}, 0,
         {"result: pass", "first failure: none", "most strained: none",
          "material: 0 beams, 0.0 units, 0.0 t"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.args));
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::vector<std::string> lines = splitLines(r.out);
        ASSERT_GE(lines.size(), c.lastLines.size()) << r.out;
        const std::vector<std::string> last(lines.end() - static_cast<long>(c.lastLines.size()),
                                            lines.end());
        EXPECT_EQ(last, c.lastLines);
    }
}

namespace {

using Json = nlohmann::ordered_json;

// Parses text as JSON; a discarded value when it is not valid JSON.
Json parseJson(const std::string& text) { return Json::parse(text, nullptr, false); }

std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

}  // namespace

// The JSON read back by a parser: the keys, and numbers that equal the state
// file's to the last bit (the total length summed in the same order; the
// time of pass P at a constant dt is P times dt).
TEST_F(Sim, JsonHoldsTheFactsOfTheRunInNumbersThatReadBackExactly)
{
    const RunResult r = run({"-b", fixture("bare_deck.brg"), "--train", "--seed", "1", "--state",
                             "state.txt", "--json", "run.json"});
    ASSERT_EQ(r.status, 3) << r.err;
    const State s = parseState(readFile(dir / "state.txt"));
    const Json j = parseJson(readFile(dir / "run.json"));
    ASSERT_FALSE(j.is_discarded());

    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"seed", "dt", "passes", "result", "beams",
                                                    "broken", "material", "first_failure", "peak",
                                                    "train", "diverged"}));
    EXPECT_TRUE(j["diverged"].is_null());
    EXPECT_EQ(j["seed"], 1);
    EXPECT_EQ(j["dt"].get<double>(), 0.005);
    EXPECT_EQ(j["passes"], s.steps);
    EXPECT_EQ(j["result"], "fail");
    EXPECT_EQ(j["beams"], s.beams.size());
    long long broken = 0;
    double length = 0.0;
    for (const StateBeam& b : s.beams) {
        broken += b.broken;
        length += b.restLength;
    }
    EXPECT_EQ(j["broken"], broken);
    EXPECT_EQ(keysOf(j["material"]), (std::vector<std::string>{"length", "mass_kg"}));
    EXPECT_EQ(j["material"]["length"].get<double>(), length);
    EXPECT_EQ(j["material"]["mass_kg"].get<double>(), length * 1200.0);

    const Json& f = j["first_failure"];
    EXPECT_EQ(keysOf(f), (std::vector<std::string>{"beam", "a", "b", "pass", "time", "strain",
                                                    "mode"}));
    EXPECT_EQ(f["beam"], 4);  // as the report says: beam 4 (joints 5-1) at pass 551
    EXPECT_EQ(f["a"], s.beams[4].a);
    EXPECT_EQ(f["b"], s.beams[4].b);
    EXPECT_EQ(f["pass"], 551);
    EXPECT_EQ(f["time"].get<double>(), 551 * 0.005);
    EXPECT_GT(f["strain"].get<double>(), 0.038);
    EXPECT_EQ(f["mode"], "tension");

    const Json& peak = j["peak"];
    ASSERT_EQ(peak.size(), 5u);
    for (const Json& p : peak) {
        EXPECT_EQ(keysOf(p), (std::vector<std::string>{"beam", "strain", "of_limit"}));
        const double strain = p["strain"].get<double>();
        EXPECT_EQ(p["of_limit"].get<double>(), strain > 0 ? strain / 0.038 : strain / -0.05);
    }
    EXPECT_EQ(peak[0]["beam"], 0);  // the report's order
    EXPECT_EQ(peak[2]["beam"], 4);
    EXPECT_EQ(peak[2]["strain"].get<double>(), f["strain"].get<double>());

    EXPECT_EQ(j["train"], Json::parse(R"({"finished": false, "braking": true, "pass": null})"));
}

// "-" writes the JSON alone on standard output; the report and the pruning
// lines go to standard error. Without --train the train is null, and a train
// that finished gives the pass it finished in.
TEST_F(Sim, JsonOnStandardOutputIsTheWholeOutput)
{
    const RunResult floating = run({"-b", fixture("floating.brg"), "--seconds", "0.5", "--seed",
                                    "2", "--json", "-"});
    ASSERT_EQ(floating.status, 0) << floating.err;
    const Json j = parseJson(floating.out);
    ASSERT_FALSE(j.is_discarded()) << floating.out;
    EXPECT_TRUE(j["train"].is_null());
    EXPECT_TRUE(j["first_failure"].is_null());
    EXPECT_EQ(j["result"], "pass");
    EXPECT_NE(floating.err.find("nn"), std::string::npos) << floating.err;
    EXPECT_NE(floating.err.find("\nresult: pass\nfirst failure: none\n"), std::string::npos)
        << floating.err;

    const RunResult holds = run({"-b", "data/examples/truss.brg", "--train", "--seed", "42",
                                 "--json", "-"});
    ASSERT_EQ(holds.status, 0) << holds.err;
    const Json t = parseJson(holds.out);
    ASSERT_FALSE(t.is_discarded()) << holds.out;
    EXPECT_EQ(t["train"], Json::parse(R"({"finished": true, "braking": false, "pass": 2264})"));
    EXPECT_EQ(t["peak"][0]["strain"].get<double>(), -0.021199271141021603);
}

namespace {

// An SVG document as expat reads it: every element with its attributes and
// the text directly inside it.
struct SvgElement {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
};

struct SvgDocument {
    std::vector<SvgElement> elements;
    std::vector<std::size_t> open;  // indices of the elements being read
    bool wellFormed = false;

    std::vector<const SvgElement*> withAttribute(const std::string& key,
                                                 const std::string& value) const
    {
        std::vector<const SvgElement*> found;
        for (const SvgElement& e : elements) {
            const auto it = e.attributes.find(key);
            if (it != e.attributes.end() && it->second == value)
                found.push_back(&e);
        }
        return found;
    }
};

void XMLCALL svgStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    SvgDocument& doc = *static_cast<SvgDocument*>(data);
    SvgElement e;
    e.name = name;
    for (int i = 0; attributes[i]; i += 2)
        e.attributes[attributes[i]] = attributes[i + 1];
    doc.open.push_back(doc.elements.size());
    doc.elements.push_back(e);
}

void XMLCALL svgEnd(void* data, const XML_Char*)
{
    static_cast<SvgDocument*>(data)->open.pop_back();
}

void XMLCALL svgText(void* data, const XML_Char* text, int length)
{
    SvgDocument& doc = *static_cast<SvgDocument*>(data);
    if (!doc.open.empty())
        doc.elements[doc.open.back()].text.append(text, static_cast<std::size_t>(length));
}

SvgDocument parseSvg(const std::string& text)
{
    SvgDocument doc;
    XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
    XML_SetUserData(parser, &doc);
    XML_SetElementHandler(parser, svgStart, svgEnd);
    XML_SetCharacterDataHandler(parser, svgText);
    doc.wellFormed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) ==
                     XML_STATUS_OK;
    XML_ParserFree(parser);
    return doc;
}

const char* const kSvg = "http://www.w3.org/2000/svg ";  // expat's namespace prefix

double attributeNumber(const SvgElement& e, const char* key)
{
    const auto it = e.attributes.find(key);
    return it == e.attributes.end() ? std::nan("") : std::strtod(it->second.c_str(), nullptr);
}

}  // namespace

// The picture parsed as XML: one line element per beam with its id, the
// broken ones dashed in the colour of a limit, a ring of class first-failure
// around the beam that broke first, and the title line.
TEST_F(Sim, SvgDrawsEveryBeamAndRingsTheFirstFailure)
{
    const RunResult r = run({"-b", fixture("bare_deck.brg"), "--train", "--seed", "1", "--state",
                             "state.txt", "--svg", "bridge.svg"});
    ASSERT_EQ(r.status, 3) << r.err;
    const State s = parseState(readFile(dir / "state.txt"));
    const SvgDocument doc = parseSvg(readFile(dir / "bridge.svg"));
    ASSERT_TRUE(doc.wellFormed);
    ASSERT_FALSE(doc.elements.empty());
    EXPECT_EQ(doc.elements[0].name, std::string(kSvg) + "svg");

    for (std::size_t j = 0; j < s.beams.size(); ++j) {
        SCOPED_TRACE("beam " + std::to_string(j));
        const auto found = doc.withAttribute("id", "beam-" + std::to_string(j));
        ASSERT_EQ(found.size(), 1u);
        const SvgElement& line = *found[0];
        EXPECT_EQ(line.name, std::string(kSvg) + "line");
        const bool dashed = line.attributes.count("stroke-dasharray") == 1;
        EXPECT_EQ(dashed, s.beams[j].broken == 1);
        if (dashed) {
            const std::string colour = line.attributes.at("stroke");
            EXPECT_TRUE(colour == "#cc0000" || colour == "#0000cc") << colour;
        }
    }
    EXPECT_TRUE(doc.withAttribute("id", "beam-" + std::to_string(s.beams.size())).empty());

    const auto rings = doc.withAttribute("class", "first-failure");
    ASSERT_EQ(rings.size(), 1u);
    const SvgElement& beam4 = *doc.withAttribute("id", "beam-4")[0];
    EXPECT_NEAR(attributeNumber(*rings[0], "cx"),
                0.5 * (attributeNumber(beam4, "x1") + attributeNumber(beam4, "x2")), 0.01);
    EXPECT_NEAR(attributeNumber(*rings[0], "cy"),
                0.5 * (attributeNumber(beam4, "y1") + attributeNumber(beam4, "y2")), 0.01);
    EXPECT_GT(attributeNumber(*rings[0], "r"),
              0.5 * std::fabs(attributeNumber(beam4, "x2") - attributeNumber(beam4, "x1")));

    const auto titles = doc.withAttribute("class", "title");
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0]->text,
              "result: fail; first failure: beam 4 (joints 5-1) at pass 551 (2.755 s), stretched "
              "3.80 %; material: 5 beams, 40.0 units, 48.0 t");
    EXPECT_EQ(doc.withAttribute("class", "deck-anchor").size(), 2u);

    // A bridge that holds has no ring, and the same picture whatever the seed.
    ASSERT_EQ(run({"-b", "data/examples/truss.brg", "--seconds", "2", "--svg", "a.svg", "--seed",
                   "1"}).status, 0);
    ASSERT_EQ(run({"-b", "data/examples/truss.brg", "--seconds", "2", "--svg", "b.svg", "--seed",
                   "2"}).status, 0);
    const SvgDocument holds = parseSvg(readFile(dir / "a.svg"));
    ASSERT_TRUE(holds.wellFormed);
    EXPECT_TRUE(holds.withAttribute("class", "first-failure").empty());
    EXPECT_EQ(readFile(dir / "a.svg"), readFile(dir / "b.svg"));
}

// A JSON or SVG target that cannot be written ends the run before it starts;
// only one of them can take standard output.
// A run whose joints (or train nodes) stop being finite numbers fails as
// "diverged", in its own line and JSON key, and ends with that pass; its
// picture draws only what has a finite place. Huge but finite coordinates
// that stay put are no divergence.
TEST_F(Sim, RunsWhoseStateStopsBeingFiniteFailAsDiverged)
{
    std::ofstream(dir / "far.brg") << "2\n0 20\n72 20\n3\n10 20 2\n30 20 2\n1e308 20 0\n2\n0 1\n1 2\n";
    std::ofstream(dir / "long.brg") << "2\n0 20\n72 20\n3\n10 20 2\n30 20 2\n20 -2e154 0\n2\n0 1\n1 2\n";
    std::ofstream(dir / "fixed.brg") << "2\n0 20\n72 20\n3\n10 20 2\n30 20 2\n1e308 20 1\n2\n0 1\n1 2\n";
    const struct {
        const char* bridge;
        const char* divergedLine;  // null: the run stays finite
    } cases[] = {
        {"far.brg", "diverged: at pass 1 (0.005 s), joint 2 is no longer at a finite place and speed"},
        {"long.brg", "diverged: at pass 1 (0.005 s), joint 2 is no longer at a finite place and speed"},
        {"fixed.brg", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bridge);
        const RunResult r = run({"-b", c.bridge, "--seconds", "1", "--seed", "1", "--json", "run.json",
                                 "--svg", "run.svg", "--state", "state.txt"});
        const Json j = parseJson(readFile(dir / "run.json"));
        ASSERT_FALSE(j.is_discarded());
        const std::string svg = readFile(dir / "run.svg");
        const SvgDocument doc = parseSvg(svg);
        EXPECT_TRUE(doc.wellFormed);
        const std::set<std::string> geometry = {"x", "y", "x1", "y1", "x2", "y2", "cx", "cy", "r",
                                                "width", "height", "viewBox", "points"};
        for (const SvgElement& e : doc.elements)
            for (const auto& [key, value] : e.attributes)
                if (geometry.count(key)) {
                    EXPECT_TRUE(value.find("inf") == std::string::npos && value.find("nan") == std::string::npos)
                        << e.name << " " << key << "=\"" << value << "\": every place and size is a finite number";
                }
        if (!c.divergedLine) {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out.find("diverged"), std::string::npos) << r.out;
            EXPECT_TRUE(j["diverged"].is_null());
            EXPECT_EQ(j["passes"], 200);
            continue;
        }
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_NE(r.out.find("result: fail\n" + std::string(c.divergedLine) + "\nfirst failure: none\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(reportedPasses(r.out), 1) << "the run ends with the pass that diverged";
        EXPECT_EQ(j["result"], "fail");
        EXPECT_EQ(j["passes"], 1);
        EXPECT_EQ(j["diverged"], Json::parse(R"({"pass": 1, "time": 0.005, "joint": 2})"));
        EXPECT_NE(svg.find("id=\"beam-0\""), std::string::npos);
        // A joint at 1e308 lies beyond any finite picture: its beam is left out.
        if (std::string(c.bridge) == "far.brg") {
            EXPECT_EQ(svg.find("id=\"beam-1\""), std::string::npos);
        }
    }

    // A train so heavy that it tears the bare deck to numbers beyond the
    // double's range: the run fails as diverged, not as a train still running.
    std::ofstream(dir / "heavy.trn") << "data/sbahn.bmp data/sbahnmask.bmp 1 1e300 10 4 0 0 1 1 0\n";
    const RunResult r = run({"-b", fixture("bare_deck.brg"), "-t", "heavy.trn", "--train", "--seed", "1",
                             "--json", "run.json"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("\ndiverged: at pass "), std::string::npos) << r.out;
    const Json j = parseJson(readFile(dir / "run.json"));
    ASSERT_FALSE(j.is_discarded());
    EXPECT_TRUE(j["diverged"].is_object()) << j.dump();
}

TEST_F(Sim, UnwritableJsonOrSvgTargetsEndTheRunAtOnce)
{
    fs::create_directory(dir / "folder");
    // Links to files not made yet: a write through them creates that file.
    fs::create_symlink("run.out", dir / "link");
    fs::create_symlink("link", dir / "chain");
    fs::create_symlink("folder/../run.out", dir / "roundabout");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--json", "missing/run.json"},
         "vartok-sim: cannot write JSON file 'missing/run.json': No such file or directory\n"},
        {{"--svg", "folder"}, "vartok-sim: cannot write SVG file 'folder': Is a directory\n"},
        {{"--json", "-", "--svg", "-"},
         "vartok-sim: only one of --state, --json and --svg can write to standard output\n"},
        {{"--state", "-", "--json", "/dev/stdout"},
         "vartok-sim: only one of --state, --json and --svg can write to standard output\n"},
        {{"--json"}, "vartok-sim: option --json needs a value\n"},
        // Two outputs into one file would keep only the last one.
        {{"--json", "run.out", "--svg", "./run.out"},
         "vartok-sim: the JSON file and the SVG file cannot both be './run.out'\n"},
        {{"--state", "folder/../run.out", "--json", "run.out"},
         "vartok-sim: the state file and the JSON file cannot both be 'run.out'\n"},
        {{"--json", "link", "--svg", "run.out"},
         "vartok-sim: the JSON file and the SVG file cannot both be 'run.out'\n"},
        {{"--state", "chain", "--svg", "roundabout"},
         "vartok-sim: the state file and the SVG file cannot both be 'roundabout'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.args));
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    }
    EXPECT_EQ(listing(), (std::set<std::string>{"chain", "data", "folder", "link", "roundabout"}));
}

// --level takes the level's train and budget, checks that the bridge was
// built in its valley and adds the level, the budget and the stars to the
// report and the JSON; the other lines stay as they are without it.
TEST_F(Sim, LevelGivesTheBudgetAndTheStarsAndRefusesOtherValleys)
{
    auto writeLevel = [&](const char* name, const char* budget, const char* two, const char* three) {
        std::ofstream(dir / name) << "name Test Valley\nvalley data/example.brg\ntrain data/sbahn.trn\n"
                                  << "budget " << budget << "\ntwo-stars " << two
                                  << "\nthree-stars " << three << "\n";
        return std::string(name);
    };
    const std::string truss = "data/examples/truss.brg";
    const RunResult plain = run({"-b", truss, "--train", "--seed", "1"});
    ASSERT_EQ(plain.status, 0) << plain.err;

    const struct {
        const char* budget;
        const char* two;
        const char* three;
        int status;
        const char* budgetLine;
        const char* starsLine;
    } cases[] = {
        {"400", "370", "360", 0, "budget: 400 t, material 365.1 t, within budget",
         "stars: 2 of 3 (two at most 370 t, three at most 360 t)"},
        {"400", "380", "366", 0, "budget: 400 t, material 365.1 t, within budget",
         "stars: 3 of 3 (two at most 380 t, three at most 366 t)"},
        {"365.5", "300", "200", 0, "budget: 365.5 t, material 365.1 t, within budget",
         "stars: 1 of 3 (two at most 300 t, three at most 200 t)"},
        {"365", "300", "200", 3, "budget: 365 t, material 365.1 t, over budget",
         "stars: 0 of 3 (two at most 300 t, three at most 200 t)"},
    };
    for (const auto& c : cases) {
        const std::string level = writeLevel("t.lvl", c.budget, c.two, c.three);
        const RunResult r = run({"--level", level, "-b", truss, "--seed", "1"});
        EXPECT_EQ(r.status, c.status) << r.err;
        std::string expected = plain.out;
        if (c.status != 0)
            expected.replace(expected.find("result: pass"), 12, "result: fail");
        expected += std::string("level: Test Valley\n") + c.budgetLine + "\n" + c.starsLine + "\n";
        EXPECT_EQ(r.out, expected);
    }

    // The JSON gains the level's keys, at the end.
    writeLevel("t.lvl", "400", "370", "360");
    const RunResult withJson = run({"--level", "t.lvl", "-b", truss, "--seed", "1", "--json", "run.json"});
    ASSERT_EQ(withJson.status, 0) << withJson.err;
    const Json j = parseJson(readFile(dir / "run.json"));
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(keysOf(j).back(), "level");
    EXPECT_EQ(j["level"], Json::parse(R"({"file": "t.lvl", "name": "Test Valley", "budget_kg": 400000,
        "two_stars_kg": 370000, "three_stars_kg": 360000, "over_budget": false, "stars": 2})"));

    // Without -b the bridge is the level's bare valley: the train cannot start.
    const RunResult bare = run({"--level", "t.lvl", "--seed", "1"});
    EXPECT_EQ(bare.status, 3);
    EXPECT_NE(bare.out.find("train: not placed (no roadway between the deck anchors)\n"), std::string::npos);
    EXPECT_NE(bare.out.find("stars: 0 of 3"), std::string::npos);

    // Refusals end the run before it starts, with status 1 and the reason.
    std::string moved = readFile(dir / truss);
    moved.replace(moved.find("\n0 20\n"), 6, "\n1 20\n");  // the first terrain point
    std::ofstream(dir / "moved.brg") << moved;
    const struct {
        std::vector<std::string> args;
        const char* message;
    } refusals[] = {
        {{"--level", "t.lvl", "-b", "data/examples/../example.brg", "-t", "data/steam.trn"},
         "vartok-sim: -t cannot be given with --level: the level names its train\n"},
        {{"--level", "none.lvl"}, "vartok-sim: cannot read level file 'none.lvl': it cannot be read\n"},
        {{"--level", "t.lvl", "-b", "moved.brg"},
         "vartok-sim: bridge file 'moved.brg' was not built in level 't.lvl': its terrain differs "
         "from the level's\n"},
    };
    for (const auto& c : refusals) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 1) << describe(c.args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, std::strlen(c.message)), c.message) << r.err;
    }
}

// Every level of the campaign is solvable: its stored solution (kept with the
// tests) carries the level's train across at dt 0.005 and earns a star, and
// the bare valley fails. The levels come in the order of their file names.
TEST_F(Sim, EveryLevelHasAStoredSolutionThatEarnsAStarAndTheBareValleyFails)
{
    std::vector<fs::path> levels;
    for (const auto& entry : fs::directory_iterator(dir / "data" / "levels"))
        if (entry.path().extension() == ".lvl")
            levels.push_back(entry.path());
    std::sort(levels.begin(), levels.end());
    EXPECT_GE(levels.size(), 12u);
    const fs::path solutions = fs::path(VARTOK_SOURCE_DIR) / "tests" / "fixtures" / "levels";
    std::set<std::string> trains;
    for (const fs::path& level : levels) {
        const std::string stem = level.stem().string();
        const std::string relative = "data/levels/" + level.filename().string();
        const fs::path solution = solutions / (stem + ".brg");
        ASSERT_TRUE(fs::exists(solution)) << stem << " has no stored solution";

        const RunResult won = run({"--level", relative, "-b", solution.string(), "--dt", "0.005",
                                   "--seed", "1", "--json", "-"});
        EXPECT_EQ(won.status, 0) << stem << "\n" << won.err;
        const Json j = parseJson(won.out);
        ASSERT_FALSE(j.is_discarded()) << stem;
        EXPECT_EQ(j["result"], "pass") << stem;
        EXPECT_EQ(j["broken"], 0) << stem;
        EXPECT_EQ(j["train"]["finished"], true) << stem;
        EXPECT_GE(j["level"]["stars"].get<int>(), 1) << stem;
        EXPECT_EQ(j["level"]["over_budget"], false) << stem;

        const RunResult bare = run({"--level", relative, "--dt", "0.005", "--seed", "1"});
        EXPECT_EQ(bare.status, 3) << stem << "\n" << bare.err;
        EXPECT_NE(bare.out.find("\nstars: 0 of 3"), std::string::npos) << stem;

        std::ifstream in(level);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("train ", 0) == 0)
                trains.insert(line.substr(6));
    }
    // The campaign uses the light, the steam and the freight train.
    EXPECT_EQ(trains, (std::set<std::string>{"data/freight.trn", "data/sbahn.trn", "data/steam.trn"}));
}
