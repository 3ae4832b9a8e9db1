// Peak memory of loading a big bridge file: a lattice of 100,000 and
// 1,000,000 beams written to a temporary file, then loaded by a fresh copy of
// this program (so nothing freed earlier is reused), which reports
//   heap_per_beam   the most bytes live on the heap at once during loadBridge,
//   rss_per_beam    how far the resident set grew during loadBridge,
//   state_per_beam  what the loaded joints and beams themselves take,
//   file_per_beam   the size of the file,
// each divided by the number of beams. Then vartok-sim's start and peak
// memory on million-beam bridges (simStart, below).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "files/BridgeFile.h"
#include "mechanics/World.h"
#include "tests/support/LatticeGenerator.h"
#include "tests/support/TrussGenerator.h"

// ---- Heap accounting: every operator new and delete of the process ---------

namespace {

std::atomic<size_t> liveBytes{0};
std::atomic<size_t> peakBytes{0};

void* countedAlloc(size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    const size_t live = liveBytes += malloc_usable_size(p);
    size_t peak = peakBytes.load();
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
    return p;
}

void countedFree(void* p)
{
    if (!p)
        return;
    liveBytes -= malloc_usable_size(p);
    std::free(p);
}

}  // namespace

void* operator new(size_t size) { return countedAlloc(size); }
void* operator new[](size_t size) { return countedAlloc(size); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, size_t) noexcept { countedFree(p); }
void operator delete[](void* p, size_t) noexcept { countedFree(p); }

namespace {

const char* const kChildFlag = "--load-child";
const int kLatticeColumns = 1000;  // joints per row of the lattice (tests/support/LatticeGenerator.h)

// A figure of /proc/self/status in kilobytes: VmRSS, the resident set now,
// or VmHWM, its peak (kept per address space, so it starts afresh at exec,
// unlike getrusage's, which keeps the peak of the process before the exec).
long statusKilobytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, length, key) == 0 && line.size() > length && line[length] == ':')
            return std::strtol(line.c_str() + length + 1, nullptr, 10);
    return 0;
}

// The child: loads the file once and prints the figures on standard output.
int loadChild(const char* path)
{
    World world;
    const long rssBefore = statusKilobytes("VmRSS");
    const size_t heapBefore = liveBytes.load();
    peakBytes = heapBefore;
    if (!world.loadBridge(path)) {
        std::fprintf(stderr, "cannot load %s\n", path);
        return 1;
    }
    const size_t heapPeak = peakBytes.load() - heapBefore;
    const long rssGrowth = statusKilobytes("VmHWM") - rssBefore;  // kilobytes
    const size_t state = world.nodes.size() * sizeof(Node) + world.beams.size() * sizeof(Beam) +
                         world.terrain.size() * sizeof(Node);
    std::printf("%zu %zu %ld %zu\n", world.beams.size(), heapPeak, rssGrowth * 1024, state);
    return 0;
}

std::string selfPath;

