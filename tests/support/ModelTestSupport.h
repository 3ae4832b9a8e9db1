// Helpers of the model tests: joints of a kind, bit-exact comparison, broken
// beams, a temporary folder with small files written into it and read back,
// BMP files built byte by byte, a child process for code that ends the
// process, and one that runs as an unprivileged user. Free of the test
// framework, so that the fuzz seed writer and the benchmarks can use it too.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "mechanics/World.h"

namespace model_test {

inline Node nodeOfKind(const Vec2& p, int32_t kind)
{
    Node node(p);
    node.kind = kind;
    return node;
}

// Equal to the last bit (so 0.0 and -0.0 differ, and a NaN equals itself).
inline bool sameBits(double x, double y)
{
    return std::memcmp(&x, &y, sizeof x) == 0;
}

inline bool sameBits(const Vec2& p, const Vec2& q)
{
    return sameBits(p.x, q.x) && sameBits(p.y, q.y);
}

// Two deck anchors 12 units apart at height 5, joined by a roadway of three
// beams, and a one-car train to send over it.
inline void buildRoadway(World& world)
{
    world.nodes = {nodeOfKind(Vec2(0, 5), DeckAnchor), Node(Vec2(4, 5)), Node(Vec2(8, 5)),
                   nodeOfKind(Vec2(12, 5), DeckAnchor)};
    world.beams = {Beam(0, 1), Beam(1, 2), Beam(2, 3)};
    CarSpec car;
    car.mass = 1000.0;
    car.length = 4.0;
    car.height = 2.0;
    world.train.cars = {car};
}

// A first failure as the run's record keeps it; stretched when the strain is
// above 0.
inline BeamFailure failure(int beam, int a, int b, long long pass, double time, double strain)
{
    BeamFailure f;
    f.beam = beam;
    f.a = a;
    f.b = b;
    f.pass = pass;
    f.time = time;
    f.strain = strain;
    f.mode = strain > 0.0 ? Stretched : Compressed;
    return f;
}

inline int brokenBeams(const World& world)
{
    int broken = 0;
    for (const Beam& beam : world.beams)
        broken += beam.broken;
    return broken;
}

// A fresh folder under the system's temporary folder, removed with all it
// holds at the end of the test (after giving its owner back every permission
// on it, which a test may have taken away).
struct TempDir {
    std::string path;

    TempDir()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "vartok-test-XXXXXX").string();
        if (mkdtemp(&templ[0]))
            path = templ;
    }
    ~TempDir()
    {
        if (path.empty())
            return;
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    // The names in the folder (or in its subfolder sub), sorted.
    std::vector<std::string> entries(const std::string& sub = "") const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(sub.empty() ? path : file(sub)))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A fresh temporary folder holding an empty data/, the working directory for
// as long as this lives (the game reads and writes data/ relative to it).
// entered is false when any of that failed. Made after a World, which loads
// its picture from the working directory it starts in.
struct WorkingFolder {
    TempDir dir;
    std::string previous;  // the working directory before
    bool entered = false;

    WorkingFolder()
    {
        char cwd[4096];
        if (dir.path.empty() || mkdir(dir.file("data").c_str(), 0755) != 0 || !getcwd(cwd, sizeof cwd))
            return;
        previous = cwd;
        entered = chdir(dir.path.c_str()) == 0;
    }
    ~WorkingFolder()
    {
        if (entered && chdir(previous.c_str()) != 0)
            std::perror("chdir back");
    }
};

// A working folder like WorkingFolder whose data/ links to what the
// repository's data/ holds (pictures, trains, example bridges), so that the
// game's files can still be read while what it writes (slots, the tested
// bridge) stays in the temporary folder. Made in the repository root.
struct LinkedDataFolder {
    WorkingFolder folder;
    std::string source;  // the data/ it links to

    LinkedDataFolder()
    {
        if (!folder.entered)
            return;
        source = folder.previous + "/data";
        std::error_code ignored;
        for (const auto& e : std::filesystem::directory_iterator(source, ignored)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("save", 0) == 0 || name == "tested.brg")
                continue;  // what the game writes is not taken along
            std::filesystem::create_symlink(e.path(), std::filesystem::path("data") / name, ignored);
        }
    }
    bool entered() const { return folder.entered; }
};

