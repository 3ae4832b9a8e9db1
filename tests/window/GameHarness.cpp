/*
 * Runs the game as a child process on a virtual X server, feeds it fake input and collects its
 * output, files and pixels. Each GameProcess gets a temporary folder with a copy of the data;
 * start() forks and execs the game there, and a reader thread drains its two pipes into strings
 * behind a mutex. One Xvfb serves the whole test process, started on first need and stopped at
 * exit. Environment and limits take effect at start(), and pointer moves and screenshots need the
 * window that waitForWindow() finds. Failures come back as return values, in many cases with the
 * reason in error.
 */
#include "window/GameHarness.h"


#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/capability.h>
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// start() copies this into a list of its own and edits the copy, so the test process keeps its own
// variables.
extern char** environ;

namespace harness {

namespace {

const int kPollMs = 10;              // sleep between two looks at anything
const int kXvfbStartTimeoutMs = 15000;
const int kReaderGraceMs = 2000;     // for the last output after an exit
const int kInputSettleMs = 15;       // between two fake input events
const int kDragSteps = 8;            // intermediate motions of a drag
// These have to match the 1024x768x24 that XServer::start() passes to Xvfb, because the pointer is
// parked on the last pixel they describe.
const int kScreenWidth = 1024;       // Xvfb screen, pixels
const int kScreenHeight = 768;

long nowMs() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so deadlines built on it keep
    // their length.
    return (long)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string tempRoot() {
    const char* dir = getenv("TMPDIR");
    return (dir && *dir) ? dir : "/tmp";
}

// Finds an executable by name in PATH.
std::string findInPath(const std::string& name) {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The end itself is a valid start: after a trailing colon, as in "/bin:", one empty entry is
    // still to be looked at.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        // By convention an empty PATH entry stands for the current directory.
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

std::string readWholeFile(const std::string& file, bool* found = nullptr) {
    // A missing file and an empty one both read as "", and found is what tells them apart.
    std::ifstream in(file, std::ios::binary);
    if (found) *found = (bool)in;
    if (!in) return "";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    out << in.rdbuf();
    return (bool)out;
}

// The save slots a player may have left in the repository's data/ are not
// part of the data the game ships with.
bool isSaveSlot(const std::string& name) {
    // Four letters, one digit and four characters of extension make 9. Checking the size first
    // keeps name[4] in range and rules out a name such as save10.brg.
    return name.size() == 9 && name.compare(0, 4, "save") == 0 && name[4] >= '1' &&
           name[4] <= '4' && name.compare(5, 4, ".brg") == 0;
}

// Copies what it can and returns false if any part failed, so one bad file does not stop the rest.
bool copyTree(const std::string& from, const std::string& to, bool skipSlots) {
    if (mkdir(to.c_str(), 0755) != 0 && errno != EEXIST) return false;
    DIR* dir = opendir(from.c_str());
    if (!dir) return false;
    bool ok = true;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string source = from + "/" + name;
        struct stat info;
        // stat follows links, so a link to a file is copied as a file. An entry that cannot be
        // looked at, such as a dangling link, is passed over without counting as a failure.
        if (stat(source.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            // The call stands before "&& ok" so that it still runs after an earlier failure. Slots
            // are skipped at the top level alone, hence the false.
            ok = copyTree(source, to + "/" + name, false) && ok;
        } else if (S_ISREG(info.st_mode) && !(skipSlots && isSaveSlot(name))) {
            ok = copyFile(source, to + "/" + name) && ok;
        }
    }
    closedir(dir);
    return ok;
}

// Returning 0 lets nftw go on after an entry that could not be removed.
int removeEntry(const char* file, const struct stat*, int, struct FTW*) {
    remove(file);
    return 0;
}

void removeTree(const std::string& dir) {
    // FTW_DEPTH visits a folder after its contents, when remove() can delete it, and FTW_PHYS
    // removes links themselves instead of following them out of the tree. The name is empty when
    // the constructor could not make a folder.
    if (!dir.empty()) nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// A child's wait status in the form of ProcessResult::status.
int decodeStatus(int raw) {
    // An exit code is passed through, and a signal is added to 128 as shells do: SIGKILL, number
    // 9, becomes 137.
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return kStillRunning;
}

// Every child runs in its own process group, so that whatever it started
// goes with it. Reaps the child once it has ended, after killing what is left
// of its group (the unreaped leader keeps the group id from being reused).
// False while it runs; *status gets the result.
bool reapChild(pid_t pid, bool block, int* status) {
    siginfo_t info;
    for (;;) {
        memset(&info, 0, sizeof info);
        // WNOWAIT only looks: the child stays a zombie, which holds its process id and group id
        // until the waitpid below.
        int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
        if (waitid(P_PID, (id_t)pid, &info, flags) == 0) break;
        if (errno == EINTR) continue;
        *status = kStillRunning;
        return true;  // not our child (any more): nothing to wait for
    }
    // With WNOHANG, waitid also succeeds when the child has not ended. si_pid is then 0, so the
    // structure is cleared before each call.
    if (info.si_pid != pid) return false;
    ::kill(-pid, SIGKILL);
    int raw = 0;
    // This cannot block for long, since waitid has already seen the child end; the loop repeats
    // the call after an interrupting signal.
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    *status = decodeStatus(raw);
    return true;
}

// Ends a child and its group: SIGTERM, a grace period, then SIGKILL.
int terminateChild(pid_t pid, int graceMs) {
    int status = kStillRunning;
    // With no grace the child gets no SIGTERM and so no chance to exit in its own way; runToExit()
    // relies on that.
    if (graceMs > 0) {
        ::kill(-pid, SIGTERM);
        long deadline = nowMs() + graceMs;
        while (nowMs() < deadline) {
            // A child that ends within the grace period keeps its own status, and reapChild()
            // kills what remains of its group.
            if (reapChild(pid, false, &status)) return status;
            sleepMs(kPollMs);
        }
    }
    ::kill(-pid, SIGKILL);
    // SIGKILL cannot be caught or ignored, so waiting without a deadline is acceptable here.
    reapChild(pid, true, &status);
    return status;
}

// In a forked child: die with the parent, so a crashed or killed test never
// leaves a server or a game behind.
void dieWithParent(pid_t parent, int signal) {
    // The child becomes leader of a new group whose id is its own pid, which is what the kills of
    // -pid address.
    setpgid(0, 0);
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, signal);
#else
    (void)signal;
#endif
    // If the parent died between fork and prctl, its death signal will never come. The child then
    // has another parent already, which this comparison notices.
    if (getppid() != parent) _exit(127);
}

// Moves fd onto target for exec (dup2 clears close-on-exec on the copy).
void placeFd(int fd, int target) {
    // dup2 onto the same number does nothing and would leave close-on-exec set, so the stream
    // would be closed at exec; the flag is cleared by hand.
    if (fd == target) {
        fcntl(fd, F_SETFD, 0);
    } else {
        dup2(fd, target);
    }
}

// X errors (a window vanishing between two requests) must not end the test.
int lastXError = 0;
// Xlib ignores the returned value. Its default handler would print the error and exit the process.
int ignoreXError(Display*, XErrorEvent* event) {
    lastXError = event->error_code;
    return 0;
}

// After an earlier stop() this finds nothing left to release.
void stopXServerAtExit() { xServer().stop(); }

std::string windowName(Display* display, Window window) {
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    // The length counts units of 32 bits, so up to 4096 bytes of the title are fetched.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format,
                           &count, &after, &data) == Success && data) {
        // A missing property also returns Success, with type None, so the type and format are
        // checked before the bytes are used.
        if (type == utf8 && format == 8) name.assign((const char*)data, count);
        XFree(data);
    }
    if (!name.empty()) return name;
    char* plain = nullptr;
    // A client may set only the older WM_NAME, which XFetchName reads.
    if (XFetchName(display, window, &plain) && plain) {
        name = plain;
        XFree(plain);
    }
    return name;
}

// The window's _NET_WM_PID, or -1 when it has none.
long windowPid(Display* display, Window window) {
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success && data) {
        // Xlib hands out format 32 data as an array of long, also where long has 64 bits, so the
        // value is read as unsigned long and not as a 32-bit integer.
        if (format == 32 && count == 1) pid = (long)*(unsigned long*)data;
        XFree(data);
    }
    return pid;
}

