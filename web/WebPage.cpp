// The game in a web page: the kept files in IndexedDB, the main loop as the
// browser's animation frames, and the figures the page reads.
#include "web/WebPage.h"

#include "app/Application.h"
#include "files/DataFiles.h"

#include <SDL.h>
#include <emscripten.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The IndexedDB folder that web/pre.js mounts and fills before main.
const char* const kKeptFolder = "/vartok-kept";

// What the player keeps across page loads. Each lives in the kept folder,
// with a link to it from data/: the game reads and writes through the link
// (the safe writer replaces the file the link names, and the link stays).
// A file the game makes where there was none yet is moved into the kept
// folder after the pass, and one it removed is removed there too; so no
// link ever dangles, and the game sees what it would see on the desktop.
const char* const kKeptFiles[] = {
    kSaveSlots[0], kSaveSlots[1], kSaveSlots[2], kSaveSlots[3], kRecoveryFile, kProgressFile,
};
const size_t kKeptFileCount = sizeof kKeptFiles / sizeof kKeptFiles[0];

// A kept file as the last pass saw it; a change is written back to IndexedDB.
struct KeptFileSeen {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    time_t modified = 0;
};

struct Page {
    Application* app = nullptr;
    bool keeping = false;   // the kept folder is there (IndexedDB mounted)
    long passes = 0;
    bool drawn = false;
    bool ended = false;
    KeptFileSeen seen[kKeptFileCount];
};

Page gPage;

std::string keptTarget(const char* file)
{
    const char* slash = std::strrchr(file, '/');
    return std::string(kKeptFolder) + "/" + (slash ? slash + 1 : file);
}

void sayNotKept(const char* file, const char* what)
{
    std::fprintf(stderr, "Unable to keep %s across page loads (%s): %s\n", file, what, std::strerror(errno));
}

// Copies the regular file from into to (made or replaced); false with errno set.
bool copyFile(const char* from, const std::string& to)
{
    FILE* in = std::fopen(from, "rb");
    if (!in)
        return false;
    FILE* out = std::fopen(to.c_str(), "wb");
    bool copied = out != nullptr;
    char buffer[1 << 16];
    while (copied) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, in);
        if (n == 0) {
            copied = !std::ferror(in);
            break;
        }
        copied = std::fwrite(buffer, 1, n, out) == n;
    }
    const int error = errno;
    std::fclose(in);
    if (out && std::fclose(out) != 0)
        copied = false;
    if (!copied) {
        std::remove(to.c_str());
        errno = error;
    }
    return copied;
}

// Links the files that the kept folder holds into data/.
void linkKeptFiles()
{
    struct stat folder;
    gPage.keeping = stat(kKeptFolder, &folder) == 0 && S_ISDIR(folder.st_mode);
    if (!gPage.keeping)
        return;  // no IndexedDB: the files stay in the page's memory
    for (const char* file : kKeptFiles) {
        struct stat there;
        const std::string target = keptTarget(file);
        if (stat(target.c_str(), &there) != 0 || lstat(file, &there) == 0)
            continue;  // nothing kept, or something of the page's own is there already
        if (symlink(target.c_str(), file) != 0)
            sayNotKept(file, "link");
    }
}

// Moves a file that the game made in data/ into the kept folder, and
// removes the kept one that the game removed.
void adoptKeptFile(const char* file)
{
    struct stat there;
    const std::string target = keptTarget(file);
    if (lstat(file, &there) != 0) {
        if (errno == ENOENT)
            std::remove(target.c_str());
        return;
    }
    if (!S_ISREG(there.st_mode))
        return;  // the link, or something else of the page's own
    if (!copyFile(file, target)) {
        sayNotKept(file, "copy");
        return;
    }
    if (std::remove(file) != 0 || symlink(target.c_str(), file) != 0)
        sayNotKept(file, "link");
}

KeptFileSeen look(const char* file)
{
    KeptFileSeen seen;
    struct stat s;
    if (stat(file, &s) == 0) {
        seen.exists = true;
        seen.inode = s.st_ino;
        seen.size = s.st_size;
        seen.modified = s.st_mtime;
    }
    return seen;
}