// Every byte of the file at path; "<missing>" when it cannot be opened.
inline std::string readFile(const std::string& path)
{
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return "<missing>";
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, got);
    std::fclose(f);
    return text;
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out.push_back(uint8_t(v >> (8 * k)));
}

// The 14-byte file header and the 40-byte information header of a BMP; the
// palette (colours entries of 4 bytes) and imageBytes of pixels follow.
inline void putBmpHeaders(std::vector<uint8_t>& out, int width, int height, int bitsPerPixel,
                          uint32_t compression, uint32_t imageBytes, uint32_t colours)
{
    const uint32_t offset = 14 + 40 + colours * 4;
    out.insert(out.end(), {'B', 'M'});
    put32(out, offset + imageBytes);
    put32(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, uint32_t(width));
    put32(out, uint32_t(height));
    put16(out, 1);
    put16(out, uint32_t(bitsPerPixel));
    put32(out, compression);
    put32(out, imageBytes);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, colours);
    put32(out, 0);
}

// An uncompressed bottom-up BMP. pixels holds the picture top row first,
// bitsPerPixel / 8 bytes per pixel in file order (blue, green, red for 24 bits;
// the palette index for 8 bits, with a grey-scale palette).
inline std::vector<uint8_t> bmpBytes(int w, int h, int bitsPerPixel, const std::vector<uint8_t>& pixels)
{
    const uint32_t bytesPerPixel = uint32_t(bitsPerPixel) / 8;
    const uint32_t rowBytes = (uint32_t(w) * bytesPerPixel + 3u) & ~3u;
    const uint32_t colours = bitsPerPixel == 8 ? 256 : 0;
    std::vector<uint8_t> out;
    putBmpHeaders(out, w, h, bitsPerPixel, 0, rowBytes * uint32_t(h), colours);  // no compression
    for (uint32_t i = 0; i < colours; ++i)
        out.insert(out.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    for (int y = h - 1; y >= 0; --y) {
        const size_t row = size_t(y) * w * bytesPerPixel;
        out.insert(out.end(), pixels.begin() + row, pixels.begin() + row + size_t(w) * bytesPerPixel);
        for (uint32_t pad = uint32_t(w) * bytesPerPixel; pad < rowBytes; ++pad)
            out.push_back(0xEE);  // padding that must never be read as a pixel
    }
    return out;
}

struct ChildResult {
    bool exited = false;  // ended by exit() rather than by a signal
    int status = -1;      // its exit status
    std::string errors;   // everything it wrote to standard error
};

// Ends the child with the status it exits with, before any check registered
// earlier with atexit (a leak checker's, for allocations the parent made
// before the fork) can change it.
inline void keepExitStatus(int status, void*)
{
    std::fflush(nullptr);
    _exit(status);
}

// Runs body in a forked child with standard error captured; a body that
// returns ends the child with status 0.
inline ChildResult runInChild(const std::function<void()>& body)
{
    ChildResult result;
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 2);
        on_exit(keepExitStatus, nullptr);
        body();
        std::fflush(stderr);
        _exit(0);
    }
    close(fds[1]);
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        result.errors.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    return result;
}

const uid_t kNobody = 65534;  // the unprivileged user and group of Debian

// Runs check in a child process as an unprivileged user: as root it first
// becomes nobody, since root reads and writes past file permissions. Files
// the check uses must then be reachable by nobody (folders of mode 0755 and
// up). Returns "" when the check held, else what went wrong.
inline std::string failureAsUnprivilegedUser(const std::function<bool()>& check)
{
    const int kPassed = 0;
    const int kCheckFailed = 3;
    const int kCannotDropPrivileges = 4;
    const ChildResult r = runInChild([&] {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(kCannotDropPrivileges);
        _exit(check() ? kPassed : kCheckFailed);
    });
    if (!r.exited)
        return "the child ended by a signal: " + r.errors;
    if (r.status == kCannotDropPrivileges)
        return "cannot become an unprivileged user";
    if (r.status != kPassed)
        return "the check failed as an unprivileged user (status " + std::to_string(r.status) + ") " + r.errors;
    return "";
}

}  // namespace model_test