// Searches the window tree (without a window manager the game's window is a
// child of the root; with one it may sit one level deeper).
Window findWindow(Display* display, Window parent, pid_t pid, int depth) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A window that vanished since its parent was queried ends up here and counts as holding no
    // match.
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        Window child = children[i];
        if (windowName(display, child) == kWindowTitle) {
            long owner = windowPid(display, child);
            XWindowAttributes attributes;
            // A window with the right title but no pid is accepted, while one with another pid is
            // not. It also has to be viewable, because X refuses the input focus to a window that
            // is not.
            if ((owner < 0 || owner == pid) && XGetWindowAttributes(display, child, &attributes) &&
                attributes.map_state == IsViewable) {
                found = child;
            }
        }
        // Depth limits the search: waitForWindow() passes 2, so the root's children and two levels
        // below them are examined.
        if (!found && depth > 0) found = findWindow(display, child, pid, depth - 1);
    }
    if (children) XFree(children);
    return found;
}

// Counts the zero bits below the mask: 0xff00 gives 8. An empty mask gives 0 and does not loop for
// ever.
int maskShift(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

int maskScale(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    unsigned long max = mask >> maskShift(mask);
    unsigned long value = (pixel & mask) >> maskShift(mask);
    // Scales the channel to 0..255, rounding to nearest by adding half the divisor. With mask
    // 0xf800 the maximum is 31, and a value of 16 gives (4080 + 15) / 31 = 132; an 8-bit channel
    // comes out unchanged.
    return (int)((value * 255 + max / 2) / max);
}

}  // namespace

