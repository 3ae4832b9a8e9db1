// Drives the real game binary: a private Xvfb server, the game started in a
// temporary copy of data/, real input through XTest and pixels read back with
// XGetImage. Every wait polls with short sleeps and gives up after a timeout,
// and every process started here is killed by pid when its owner goes away.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _XDisplay Display;

namespace harness {

// Where the game and the repository's data live. Defaults come from the
// macros VARTOK_GAME and VARTOK_SOURCE_DIR when the harness is built with them.
struct HarnessConfig {
    std::string gamePath;
    std::string sourceDir;
};
HarnessConfig& config();

const char* const kWindowTitle = "Vartok - Bridge Simulator";

// The Xvfb server of this process, started on first use and killed at exit.
struct XServer {
    pid_t pid = -1;
    std::string displayName;  // ":N"
    Display* display = nullptr;
    std::string error;        // why the start failed, empty when it worked
    std::string logPath;      // Xvfb's own output

    bool start();
    void stop();
    bool running() const { return display != nullptr; }
};
// Starts the server when it is not running yet; null (with the reason in
// xServer().error) when it cannot be started.
XServer* ensureXServer();
XServer& xServer();

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};
bool nearColour(const Rgb& a, const Rgb& b, int tolerance);
std::string describe(const Rgb& c);  // "(r, g, b)"

// An RGB picture, top row first, 3 bytes per pixel.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    bool empty() const { return width == 0 || height == 0; }
    Rgb pixel(int x, int y) const;
    // Writes an 8-bit RGB PNG (with libpng); false on a write error or an empty image.
    bool savePng(const std::string& path) const;
};

// One change to the game's environment: set to value, or removed when unset.
struct EnvSetting {
    std::string name;
    std::string value;
    bool unset = false;
};

// One resource limit the game starts under (RLIMIT_FSIZE, RLIMIT_NOFILE...),
// as prlimit would set it: soft and hard alike.
struct ResourceLimit {
    int resource = 0;
    unsigned long value = 0;
};

// How a finished process ended: its exit code, or 128 + signal when killed.
// -1 while it has not ended (or when the wait timed out).
const int kStillRunning = -1;

struct ProcessResult {
    int status = kStillRunning;
    std::string out;
    std::string err;
};

// Timeouts in milliseconds.
const int kWindowTimeoutMs = 30000;  // start-up to a visible window
const int kExitTimeoutMs = 15000;
const int kOutputTimeoutMs = 15000;
const int kPixelTimeoutMs = 5000;
const int kFileTimeoutMs = 5000;
const int kTermGraceMs = 1500;       // SIGTERM to SIGKILL

// One run of the game in its own temporary working directory holding a copy
// of the repository's data/ (without save slots a player left there).
// Construct, adjust files and environment, start.
struct GameProcess {
    std::string workDir;      // removed by the destructor (kept with VARTOK_KEEP_WORKDIR set)
    bool dataCopied = false;
    // The game gets this process's environment with DISPLAY set to our Xvfb
    // (started on demand) and SDL_VIDEODRIVER and WAYLAND_DISPLAY removed, or
    // with no display at all when useDisplay is false; then these changes.
    std::vector<EnvSetting> environment;
    bool useDisplay = true;
    // Root reads and writes past file modes. With this set, a game started by
    // root runs without the two capabilities that let it (CAP_DAC_OVERRIDE,
    // CAP_DAC_READ_SEARCH), so the modes bind it as they bind any user; it
    // still owns its folder and reaches the X server as before.
    bool boundByFileModes = false;
    // Set in the game's process just before the exec.
    std::vector<ResourceLimit> limits;
    std::string error;        // why the last operation failed

    pid_t pid = -1;
    int exitStatus = kStillRunning;
    unsigned long window = 0; // X window id once found

    GameProcess();
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // The working directory exists and holds the copy of data/.
    bool ready() const { return !workDir.empty() && dataCopied; }

    // Files in the working directory, by path relative to it.
    std::string path(const std::string& relative) const;
    bool writeFile(const std::string& relative, const std::string& content);
    bool removeFile(const std::string& relative);
    bool fileExists(const std::string& relative) const;
    std::string readFile(const std::string& relative) const;  // empty when missing
    // Polls until the file exists and its content stops changing.
    bool waitForFile(const std::string& relative, int timeoutMs = kFileTimeoutMs);

    void setEnv(const std::string& name, const std::string& value);
    void unsetEnv(const std::string& name);

    // Starts the game with these arguments (not counting the program name).
    bool start(const std::vector<std::string>& args);
    // start, then waits for the window and the end of the banner.
    bool startWindowed(const std::vector<std::string>& args, int timeoutMs = kWindowTimeoutMs);
    // Finds the game's top-level window by its caption; also gives it the
    // keyboard focus. Fails early when the process ends first.
    bool waitForWindow(int timeoutMs = kWindowTimeoutMs);

    // Process state and output.
    bool running();
    int waitForExit(int timeoutMs = kExitTimeoutMs);
    std::string out();
    std::string err();
    bool waitForStdout(const std::string& text, int timeoutMs = kOutputTimeoutMs);
    bool waitForStderr(const std::string& text, int timeoutMs = kOutputTimeoutMs);
    // SIGTERM to the game and anything it started, SIGKILL after graceMs
    // (at once for 0); reaps the process.
    void kill(int graceMs = kTermGraceMs);
    // Status, output and working directory, for failure messages.
    std::string report();

    // Input, in window pixels.
    bool movePointer(int x, int y);
    bool pressButton(int button);
    bool releaseButton(int button);
    bool click(int x, int y, int button = 1);
    bool drag(int fromX, int fromY, int toX, int toY, int button = 1);
    bool key(unsigned long keysym);
    bool keyWithCtrl(unsigned long keysym);
    // One key held down or let go, for modifiers and keys held during a drag.
    bool keyDown(unsigned long keysym);
    bool keyUp(unsigned long keysym);
    // Asks the window to close the way a window manager does.
    bool closeWindow();

    // Pixels of the window as the X server holds them.
    Image screenshot();
    Rgb pixel(int x, int y);
    bool saveScreenshot(const std::string& file);
    // Polls until the pixel is within tolerance of expected; last holds the
    // last colour read.
    bool waitForPixel(int x, int y, const Rgb& expected, int tolerance,
                      int timeoutMs = kPixelTimeoutMs, Rgb* last = nullptr);
    // The window's size as the X server reports it.
    bool windowSize(int* width, int* height);

    // Output capture, filled by the reader thread.
    std::mutex outputMutex;
    std::string stdoutText;
    std::string stderrText;
    std::thread reader;
    std::atomic<bool> stopReading{false};
    std::atomic<bool> readerFinished{false};
    int outFd = -1;
    int errFd = -1;

    void readOutput();
    void finishReader(int graceMs);
    bool reap(bool block);
    bool waitFor(const std::string& text, bool fromStdout, int timeoutMs);
    Display* display();
    bool sendKey(unsigned long keysym, bool down);
};

// Runs the game to its end in a fresh working directory, without starting
// the X server: for command lines that end before any window opens. A game
// still running after the timeout is killed (status 128 + SIGKILL).
ProcessResult runToExit(const std::vector<std::string>& args,
                        const std::vector<EnvSetting>& env = {},
                        int timeoutMs = kExitTimeoutMs,
                        const std::vector<ResourceLimit>& limits = {});

void sleepMs(int ms);

}  // namespace harness