bool sameFile(const KeptFileSeen& a, const KeptFileSeen& b)
{
    return a.exists == b.exists && a.inode == b.inode && a.size == b.size && a.modified == b.modified;
}

// Whether a kept file was made, written, replaced or removed since the last
// look; what changed is in the kept folder when this returns.
bool keptFilesChanged()
{
    if (!gPage.keeping)
        return false;
    bool changed = false;
    for (size_t i = 0; i < kKeptFileCount; ++i) {
        KeptFileSeen now = look(kKeptFiles[i]);
        if (!sameFile(now, gPage.seen[i])) {
            adoptKeptFile(kKeptFiles[i]);
            now = look(kKeptFiles[i]);
            changed = true;
        }
        gPage.seen[i] = now;
    }
    return changed;
}

// Writes the kept folder back to IndexedDB (web/pre.js: one write at a
// time, a request during one makes another after it).
void syncKeptFiles()
{
    EM_ASM({ Module.vartokSyncKept(); });
}

const char* modeName(Mode mode)
{
    switch (mode) {
    case Simulate:
        return "simulation";
    case TrainRun:
        return "train";
    default:
        return "editor";
    }
}

void noteFigures(const Application& app)
{
    const bool ready = gPage.drawn && app.text.finished;
    EM_ASM(
        {
            var v = window.vartok;
            v.ready = !!$0;
            v.passes = $1;
            v.steps = $2;
            v.mode = UTF8ToString($3);
            v.exited = !!$4;
        },
        ready, static_cast<double>(gPage.passes), static_cast<double>(app.world->stepsMade),
        modeName(app.mode), gPage.ended);
}

// The page's end (the window closed): as the desktop's quit, without
// ending the process; the page shows the last frame.
void endInPage(Application& app)
{
    gPage.ended = true;
    app.endRun();
    app.keepUnsavedBridge();
    if (keptFilesChanged())
        syncKeptFiles();
    emscripten_cancel_main_loop();
}

void pagePass()
{
    Application& app = *gPage.app;
    const int quit = app.pass();
    ++gPage.passes;
    gPage.drawn = true;
    if (keptFilesChanged())
        syncKeptFiles();
    if (quit)
        endInPage(app);
    noteFigures(app);
}

}  // namespace

// The page goes away (closed, reloaded, left): as the desktop's quit keeps
// a bridge with changes that no slot holds, for b at the next start, and
// writes it to IndexedDB. The page may yet come back (the browser's
// back button): the game then plays on as it was.
extern "C" EMSCRIPTEN_KEEPALIVE void vartok_page_hidden()
{
    if (!gPage.app || gPage.ended)
        return;
    gPage.app->keepUnsavedBridge();
    if (!keptFilesChanged())
        return;
    struct stat kept;
    const std::string recovery = keptTarget(kRecoveryFile);
    if (stat(recovery.c_str(), &kept) == 0)
        EM_ASM({ Module.vartokWriteNow(UTF8ToString($0)); }, recovery.c_str());
    syncKeptFiles();
}

void runInPage(Application& app, int width, int height, int fullScreen, const char* bridgeFile,
               const char* trainFile)
{
    gPage.app = &app;
    linkKeptFiles();
    app.startup(width, height, fullScreen, bridgeFile, trainFile);
    keptFilesChanged();  // what start-up found is what IndexedDB holds
    noteFigures(app);
    // The browser calls a pass at each animation frame; main goes no further.
    emscripten_set_main_loop(pagePass, 0, 1);
}

void backToEditor(Application& app)
{
    if (app.display.level.listOpen) {
        app.handleKey(SDLK_l, 0);  // closes the list, as l does
        return;
    }
    // As s does: a train run stops, then the simulation ends.
    if (app.mode == TrainRun)
        app.handleKey(SDLK_s, 0);
    if (app.mode == Simulate)
        app.handleKey(SDLK_s, 0);
}