// Returns a reference to the one shared configuration, so a caller can replace the paths the build
// put in. With an empty game path, start() fails with a message.
HarnessConfig& config() {
    static HarnessConfig value = {
#ifdef VARTOK_GAME
        VARTOK_GAME,
#else
        "",
#endif
#ifdef VARTOK_SOURCE_DIR
        VARTOK_SOURCE_DIR,
#else
        ".",
#endif
    };
    return value;
}

void sleepMs(int ms) {
    // A negative time would turn into a huge unsigned one, so it is treated as no wait.
    if (ms > 0) usleep((useconds_t)ms * 1000);
}

// ---------------------------------------------------------------- X server

XServer& xServer() {
    static XServer server;
    return server;
}

// Returns the running server, starting it if needed, or nullptr with the reason left in
// xServer().error. That text also serves as the mark of a failed attempt, so later tests fail at
// once instead of each waiting for the start-up timeout.
XServer* ensureXServer() {
    XServer& server = xServer();
    if (server.running()) return &server;
    if (!server.error.empty()) return nullptr;  // failed before: do not retry
    if (!server.start()) return nullptr;
    return &server;
}

bool XServer::start() {
    std::string xvfb = findInPath("Xvfb");
    if (xvfb.empty()) {
        error = "Xvfb was not found in PATH: install the xvfb package to run the window tests";
        return false;
    }
    char logTemplate[4096];
    snprintf(logTemplate, sizeof logTemplate, "%s/vartok-xvfb-XXXXXX", tempRoot().c_str());
    // mkstemp fills in the six X's and creates the file, so test processes running side by side
    // get separate logs.
    int logFd = mkstemp(logTemplate);
    if (logFd < 0) {
        error = std::string("cannot create the Xvfb log: ") + strerror(errno);
        return false;
    }
    logPath = logTemplate;
    int fds[2];
    // Close-on-exec keeps both ends out of other programs; placeFd() clears it on the copy meant
    // for Xvfb.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + strerror(errno);
        close(logFd);
        return false;
    }
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // With -displayfd the server picks a free display itself and writes its number to descriptor
    // 3, so several test runs can coexist.
    const char* argv[] = {xvfb.c_str(), "-displayfd", "3", "-screen", "0", "1024x768x24",
                          "-nolisten", "tcp", nullptr};
    // Taken before the fork, so that the child can compare it with getppid().
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
        dieWithParent(parent, SIGTERM);
        // The display number pipe goes to fd 3; move it out of the way first
        // when it sits on one of the standard descriptors.
        int displayFd = fds[1] <= 2 ? fcntl(fds[1], F_DUPFD_CLOEXEC, 10) : fds[1];
        if (devNull >= 0) placeFd(devNull, 0);
        placeFd(logFd, 1);
        placeFd(logFd, 2);
        // Descriptor 3 is filled last because it may be the log's own number, which has to be
        // copied to 1 and 2 before it is overwritten.
        placeFd(displayFd, 3);
        execv(argv[0], (char* const*)argv);
        // _exit leaves out the atexit handlers inherited from the test process, which belong to
        // the parent.
        _exit(127);
    }
    setpgid(child, child);  // as the child does: no race with the first kill
    // While this process held the writing end, the read below would never see the end of the pipe
    // if Xvfb died.
    close(fds[1]);
    close(logFd);
    if (devNull >= 0) close(devNull);
    if (child < 0) {
        close(fds[0]);
        error = std::string("fork: ") + strerror(errno);
        return false;
    }
    pid = child;

    // Xvfb writes the display number it picked once it accepts connections.
    std::string number;
    long deadline = nowMs() + kXvfbStartTimeoutMs;
    bool done = false;
    while (!done && nowMs() < deadline) {
        pollfd entry = {fds[0], POLLIN, 0};
        // Waits in slices of 100 ms, so the deadline is looked at again even when nothing arrives.
        int ready = poll(&entry, 1, kPollMs * 10);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[32];
        ssize_t got = read(fds[0], buffer, sizeof buffer);
        // End of the pipe before a newline means that Xvfb closed it or exited without giving a
        // complete number.
        if (got <= 0) break;
        // The number may arrive in pieces: "9" and then "9\n" still make 99, and the newline marks
        // it complete.
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] == '\n') done = true;
            else if (buffer[i] >= '0' && buffer[i] <= '9') number += buffer[i];
        }
    }
    close(fds[0]);
    if (!done || number.empty()) {
        terminateChild(pid, 0);
        pid = -1;
        // The log usually says why the server failed, so it goes into the message before the file
        // is deleted.
        error = "Xvfb did not report a display number (" + xvfb + "): " + readWholeFile(logPath);
        unlink(logPath.c_str());
        return false;
    }
    displayName = ":" + number;
    display = XOpenDisplay(displayName.c_str());
    if (!display) {
        stop();
        error = "cannot connect to Xvfb on " + displayName;
        return false;
    }
    // The handler applies to the whole process, not just to this connection.
    XSetErrorHandler(ignoreXError);
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        stop();
        error = "Xvfb on " + displayName + " has no XTEST extension";
        return false;
    }
    // Park the pointer in the corner, outside where the game's window opens,
    // so no pointer motion reaches the game before a test makes one.
    XTestFakeMotionEvent(display, DefaultScreen(display), kScreenWidth - 1, kScreenHeight - 1,
                         CurrentTime);
    // Waits until the server has handled the motion, so it is over before a game can connect.
    XSync(display, False);
    // The server can be started again after a stop(), but the exit handler is needed once.
    static bool registered = false;
    if (!registered) {
        atexit(stopXServerAtExit);
        registered = true;
    }
    return true;
}

