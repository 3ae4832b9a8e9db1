// Helpers shared by the window tests that play the game: the mapping between
// world units and window pixels, the saved slot as records, colour searches in
// screenshots, polling the window until a picture shows what is expected, and
// the reasons the SDL in use gives for a failed start.
#pragma once

#include <SDL.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "window/GameHarness.h"

namespace wintest {

using harness::GameProcess;
using harness::Image;
using harness::Rgb;

// The view: 64 x 48 world units in the 800 x 600 window, bottom at y 0.
const double kPixelsPerUnit = 12.5;
const int kWindowWidth = 800;
const int kWindowHeight = 600;

const int kPollMs = 20;              // between two screenshots while waiting
const int kScreenTimeoutMs = 5000;   // for a picture to show an outcome

// Colours the scene is drawn with, as 8-bit window pixels.
const Rgb kBlack = {0, 0, 0};
const Rgb kTerrain = {102, 102, 102};   // 0.4 grey
const Rgb kGrid = {77, 77, 77};         // 0.3 grey
const Rgb kFixedJoint = {0, 204, 0};    // supports and deck anchors; a beam at rest
const Rgb kWhite = {255, 255, 255};     // free joints, beams in the editor
const Rgb kCursor = {0, 0, 255};
const Rgb kYellow = {255, 255, 0};      // hovered joint and beam
const Rgb kRed = {255, 0, 0};           // a drag line longer than 9 units
const Rgb kDebris = {204, 178, 178};
const int kTolerance = 3;

const char* const kBanner =
    "Vartok - Bridge Simulator 0.1\n"
    "press Ctrl+[1..4] to save brigde, [1..4] to load\n"
    "press c to clear bridge\n"
    "press s to start/stop simulation, press t to start/stop train\n"
    "press escape to quit\n";

inline long nowMs() {
    using namespace std::chrono;
    return (long)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Window pixel of a world point, with the view's left edge at viewLeft.
inline int pixelX(double x, double viewLeft = 0.0) {
    return (int)std::lround((x - viewLeft) * kPixelsPerUnit);
}
inline int pixelY(double y) { return (int)std::lround(kWindowHeight - y * kPixelsPerUnit); }

// ------------------------------------------------------------- saved bridges

// A bridge file as the game writes it, one string per record ("x y",
// "x y kind", "a b"), so that failures print readably.
struct SavedBridge {
    bool complete = false;
    std::vector<std::string> terrain;
    std::vector<std::string> joints;
    std::vector<std::string> beams;
};

inline bool readSection(std::istringstream& in, std::vector<std::string>& records) {
    std::string line;
    if (!std::getline(in, line)) return false;
    char* end = nullptr;
    long count = std::strtol(line.c_str(), &end, 10);
    if (end == line.c_str() || *end != '\0' || count < 0) return false;
    for (long i = 0; i < count; ++i) {
        if (!std::getline(in, line)) return false;
        records.push_back(line);
    }
    return true;
}

inline SavedBridge parseBridge(const std::string& text) {
    SavedBridge bridge;
    std::istringstream in(text);
    bridge.complete = readSection(in, bridge.terrain) && readSection(in, bridge.joints) &&
                      readSection(in, bridge.beams) && in.peek() == EOF;
    return bridge;
}

// Ctrl+1 and slot 1 as written by it (an earlier save is removed first, so
// the file read is the one this call made).
inline SavedBridge saveSlotOne(GameProcess& game) {
    if (game.fileExists("data/save1.brg")) game.removeFile("data/save1.brg");
    SavedBridge none;
    if (!game.keyWithCtrl(XK_1) || !game.waitForFile("data/save1.brg")) return none;
    return parseBridge(game.readFile("data/save1.brg"));
}

// ------------------------------------------------------------- pictures

inline bool isNear(const Rgb& a, const Rgb& b, int tolerance = kTolerance) {
    return harness::nearColour(a, b, tolerance);
}

// Pixels of colour c within the rectangle [x0, x1] x [y0, y1] (clipped).
inline int countNear(const Image& image, int x0, int y0, int x1, int y1, const Rgb& c,
                     int tolerance = kTolerance) {
    int count = 0;
    for (int y = std::max(y0, 0); y <= std::min(y1, image.height - 1); ++y) {
        for (int x = std::max(x0, 0); x <= std::min(x1, image.width - 1); ++x) {
            if (isNear(image.pixel(x, y), c, tolerance)) ++count;
        }
    }
    return count;
}

inline bool anyNear(const Image& image, int x0, int y0, int x1, int y1, const Rgb& c,
                    int tolerance = kTolerance) {
    return countNear(image, x0, y0, x1, y1, c, tolerance) > 0;
}

// Counts the pixels of the rectangle for which keep holds.
inline int countWhere(const Image& image, int x0, int y0, int x1, int y1,
                      const std::function<bool(const Rgb&)>& keep) {
    int count = 0;
    for (int y = std::max(y0, 0); y <= std::min(y1, image.height - 1); ++y) {
        for (int x = std::max(x0, 0); x <= std::min(x1, image.width - 1); ++x) {
            if (keep(image.pixel(x, y))) ++count;
        }
    }
    return count;
}

// The brightest pixel within radius of (x, y): the core of an anti-aliased
// line passing near that point.
inline Rgb brightest(const Image& image, int x, int y, int radius) {
    Rgb best;
    int bestValue = -1;
    for (int py = y - radius; py <= y + radius; ++py) {
        for (int px = x - radius; px <= x + radius; ++px) {
            if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
            Rgb c = image.pixel(px, py);
            int value = std::max(c.r, std::max(c.g, c.b));
            if (value > bestValue) {
                bestValue = value;
                best = c;
            }
        }
    }
    return best;
}

// Takes screenshots until done says yes or the time is up; last gets the
// final picture either way.
inline bool waitForScreen(GameProcess& game, const std::function<bool(const Image&)>& done,
                          int timeoutMs = kScreenTimeoutMs, Image* last = nullptr) {
    long deadline = nowMs() + timeoutMs;
    for (;;) {
        Image shot = game.screenshot();
        bool ok = !shot.empty() && done(shot);
        if (last) *last = shot;
        if (ok) return true;
        if (nowMs() >= deadline || !game.running()) return false;
        harness::sleepMs(kPollMs);
    }
}

// Waits until the pixel at (x, y) has colour c.
inline bool waitForColour(GameProcess& game, int x, int y, const Rgb& c, Rgb* seen = nullptr,
                          int timeoutMs = kScreenTimeoutMs) {
    Image last;
    bool ok = waitForScreen(
        game, [&](const Image& shot) { return isNear(shot.pixel(x, y), c); }, timeoutMs, &last);
    if (seen) *seen = last.pixel(x, y);
    return ok;
}

// Saves the window where the temporary files go, and says where, when a
// test has failed; the picture is what the player would have seen.
inline void keepScreenshotOnFailure(GameProcess& game, const std::string& name) {
    if (!::testing::Test::HasFailure()) return;
    const char* dir = getenv("TMPDIR");
    std::string file = std::string(dir && *dir ? dir : "/tmp") + "/vartok-" + name + ".png";
    if (game.saveScreenshot(file)) ADD_FAILURE() << "screenshot kept in " << file;
}

// Starts the game with args, moves the pointer into the window (which
// switches the game from Idle to Edit) and waits for the cursor to show
// there. The pointer ends at world (40, 40), away from the default bridge.
inline ::testing::AssertionResult startEditing(GameProcess& game,
                                               const std::vector<std::string>& args = {}) {
    if (!game.startWindowed(args)) return ::testing::AssertionFailure() << game.report();
    const int x = pixelX(40), y = pixelY(40);
    if (!game.movePointer(x, y)) return ::testing::AssertionFailure() << game.report();
    Rgb seen;
    if (!waitForColour(game, x, y, kCursor, &seen)) {
        return ::testing::AssertionFailure()
               << "no cursor at (" << x << ", " << y << "): " << harness::describe(seen) << "\n"
               << game.report();
    }
    return ::testing::AssertionSuccess();
}

inline void quitWithEscape(GameProcess& game) {
    ASSERT_TRUE(game.key(XK_Escape)) << game.report();
    EXPECT_EQ(game.waitForExit(), 0) << game.report();
}

// The reason the SDL 1.2 library in use gives when the game's start-up fails
// this way: SDL_Init's for this video driver, or with openScreen
// SDL_SetVideoMode's for the game's OpenGL window. The libraries word their
// reasons differently and the game passes on whichever it gets, so the tests
// read it from the library, in a child process without a display, as the game
// meets it. Call it before any game runs (no other thread then).
inline std::string sdlStartupReason(const char* videoDriver, bool openScreen) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        setenv("SDL_VIDEODRIVER", videoDriver, 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::string reason;
        if (SDL_Init(SDL_INIT_VIDEO) < 0)
            reason = openScreen ? std::string("SDL_Init failed: ") + SDL_GetError() : SDL_GetError();
        else if (openScreen && !SDL_SetVideoMode(kWindowWidth, kWindowHeight, 0, SDL_OPENGL))
            reason = SDL_GetError();
        ssize_t ignored = write(fds[1], reason.data(), reason.size());
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    std::string reason;
    char chunk[256];
    ssize_t got;
    while ((got = read(fds[0], chunk, sizeof chunk)) > 0) reason.append(chunk, size_t(got));
    close(fds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return reason;
}

// The fixtures of the window tests.
inline std::string fixture(const std::string& name) {
    return std::string(VARTOK_FIXTURE_DIR) + "/window/" + name;
}

}  // namespace wintest