// Runs this program again with args after its path and gathers what it
// writes on standard output; false when it could not be started or did not
// exit with 0.
bool runSelf(const std::vector<std::string>& args, std::string& out)
{
    out.clear();
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv = {const_cast<char*>(selfPath.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, selfPath.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (spawned == 0)
        waitpid(pid, &status, 0);
    return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void loadBridgePeakMemory(benchmark::State& state)
{
    const int beamCount = static_cast<int>(state.range(0));
    char dirTemplate[] = "/tmp/vartok_load_bench_XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    const std::string path = std::string(dirTemplate) + "/lattice.brg";
    size_t fileBytes = 0;
    {
        World lattice;
        buildLattice(lattice, beamCount, kLatticeColumns);
        const std::string text = formatBridge(lattice);
        fileBytes = text.size();
        std::ofstream(path, std::ios::binary) << text;
    }

    double beams = 0, heap = 0, rss = 0, stateBytes = 0;
    for (auto _ : state) {
        std::string out;
        size_t b = 0, h = 0, s = 0;
        long r = 0;
        if (!runSelf({kChildFlag, path}, out) ||
            std::sscanf(out.c_str(), "%zu %zu %ld %zu", &b, &h, &r, &s) != 4) {
            state.SkipWithError("the loading child failed");
            break;
        }
        beams = static_cast<double>(b);
        heap = static_cast<double>(h);
        rss = static_cast<double>(r);
        stateBytes = static_cast<double>(s);
    }
    std::remove(path.c_str());
    rmdir(dirTemplate);
    if (beams > 0) {
        state.counters["beams"] = beams;
        state.counters["heap_per_beam"] = heap / beams;
        state.counters["rss_per_beam"] = rss / beams;
        state.counters["state_per_beam"] = stateBytes / beams;
        state.counters["file_per_beam"] = static_cast<double>(fileBytes) / beams;
    }
}
BENCHMARK(loadBridgePeakMemory)->Arg(100000)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

// vartok-sim's start on a million-beam bridge, each run a fresh process from
// the repository root: a run of no pass (--seconds 0), so all it does is
// load the file, prune, find the roadway and start the simulation, then
// report. start_ms is the fastest run's wall time, peak_per_beam its peak
// resident set (wait4's ru_maxrss) a beam; a peak over 100 bytes a beam makes
// the program exit 1 at the end.
const double kPeakBudget = 100.0;  // bytes a beam
bool overBudget = false;

enum Family { Lattice = 0, Truss = 1 };

const char* const kSimChildFlag = "--sim-child";

// The child of simStart: runs vartok-sim on the bridge with the threads given
// and prints its wall time in seconds and its peak resident set in kilobytes.
int simChild(const char* path, const char* threads)
{
    const char* argv[] = {VARTOK_SIM, "-b", path, "--seconds", "0", "--seed", "1", "--threads",
                          threads, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, VARTOK_SIM, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) == 1)
        return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %ld\n", seconds, usage.ru_maxrss);
    return 0;
}

void simStart(benchmark::State& state)
{
    const Family family = static_cast<Family>(state.range(0));
    const int beamCount = static_cast<int>(state.range(1));
    const std::string threads = std::to_string(state.range(2));
    char dirTemplate[] = "/tmp/vartok_sim_start_bench_XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    const std::string path = std::string(dirTemplate) + "/bridge.brg";
    size_t beams = 0;
    {
        World bridge;
        if (family == Truss) {
            TrussSpec spec;
            spec.panels = trussPanelsForBeams(beamCount);
            buildTruss(bridge, spec);
        } else {
            buildLattice(bridge, beamCount);
        }
        beams = bridge.beams.size();
        std::ofstream(path, std::ios::binary) << formatBridge(bridge);
    }

    double fastest = 1e30;
    long peakKilobytes = 0;
    for (auto _ : state) {
        // Through a child of this program in kSimChildFlag mode: a process
        // that spawns keeps its own peak in the spawned one's ru_maxrss, and
        // this one built the bridge.
        std::string out;
        double seconds = 0;
        long kilobytes = 0;
        if (!runSelf({kSimChildFlag, path, threads}, out) ||
            std::sscanf(out.c_str(), "%lf %ld", &seconds, &kilobytes) != 2) {
            state.SkipWithError("vartok-sim failed");
            break;
        }
        fastest = std::min(fastest, seconds);
        peakKilobytes = std::max(peakKilobytes, kilobytes);
    }
    std::remove(path.c_str());
    rmdir(dirTemplate);
    if (peakKilobytes > 0) {
        const double perBeam = static_cast<double>(peakKilobytes) * 1024.0 / static_cast<double>(beams);
        state.counters["beams"] = static_cast<double>(beams);
        state.counters["start_ms"] = fastest * 1000.0;
        state.counters["peak_per_beam"] = perBeam;
        if (perBeam > kPeakBudget) {
            overBudget = true;
            state.SkipWithError("vartok-sim's peak is over 100 bytes a beam");
        }
    }
}
BENCHMARK(simStart)
    ->ArgNames({"truss", "beams", "threads"})
    ->Args({Lattice, 1000000, 1})
    ->Args({Lattice, 1000000, 4})
    ->Args({Truss, 1000000, 1})
    ->Args({Truss, 1000000, 4})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0)
        return loadChild(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], kSimChildFlag) == 0)
        return simChild(argv[2], argv[3]);
    selfPath = "/proc/self/exe";
    char resolved[4096];
    const ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
    if (n > 0)
        selfPath.assign(resolved, static_cast<size_t>(n));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return overBudget ? 1 : 0;
}