// Each part is cleared as it is released, so the function can be called on a half-started server
// and more than once.
void XServer::stop() {
    if (display) {
        // The connection goes before the server does, since Xlib ends the process when it finds a
        // connection broken.
        XCloseDisplay(display);
        display = nullptr;
    }
    if (pid > 0) {
        terminateChild(pid, kTermGraceMs);
        pid = -1;
    }
    if (!logPath.empty()) {
        unlink(logPath.c_str());
        logPath.clear();
    }
}

// ---------------------------------------------------------------- images

bool nearColour(const Rgb& a, const Rgb& b, int tolerance) {
    // Each channel is judged alone and the limit is included: at tolerance 3, (10, 10, 10) and
    // (13, 7, 10) are near.
    return abs(a.r - b.r) <= tolerance && abs(a.g - b.g) <= tolerance &&
           abs(a.b - b.b) <= tolerance;
}

std::string describe(const Rgb& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

Rgb Image::pixel(int x, int y) const {
    Rgb c;
    // A point outside the image yields a default Rgb instead of reading past the buffer.
    if (x < 0 || y < 0 || x >= width || y >= height) return c;
    // Rows follow each other without padding, three bytes a pixel: in an image 800 wide, (2, 1)
    // starts at (800 + 2) * 3 = 2406.
    size_t at = ((size_t)y * width + x) * 3;
    c.r = rgb[at];
    c.g = rgb[at + 1];
    c.b = rgb[at + 2];
    return c;
}

bool Image::savePng(const std::string& path) const {
    // libpng trusts the given size, so a buffer of another length is refused before it could be
    // read past its end.
    if (width <= 0 || height <= 0 || rgb.size() != (size_t)width * height * 3) return false;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)width;
    image.height = (png_uint_32)height;
    image.format = PNG_FORMAT_RGB;
    // A row stride of 0 tells libpng that the rows are packed, as they are here.
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

// ---------------------------------------------------------------- game process

GameProcess::GameProcess() {
    char dirTemplate[4096];
    snprintf(dirTemplate, sizeof dirTemplate, "%s/vartok-game-XXXXXX", tempRoot().c_str());
    if (!mkdtemp(dirTemplate)) {
        error = std::string("mkdtemp: ") + strerror(errno);
        // workDir stays empty here, which removeTree() checks for.
        return;
    }
    workDir = dirTemplate;
    std::string data = config().sourceDir + "/data";
    // The copy lets the game save and change files without touching the source folder, and the
    // true leaves a player's saves out, so the slots start empty.
    dataCopied = copyTree(data, workDir + "/data", true);
    if (!dataCopied) error = "cannot copy " + data + " into " + workDir;
}

GameProcess::~GameProcess() {
    // The game has to be gone before its folder is removed, or it could write new files during the
    // removal.
    kill();
    if (getenv("VARTOK_KEEP_WORKDIR")) {
        fprintf(stderr, "kept the game's working directory %s\n", workDir.c_str());
    } else {
        removeTree(workDir);
    }
}

std::string GameProcess::path(const std::string& relative) const { return workDir + "/" + relative; }

bool GameProcess::writeFile(const std::string& relative, const std::string& content) {
    std::ofstream out(path(relative), std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) error = "cannot write " + path(relative);
    return (bool)out;
}

bool GameProcess::removeFile(const std::string& relative) {
    if (unlink(path(relative).c_str()) == 0) return true;
    error = "cannot remove " + path(relative) + ": " + strerror(errno);
    return false;
}

bool GameProcess::fileExists(const std::string& relative) const {
    return access(path(relative).c_str(), F_OK) == 0;
}

std::string GameProcess::readFile(const std::string& relative) const {
    return readWholeFile(path(relative));
}

bool GameProcess::waitForFile(const std::string& relative, int timeoutMs) {
    long deadline = nowMs() + timeoutMs;
    std::string previous;
    bool seen = false;
    while (nowMs() < deadline) {
        // A file that disappears between two looks clears seen, so the count of two equal looks
        // starts again. With looks 50 ms apart, success takes at least that long.
        bool found = false;
        std::string now = readWholeFile(path(relative), &found);
        // Present and unchanged over two looks: the writer is done with it.
        if (found && seen && now == previous) return true;
        seen = found;
        previous = now;
        sleepMs(kPollMs * 5);
    }
    error = relative + " did not appear within " + std::to_string(timeoutMs) + " ms";
    return false;
}

void GameProcess::setEnv(const std::string& name, const std::string& value) {
    // Changes are kept in order and applied by start(), so the last one for a name wins; after
    // start() they no longer reach the game.
    environment.push_back({name, value, false});
}

void GameProcess::unsetEnv(const std::string& name) { environment.push_back({name, "", true}); }

bool GameProcess::start(const std::vector<std::string>& args) {
    // pid stays set after the game has ended, so one object runs one game; a second run needs a
    // new GameProcess.
    if (pid > 0) {
        error = "the game was started already";
        return false;
    }
    if (!ready()) {
        if (error.empty()) error = "no working directory for the game";
        return false;
    }
    if (config().gamePath.empty() || access(config().gamePath.c_str(), X_OK) != 0) {
        error = "game binary not found: '" + config().gamePath + "'";
        return false;
    }

    // The environment: ours, aimed at our X server (or at none), then the
    // test's own changes in order.
    std::vector<EnvSetting> changes;
    if (useDisplay) {
        XServer* server = ensureXServer();
        if (!server) {
            error = xServer().error;
            return false;
        }
        changes.push_back({"DISPLAY", server->displayName, false});
        // An inherited driver choice, such as a dummy one, would keep the game from opening a
        // window on this server.
        changes.push_back({"SDL_VIDEODRIVER", "", true});
    } else {
        changes.push_back({"DISPLAY", "", true});
    }
    // Without this SDL could open the window on the developer's own Wayland session, where the
    // harness would not find it.
    changes.push_back({"WAYLAND_DISPLAY", "", true});
    // The test's changes come last, so they can override even DISPLAY.
    changes.insert(changes.end(), environment.begin(), environment.end());
    std::vector<std::string> envText;
    for (char** entry = environ; *entry; ++entry) envText.push_back(*entry);
    for (const EnvSetting& change : changes) {
        std::string prefix = change.name + "=";
        for (size_t i = 0; i < envText.size();) {
            // The "=" belongs to the prefix, so changing DISPLAY leaves a variable such as
            // DISPLAY_X alone. After an erase the next entry sits at the same index, so i stays.
            if (envText[i].compare(0, prefix.size(), prefix) == 0) {
                envText.erase(envText.begin() + i);
            } else {
                ++i;
            }
        }
        if (!change.unset) envText.push_back(prefix + change.value);
    }

    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls until exec.
    std::vector<char*> envp;
    // These pointers lead into the strings of envText, which must not be changed or moved before
    // the exec. The same holds for argText below.
    for (std::string& entry : envText) envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argText;
    argText.push_back(config().gamePath);
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argText) argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + strerror(errno);
        return false;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        error = std::string("pipe: ") + strerror(errno);
        return false;
    }
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const char* dir = workDir.c_str();
    const char* game = argv[0];
    static const char kExecFailed[] = "harness: cannot exec the game\n";
    static const char kCannotBind[] = "harness: root cannot give up its override of file modes\n";
    // Root ignores file modes, so a test of an unwritable file would prove nothing;
    // boundByFileModes asks for that privilege to be dropped in the child.
    const bool dropOverride = boundByFileModes && geteuid() == 0;
    const std::vector<ResourceLimit> limitList = limits;
    const long openMaxValue = sysconf(_SC_OPEN_MAX);
    // The limit may be unknown (-1) or enormous, and closing millions of numbers would slow each
    // start, so the loop in the child stops at 65536.
    const int openMax = openMaxValue > 0 && openMaxValue < 65536 ? static_cast<int>(openMaxValue) : 65536;
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
        // SIGKILL here, where Xvfb gets SIGTERM: a game left behind by a dead test does not get
        // the chance to delay its end.
        dieWithParent(parent, SIGKILL);
        if (devNull >= 0) placeFd(devNull, 0);
        placeFd(outPipe[1], 1);
        placeFd(errPipe[1], 2);
        if (chdir(dir) != 0) _exit(127);
        // Only the three standard streams go to the game: a descriptor of
        // this process left open without close-on-exec (an X connection,
        // say) would count against a file descriptor limit the test sets.
        for (int fd = 3; fd < openMax; ++fd) close(fd);
        // Out of the bounding set, the two are not granted again by the exec.
        bool bound = !dropOverride;
#ifdef __linux__
        bound = bound || (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
                          prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0);
#endif
        // If the privilege cannot be dropped, or the platform offers no way to, the child stops
        // with a message instead of running a test that would mean nothing.
        if (!bound) {
            ssize_t ignored = write(2, kCannotBind, sizeof kCannotBind - 1);
            (void)ignored;
            _exit(127);
        }
        for (const ResourceLimit& limit : limitList) {
            // Soft and hard limit are equal, so an ordinary process cannot raise it again.
            const rlimit value = {static_cast<rlim_t>(limit.value), static_cast<rlim_t>(limit.value)};
            setrlimit(limit.resource, &value);
        }
        execve(game, argv.data(), envp.data());
        // Reached only when execve failed. The text goes down the error pipe and so turns up in
        // err(), with status 127.
        ssize_t ignored = write(2, kExecFailed, sizeof kExecFailed - 1);
        (void)ignored;
        _exit(127);
    }
    setpgid(child, child);
    // With the writing ends closed here, the reader sees the end of each pipe once the game and
    // its children have closed theirs.
    close(outPipe[1]);
    close(errPipe[1]);
    if (devNull >= 0) close(devNull);
    if (child < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        error = std::string("fork: ") + strerror(errno);
        return false;
    }
    pid = child;
    exitStatus = kStillRunning;
    outFd = outPipe[0];
    errFd = errPipe[0];
    stopReading = false;
    readerFinished = false;
    // The thread uses the descriptors and flags at once, so it starts after they are set. Starting
    // it after the fork also keeps it out of this child.
    reader = std::thread(&GameProcess::readOutput, this);
    return true;
}

// Reads both pipes until the game closes them, so it never blocks on a full pipe.
void GameProcess::readOutput() {
    int fds[2] = {outFd, errFd};
    while ((fds[0] >= 0 || fds[1] >= 0) && !stopReading) {
        // Only pipes still open are polled, and which[] leads from a poll entry back to its
        // stream: with stdout closed, entry 0 is stream 1.
        pollfd entries[2];
        int count = 0;
        int which[2];
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0) continue;
            entries[count] = {fds[i], POLLIN, 0};
            which[count++] = i;
        }
        // The time limit of 50 ms lets the loop notice stopReading when no output comes.
        int ready = poll(entries, count, kPollMs * 5);
        if (ready < 0 && errno != EINTR) break;
        for (int k = 0; k < count; ++k) {
            // A hang-up is read as well, since output may still wait in the pipe; a read of 0 then
            // shows that it is empty.
            if (!(entries[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t got = read(entries[k].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                close(entries[k].fd);
                fds[which[k]] = -1;
                continue;
            }
            std::lock_guard<std::mutex> lock(outputMutex);
            (which[k] == 0 ? stdoutText : stderrText).append(buffer, (size_t)got);
        }
    }
    // Closes what is still open when the loop was told to stop or poll failed.
    for (int fd : fds) {
        if (fd >= 0) close(fd);
    }
    readerFinished = true;
}

void GameProcess::finishReader(int graceMs) {
    // Nothing to do when no reader was started or it was joined before, so waitForExit() and
    // kill() can both call this.
    if (!reader.joinable()) return;
    long deadline = nowMs() + graceMs;
    while (!readerFinished && nowMs() < deadline) sleepMs(kPollMs);
    stopReading = true;  // something else still holds the pipes open
    reader.join();
}

bool GameProcess::reap(bool block) {
    // True means there is nothing left to wait for, which includes a game never started. A status
    // once stored is kept, and the child is not waited for twice.
    if (pid <= 0 || exitStatus != kStillRunning) return true;
    return reapChild(pid, block, &exitStatus);
}

// This is more than a query: it reaps a game that has ended and stores its exit status.
bool GameProcess::running() { return pid > 0 && !reap(false); }

int GameProcess::waitForExit(int timeoutMs) {
    if (pid <= 0) return exitStatus;
    long deadline = nowMs() + timeoutMs;
    while (!reap(false)) {
        if (nowMs() >= deadline) {
            error = "the game did not exit within " + std::to_string(timeoutMs) + " ms";
            // The game is left running, so the caller decides whether to wait on or to kill it.
            return kStillRunning;
        }
        sleepMs(kPollMs);
    }
    // The pipes close with the process: collect the last of the output.
    finishReader(kReaderGraceMs);
    return exitStatus;
}

void GameProcess::kill(int graceMs) {
    if (pid > 0 && exitStatus == kStillRunning) {
        // A game that has already ended keeps the status it gave itself; otherwise the result of
        // the termination is stored.
        if (!reap(false)) exitStatus = terminateChild(pid, graceMs);
    }
    finishReader(kReaderGraceMs);
}

std::string GameProcess::out() {
    // The reader thread may be appending at this moment, so the copy is made under the lock.
    std::lock_guard<std::mutex> lock(outputMutex);
    return stdoutText;
}

std::string GameProcess::err() {
    std::lock_guard<std::mutex> lock(outputMutex);
    return stderrText;
}

bool GameProcess::waitFor(const std::string& text, bool fromStdout, int timeoutMs) {
    long deadline = nowMs() + timeoutMs;
    for (;;) {
        std::string now = fromStdout ? out() : err();
        // The text is looked for before the exit and the deadline are checked, so output that is
        // already there counts even with a timeout of 0.
        if (now.find(text) != std::string::npos) return true;
        // After the exit the output is complete: no point in waiting on.
        if (!running() && !reader.joinable()) break;
        if (!running()) {
            // Joins the reader and goes round once more, so the last output is searched too. The
            // reader is no longer joinable then, and the next round ends the loop if the text is
            // missing.
            finishReader(kReaderGraceMs);
            continue;
        }
        if (nowMs() >= deadline) break;
        sleepMs(kPollMs);
    }
    error = std::string("\"") + text + "\" did not appear on " +
            (fromStdout ? "standard output" : "standard error");
    return false;
}

bool GameProcess::waitForStdout(const std::string& text, int timeoutMs) {
    return waitFor(text, true, timeoutMs);
}

bool GameProcess::waitForStderr(const std::string& text, int timeoutMs) {
    return waitFor(text, false, timeoutMs);
}

std::string GameProcess::report() {
    std::string status = pid <= 0      ? "not started"
                         : running()     ? "running"
                                         : "exit status " + std::to_string(exitStatus);
    return "game " + status + " in " + workDir + (error.empty() ? "" : "; " + error) +
           "\n--- stdout ---\n" + out() + "--- stderr ---\n" + err();
}

Display* GameProcess::display() {
    // Starts the server if need be; the input functions return false when this yields nullptr.
    XServer* server = ensureXServer();
    return server ? server->display : nullptr;
}

bool GameProcess::waitForWindow(int timeoutMs) {
    Display* d = display();
    if (!d) {
        error = xServer().error;
        return false;
    }
    long deadline = nowMs() + timeoutMs;
    for (;;) {
        // Unless the game is looked for afresh each time, a window not yet mapped at the first
        // look would be missed.
        Window found = findWindow(d, DefaultRootWindow(d), pid, 2);
        if (found) {
            window = found;
            // Keys go to the game without the pointer having to enter it.
            XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
            XSync(d, False);
            return true;
        }
        // Checked after the search, so a dead game is reported at once with its status instead of
        // after the whole timeout.
        if (!running()) {
            error = "the game ended (status " + std::to_string(exitStatus) +
                    ") before its window appeared";
            return false;
        }
        if (nowMs() >= deadline) {
            error = "no window \"" + std::string(kWindowTitle) + "\" within " +
                    std::to_string(timeoutMs) + " ms";
            return false;
        }
        sleepMs(kPollMs * 2);
    }
}

// Each of the two waits gets the full timeoutMs, so a slow start may take up to twice that.
bool GameProcess::startWindowed(const std::vector<std::string>& args, int timeoutMs) {
    if (!start(args)) return false;
    if (!waitForWindow(timeoutMs)) return false;
    // The last banner line comes just before the main loop starts.
    return waitForStdout("press escape to quit\n", timeoutMs);
}

bool GameProcess::windowSize(int* width, int* height) {
    Display* d = display();
    XWindowAttributes attributes;
    if (!d || !window || !XGetWindowAttributes(d, window, &attributes)) return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

bool GameProcess::movePointer(int x, int y) {
    Display* d = display();
    if (!d || !window) {
        error = "no window to move the pointer in";
        return false;
    }
    int rootX = 0, rootY = 0;
    Window child = 0;
    // XTEST takes positions on the screen, so the window's coordinates are translated first,
    // wherever the window has been placed.
    if (!XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &rootX, &rootY, &child)) {
        return false;
    }
    XTestFakeMotionEvent(d, DefaultScreen(d), rootX, rootY, CurrentTime);
    XSync(d, False);
    return true;
}

bool GameProcess::pressButton(int button) {
    Display* d = display();
    if (!d) return false;
    // A button event carries no position: it happens wherever the pointer is, so movePointer()
    // comes first.
    XTestFakeButtonEvent(d, (unsigned int)button, True, CurrentTime);
    XSync(d, False);
    return true;
}

bool GameProcess::releaseButton(int button) {
    Display* d = display();
    if (!d) return false;
    XTestFakeButtonEvent(d, (unsigned int)button, False, CurrentTime);
    XSync(d, False);
    return true;
}

bool GameProcess::click(int x, int y, int button) {
    if (!movePointer(x, y)) return false;
    // The pauses give the game time to see the motion, the press and the release as separate
    // events.
    sleepMs(kInputSettleMs);
    if (!pressButton(button)) return false;
    sleepMs(kInputSettleMs);
    return releaseButton(button);
}

bool GameProcess::drag(int fromX, int fromY, int toX, int toY, int button) {
    if (!movePointer(fromX, fromY)) return false;
    sleepMs(kInputSettleMs);
    if (!pressButton(button)) return false;
    for (int i = 1; i <= kDragSteps; ++i) {
        sleepMs(kInputSettleMs);
        // Multiplying before dividing keeps the steps even in whole numbers: from 100 to 110 the
        // first step lands on 101, and the eighth exactly on 110.
        movePointer(fromX + (toX - fromX) * i / kDragSteps, fromY + (toY - fromY) * i / kDragSteps);
    }
    sleepMs(kInputSettleMs);
    return releaseButton(button);
}

bool GameProcess::key(unsigned long keysym) {
    Display* d = display();
    if (!d) return false;
    // The keysym is only mapped to a physical key. No Shift is added, so a capital letter presses
    // the same key as the small one.
    KeyCode code = XKeysymToKeycode(d, (KeySym)keysym);
    if (!code) {
        error = "no key code for keysym " + std::to_string(keysym);
        return false;
    }
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XSync(d, False);
    sleepMs(kInputSettleMs);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
    // A release and a press of the same key in one millisecond read as the
    // keyboard's auto-repeat to SDL, which then drops the press: the next key
    // comes no sooner than a person's would.
    sleepMs(kInputSettleMs);
    return true;
}

// Sends one half of a keystroke, so after keyDown() the key stays held until keyUp().
bool GameProcess::sendKey(unsigned long keysym, bool down) {
    Display* d = display();
    if (!d) return false;
    KeyCode code = XKeysymToKeycode(d, (KeySym)keysym);
    if (!code) {
        error = "no key code for keysym " + std::to_string(keysym);
        return false;
    }
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    XSync(d, False);
    sleepMs(kInputSettleMs);
    return true;
}

bool GameProcess::keyDown(unsigned long keysym) { return sendKey(keysym, true); }

bool GameProcess::keyUp(unsigned long keysym) { return sendKey(keysym, false); }

bool GameProcess::keyWithCtrl(unsigned long keysym) {
    Display* d = display();
    if (!d) return false;
    KeyCode control = XKeysymToKeycode(d, XK_Control_L);
    XTestFakeKeyEvent(d, control, True, CurrentTime);
    XSync(d, False);
    sleepMs(kInputSettleMs);
    bool sent = key(keysym);
    sleepMs(kInputSettleMs);
    // Control is released even when key() failed. Otherwise it would stay down on the server,
    // which later games in this process share.
    XTestFakeKeyEvent(d, control, False, CurrentTime);
    XSync(d, False);
    return sent;
}

bool GameProcess::closeWindow() {
    Display* d = display();
    if (!d || !window) {
        error = "no window to close";
        return false;
    }
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    // Sends the message a window manager sends for its close button. It asks the game to quit, so
    // the exit still has to be waited for.
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &event);
    XSync(d, False);
    return true;
}

Image GameProcess::screenshot() {
    Image image;
    int width = 0, height = 0;
    Display* d = display();
    if (!windowSize(&width, &height)) {
        error = "no window to take a screenshot of";
        return image;
    }
    XImage* shot = XGetImage(d, window, 0, 0, (unsigned int)width, (unsigned int)height,
                             AllPlanes, ZPixmap);
    // A request the server refuses, as when the window has just gone, ends here with a null image
    // because the error handler lets the process go on.
    if (!shot) {
        error = "XGetImage failed";
        return image;
    }
    image.width = width;
    image.height = height;
    image.rgb.resize((size_t)width * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // XGetPixel deals with the image's depth and byte order, and the masks then say which
            // bits belong to which channel.
            unsigned long value = XGetPixel(shot, x, y);
            size_t at = ((size_t)y * width + x) * 3;
            image.rgb[at] = (uint8_t)maskScale(value, shot->red_mask);
            image.rgb[at + 1] = (uint8_t)maskScale(value, shot->green_mask);
            image.rgb[at + 2] = (uint8_t)maskScale(value, shot->blue_mask);
        }
    }
    XDestroyImage(shot);
    return image;
}

// Fetches the whole window for one pixel; to compare several pixels of the same frame, take one
// screenshot() and read them from that.
Rgb GameProcess::pixel(int x, int y) { return screenshot().pixel(x, y); }

bool GameProcess::saveScreenshot(const std::string& file) {
    Image image = screenshot();
    if (image.empty()) return false;
    if (!image.savePng(file)) {
        error = "cannot write " + file;
        return false;
    }
    return true;
}

bool GameProcess::waitForPixel(int x, int y, const Rgb& expected, int tolerance, int timeoutMs,
                               Rgb* last) {
    long deadline = nowMs() + timeoutMs;
    for (;;) {
        Rgb now = pixel(x, y);
        // Filled at every look, so after a failure the caller can report the colour seen last.
        if (last) *last = now;
        if (nearColour(now, expected, tolerance)) return true;
        // Checked after the comparison, so at least one look is taken.
        if (nowMs() >= deadline || !running()) break;
        sleepMs(kPollMs * 2);
    }
    error = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") did not become " +
            describe(expected);
    return false;
}

ProcessResult runToExit(const std::vector<std::string>& args, const std::vector<EnvSetting>& env,
                        int timeoutMs, const std::vector<ResourceLimit>& limits) {
    ProcessResult result;
    GameProcess game;
    // Leaves DISPLAY unset and starts no Xvfb, so these runs also work where it is not installed.
    game.useDisplay = false;
    game.environment = env;
    game.limits = limits;
    if (!game.ready() || !game.start(args)) {
        // The prefix sets a failure to start the game apart from the game's own error output.
        result.err = "harness: " + game.error;
        return result;
    }
    result.status = game.waitForExit(timeoutMs);
    if (result.status == kStillRunning) {
        // A game that should have ended at start-up: kill it at once, since a
        // SIGTERM would let it quit normally and report success.
        game.kill(0);
        // The status is then 137 for the SIGKILL, or the game's own if it ended just before.
        result.status = game.exitStatus;
    }
    // The reader has been joined by now, so the output is complete. It is copied out because the
    // game object and its folder go at the return.
    result.out = game.out();
    result.err = game.err();
    return result;
}

}  // namespace harness
