// Start-up, the main loop and the run modes with their key bindings.
#include "app/Application.h"

#include "app/HudDrawing.h"
#include "app/KeyHelp.h"
#include "files/DataFiles.h"
#include "mechanics/EditHistory.h"
#include "files/PrintableText.h"

#include <SDL.h>
#ifdef __EMSCRIPTEN__
#include "web/WebPage.h"
#endif

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <sys/stat.h>
#include <dirent.h>

#include <algorithm>
#include <vector>
#include <strings.h>

namespace {

const uint32_t kEditSleepMs = 20;     // each pass in the editing modes sleeps this long
const uint32_t kClockWaitMs = 1;      // a pass that found the clock unchanged sleeps this, then reads again
const unsigned kCtrlMask = 0x40 | 0x80;  // left or right Control
const unsigned kShiftMask = 0x1 | 0x2;   // left or right Shift

// In a web page the browser runs the loop, one pass an animation frame: a
// pass never sleeps there (the page would freeze), Escape returns to the
// editor, and Shift+1..4 save a slot as well as Ctrl+1..4, which the
// browser may take for its tabs.
#ifdef __EMSCRIPTEN__
const bool kInPage = true;
#else
const bool kInPage = false;
#endif

// Writes the pieces and a line end to stream, then flushes.
void writeLine(FILE* stream, const char* a, const char* b = "", const char* c = "")
{
    std::fputs(a, stream);
    std::fputs(b, stream);
    std::fputs(c, stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// What the classic SDL 1.2 says when no display opens.
const char* const kNoVideoDevice = "No available video device";

// SDL's video drivers that open no window: those that draw into memory only,
// and the text-mode ones the classic SDL 1.2 falls back to on a terminal
// without a display (they cannot give an OpenGL window either).
const char* const kInvisibleDrivers[] = {"offscreen", "dummy", "caca", "aalib"};

std::string videoDriverName()
{
    char name[64] = "";
    if (!SDL_VideoDriverName(name, sizeof name))
        return std::string();
    return name;
}

// Whether SDL started a driver that shows no window.
bool isInvisibleVideoDriver()
{
    const std::string name = videoDriverName();
    for (const char* driver : kInvisibleDrivers)
        if (strcasecmp(name.c_str(), driver) == 0)
            return true;
    return false;
}

// Whether SDL_VIDEODRIVER names the driver SDL started.
bool asksForVideoDriver()
{
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    return asked && strcasecmp(asked, videoDriverName().c_str()) == 0;
}

}  // namespace

void Application::loadStartupFiles(const char* bridgeFile, const char* trainFile)
{
    if (bridgeFile && !world->loadBridge(bridgeFile)) {
        writeLine(stderr, "Unable to open bridge file: ", printableName(bridgeFile).c_str(),
                  ", using default bridge instead");
        bridgeFile = nullptr;
    }
    if (!bridgeFile && !world->loadBridge(kDefaultBridge)) {
        writeLine(stderr, "Unable to open default bridge ", kDefaultBridge);
        std::exit(1);
    }

    // Scroll limits from the start-up terrain only; a bridge without terrain
    // points cannot scroll at all.
    view.setScrollLimits(*world);

    // A train whose cars the run cannot carry is refused with the reason.
    std::string refusal;
    if (trainFile && !world->train.loadTrain(trainFile, &refusal)) {
        if (refusal.empty())
            writeLine(stderr, "Unable to open train file: ", printableName(trainFile).c_str(),
                      ", using default train instead");
        else
            writeLine(stderr, "Unable to use train file: ", printableName(trainFile).c_str(),
                      (": " + refusal + ", using default train instead").c_str());
        trainFile = nullptr;
    }
    refusal.clear();
    campaign.trainFile = trainFile ? trainFile : kDefaultTrain;
    if (!trainFile && !world->train.loadTrain(kDefaultTrain, &refusal)) {
        if (refusal.empty())
            writeLine(stderr, "Unable to open default train ", kDefaultTrain);
        else
            writeLine(stderr, "Unable to use default train ", kDefaultTrain, (": " + refusal).c_str());
        std::exit(1);
    }
}

void Application::startup(int width, int height, int fullScreen, const char* bridgeFile,
                          const char* trainFile)
{
    view = View();
    view.windowWidth = width;
    view.windowHeight = height;
    editor.cursor = Vec2(0.0, 0.0);
    editor.hoverNode = -1;
    editor.hoverBeam = -1;
    editor.dragNode = -1;

    loadStartupFiles(bridgeFile, trainFile);
    editor.keptHash = structureHash(captureStructure(*world));
    struct stat kept;
    editor.recoveryOffered = stat(kRecoveryFile, &kept) == 0 && S_ISREG(kept.st_mode);

    // The SDL 1.2 layer over SDL2 draws OpenGL into an offscreen framebuffer
    // and scales it onto the window at every swap. A window of the size asked
    // for needs no scaling: drawing straight into it saves a full-window copy
    // per frame, and Mesa's software renderer then also keeps thin lines thin
    // after wide smooth ones. A player's own setting wins; full screen keeps
    // the scaling, which fits the picture to the screen.
    if (!fullScreen)
        setenv("SDL12COMPAT_OPENGL_SCALING", "0", 0);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        writeLine(stderr, "Unable to initialize SDL: ", SDL_GetError());
        std::exit(1);
    }
    // Without a display (none named, none that opens, or no file descriptor
    // left to reach it) SDL falls back to a driver that shows nothing, and the
    // game would run with no window. Only a player who asks for such a driver
    // gets one; anyone else gets the message of a video start that failed.
    if (isInvisibleVideoDriver() && !asksForVideoDriver()) {
        writeLine(stderr, "Unable to initialize SDL: ", kNoVideoDevice);
        SDL_Quit();
        std::exit(1);
    }
    // The steps follow the clock, not the frame rate, so the game can wait for
    // the display's refresh: no tearing, and no core burnt on frames nobody
    // sees. The SDL 1.2 layer's own setting, when the player made one, wins.
#ifndef __EMSCRIPTEN__  // a page's animation frames follow the display already
    if (!std::getenv("SDL12COMPAT_SYNC_TO_VBLANK"))
        SDL_GL_SetAttribute(SDL_GL_SWAP_CONTROL, 1);
#endif
    Uint32 flags = SDL_OPENGL;
    if (fullScreen)
        flags |= SDL_FULLSCREEN;
    if (!SDL_SetVideoMode(view.windowWidth, view.windowHeight, 0, flags)) {
        writeLine(stderr, "Unable to create OpenGL screen: ", SDL_GetError());
        SDL_Quit();
        std::exit(2);
    }
    uploadTextures(textures, *world);
    SDL_WM_SetCaption("Vartok - Bridge Simulator", nullptr);
    for (size_t i = 0; i < kBannerLineCount; ++i)
        writeLine(stdout, kBannerLines[i]);
    setupProjection(view);
    openCampaign(*this);
    mode = Idle;
    previousTicks = SDL_GetTicks();
}

int Application::pass()
{
    // Simulated time follows the clock in fixed 5 ms steps: each pass owes
    // the real time since the previous one (app/Pacing.h), whatever the frame
    // rate. A pass faster than the clock's millisecond waits for the next one.
    const double viewLeftBefore = view.left;
    const int quit = handleEvents();
    if (view.left != viewLeftBefore)
        setupProjection(view);  // edge scrolling moved the view
    // One clock reading both ends this pass's time and starts the next one's,
    // so that no millisecond falls between two readings and is never simulated.
    uint32_t now = SDL_GetTicks();
    if (mode >= Simulate && !watch.paused && !kInPage) {
        while (now == previousTicks) {
            SDL_Delay(kClockWaitMs);
            now = SDL_GetTicks();
        }
    }
    const uint32_t elapsed = now - previousTicks;
    previousTicks = now;
    if (mode <= Edit || (watch.paused && !watch.stepRequested)) {
        // The editor, or a paused simulation: no step, nothing owed, and the
        // pass sleeps.
        lastSteps = 0;
        watch.stepRequested = false;
        if (!kInPage)
            SDL_Delay(kEditSleepMs);
    } else {
        lastSteps = stepsForPass(watch, elapsed);
        try {
            stepSimulation(lastSteps);
        } catch (const std::bad_alloc&) {
            notify(kOutOfMemoryNotice, true);  // the debris of this step, say: the run goes on
        }
        display.noteRun(*world);
    }
    notePassFacts();
    try {
        draw();
    } catch (const std::bad_alloc&) {
        notify(kOutOfMemoryNotice, true);  // this frame's buffers: the next frame draws again
    }
    return quit;
}

void Application::stepSimulation(int count)
{
    for (int i = 0; i < count; ++i) {
        // A replay sends the train at the step the first run sent it.
        if (testedRun.replay && mode == Simulate && !display.runFacts.trainSent &&
            testedRun.trainStep > 0 && world->stepsMade == testedRun.trainStep)
            sendTrain();
        if (mode == TrainRun) {
            world->step(kStepSeconds);
            if (world->train.stepTrain(kStepSeconds)) {
                endRun();  // the end of vartok-sim's run with --train
                mode = Simulate;
                display.runFacts.trainFinished = true;
                noteCrossing(*this);
            }
        } else if (mode == Simulate) {
            world->step(kStepSeconds);
        }
    }
}

void Application::run(int width, int height, int fullScreen, const char* bridgeFile,
                      const char* trainFile)
{
#ifdef __EMSCRIPTEN__
    runInPage(*this, width, height, fullScreen, bridgeFile, trainFile);
#else
    startup(width, height, fullScreen, bridgeFile, trainFile);
    while (!pass()) {
    }
    endRun();
    keepUnsavedBridge();
    SDL_Quit();
#endif
}

int Application::handleEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (handleEvent(event))
            return 1;
    }
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    edgeScroll(x, y, SDL_GetTicks());
    return 0;
}

namespace {

int dispatchEvent(Application& app, const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT:
        return 1;
    case SDL_KEYDOWN:
        return app.handleKey(event.key.keysym.sym, event.key.keysym.mod) ? 1 : 0;
    case SDL_MOUSEMOTION:
        if (app.mode == Idle)
            app.mode = Edit;
        app.pointAt(event.motion.x, event.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (app.mode == Edit)
            app.handleButton(event.button.button, event.type == SDL_MOUSEBUTTONDOWN, event.button.x,
                             event.button.y);
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace

int Application::handleEvent(const SDL_Event& event)
{
    const std::string noticeBefore = display.notice.text;
    int quit = 0;
    // A player's action that finds no memory (a huge slot, its pruning, its
    // undo history) never ends the game: it stops there, what it changed
    // stays one action to undo, and the player is told.
    try {
        quit = dispatchEvent(*this, event);
    } catch (const std::bad_alloc&) {
        editor.history.commit(*world);
        notify(kOutOfMemoryNotice, true);
    }
    noteLostChange(noticeBefore);
    return quit;
}

void Application::noteLostChange(const std::string& noticeBefore)
{
    const char* why = editor.history.lostChange;
    if (!why)
        return;
    editor.history.lostChange = nullptr;
    const std::string& said = display.notice.text;
    notify(lostChangeNotice(said != noticeBefore ? said : std::string(), why), true);
}

void Application::edgeScroll(int x, int y, uint32_t now)
{
    if (mode != Idle && view.edgeScroll(x, now))
        pointAt(x, y);
}

void Application::pointAt(int x, int y)
{
    editor.updateHover(*world, view.screenToWorld(x, y));
}

void Application::handleButton(int button, int pressed, int x, int y)
{
    World& w = *world;
    std::string refusal;
    if (button == SDL_BUTTON_LEFT && pressed)
        editor.leftPress(w);
    else if (button == SDL_BUTTON_LEFT)
        refusal = editor.leftRelease(w);
    else if (button == SDL_BUTTON_MIDDLE && pressed)
        editor.middlePress(w);
    else if (button == SDL_BUTTON_MIDDLE)
        refusal = editor.middleRelease(w);
    else if (button == SDL_BUTTON_RIGHT && pressed)
        editor.rightPress(w, view.screenToWorld(x, y));
    if (!refusal.empty())
        notify(refusal, true);
}

void Application::notePassFacts()
{
    PassFacts& p = display.passFacts;
    p = PassFacts();
    p.keysShort = display.keysShort;
    editor.roadway.clear();
    if (mode > Edit)
        return;
    int anchors = 0;
    for (const Node& n : world->nodes)
        anchors += n.kind == DeckAnchor;
    p.anchors = anchors >= 2;
    p.roadwayJoined = roadwaySoFar(*world, editor.roadway) != 0 && !editor.roadway.empty();
    p.roadwayBeams = static_cast<int>(editor.roadway.size());
    p.dragLength = editor.dragLength(*world);
    p.stressHeld = stress.held;
    p.stressShown = stress.showing();
    p.recoveryOffered = editor.recoveryOffered;
    const std::string& train = campaign.trainFile;
    const size_t slash = train.rfind('/');
    p.trainName = slash == std::string::npos ? train : train.substr(slash + 1);
}

void Application::keepUnsavedBridge()
{
    if (structureHash(captureStructure(*world)) == editor.keptHash)
        return;  // a file holds it: the start-up bridge, or the slot saved or loaded last
    std::string reason;
    if (!world->saveBridge(kRecoveryFile, reason))
        writeLine(stderr, "Unable to keep the bridge in ", kRecoveryFile, (": " + reason).c_str());
}

void Application::notify(const std::string& text, bool error)
{
    display.notify(text, SDL_GetTicks(), error);
}

void Application::draw()
{
    drawFrame(*this);
    if (display.on)
        drawHud(*this);
    SDL_GL_SwapBuffers();
}

namespace {

// Stops a running train and returns to the plain simulation.
void stopRunningTrain(Application& app)
{
    app.endRun();  // the state before the stop is what vartok-sim reaches
    app.world->train.stopTrain();
    app.mode = Simulate;
}

// Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z, in the editing modes only.
void undoEdit(Application& app)
{
    if (app.mode > Edit)
        return;
    // The newest change could not be kept: nothing goes back past it.
    if (app.editor.history.atUnrecordedChange()) {
        app.notify(kCannotUndoNotice, true);
        return;
    }
    bool done = false;
    const std::string notice = app.editor.undo(*app.world, done);
    app.notify(notice, !done);
}

void redoEdit(Application& app)
{
    if (app.mode > Edit)
        return;
    bool done = false;
    const std::string notice = app.editor.redo(*app.world, done);
    app.notify(notice, !done);
}

// Ctrl+digit: saves slot index 0 to 3; the slot then holds the bridge.
void saveSlot(Application& app, int slot)
{
    if (app.editor.saveSlot(*app.world, slot)) {
        app.editor.keptHash = structureHash(captureStructure(*app.world));
        app.notify(savedNotice(slot + 1));
    } else {
        app.notify(saveFailedNotice(slot + 1, app.editor.saveFailure), true);
    }
}

// A digit alone: loads slot index 0 to 3 as one undoable action.
void loadSlot(Application& app, int slot)
{
    std::string notice;
    if (!slotFitsLevel(app, slot, notice)) {
        app.notify(notice);
        return;
    }
    const bool loaded = app.editor.loadSlot(*app.world, slot, notice);
    app.notify(notice, !loaded && notice != emptySlotNotice(slot + 1));
    if (!loaded)
        return;
    app.stress.clear();
    app.editor.keptHash = structureHash(captureStructure(*app.world));
    // The loaded joints and beams replace those that the indices, the deck
    // path and a running train referred to: a running train stops, and a
    // running simulation starts again from the loaded bridge's rest state
    // (its joints have no mass and no simulated position yet).
    if (app.mode == TrainRun)
        stopRunningTrain(app);
    if (app.mode == Simulate)
        app.startRun(false);
}

// The train files in the train folder, by name.
std::vector<std::string> trainFiles()
{
    std::vector<std::string> files;
    DIR* dir = opendir(kTrainFolder);
    if (!dir)
        return files;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".trn") == 0)
            files.push_back(std::string(kTrainFolder) + "/" + name);
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

// n in the editor: the train file after the current one, by name (the first
// after the last); one that cannot be used is passed over with a notice.
void nextTrain(Application& app)
{
    const std::vector<std::string> files = trainFiles();
    if (files.empty())
        return;
    size_t at = 0;
    while (at < files.size() && !(app.campaign.trainFile < files[at]))
        ++at;
    for (size_t tried = 0; tried < files.size(); ++tried) {
        const std::string& file = files[(at + tried) % files.size()];
        if (file == app.campaign.trainFile)
            return;  // the only usable one
        std::string refusal;
        if (app.world->train.loadTrain(file.c_str(), &refusal)) {
            app.campaign.trainFile = file;
            app.notify(trainChosenNotice(file.substr(file.rfind('/') + 1)));
            return;
        }
        app.notify("Unable to use train file " + file + (refusal.empty() ? "" : ": " + refusal), true);
    }
}

// b in the editor: the bridge kept when the game last ended, as one
// undoable action; the file is removed once it is back.
void bringBackKeptBridge(Application& app)
{
    World& w = *app.world;
    app.editor.history.begin(w);
    const bool loaded = w.loadBridge(kRecoveryFile);
    app.editor.commit(w, "kept bridge brought back");
    if (!loaded) {
        app.notify(kNoRecoveryNotice, true);
        return;
    }
    app.editor.forgetStaleIndices(w, SIZE_MAX, SIZE_MAX);
    app.stress.clear();
    app.editor.recoveryOffered = false;
    std::remove(kRecoveryFile);
    app.notify(kRecoveredNotice);
}

// The keys of what the player sees and keeps: h the display, k the key
// list, v the stress view, w the next train and b the kept bridge (the last
// two in the editor only; a level sends its own train).
void viewKey(Application& app, int key)
{
    if (key == SDLK_h)
        app.display.on = !app.display.on;
    else if (key == SDLK_k)
        app.display.keysShort = !app.display.keysShort;
    else if (key == SDLK_v && app.stress.held)
        app.stress.shown = !app.stress.shown;
    else if (key == SDLK_w && app.mode <= Edit && !app.display.level.inLevel)
        nextTrain(app);
    else if (key == SDLK_b && app.mode <= Edit && app.editor.recoveryOffered)
        bringBackKeptBridge(app);
}

// The keys s and t in each mode.
void toggleSimulation(Application& app)
{
    if (app.mode <= Edit) {
        app.startRun(false);
    } else if (app.mode == Simulate) {
        app.endRun();
        app.stress.take(*app.world);  // the editor shows what this test found
        app.world->train.smoke.clear();
        app.world->debris.clear();
        app.mode = Edit;
    } else {
        stopRunningTrain(app);
    }
}

void toggleTrain(Application& app)
{
    if (app.mode == TrainRun) {
        stopRunningTrain(app);
        return;
    }
    if (app.mode <= Edit) {
        // Without a roadway the train cannot start: said in the editor, and
        // nothing starts.
        std::vector<int32_t> path;
        if (!(roadwaySoFar(*app.world, path) && !path.empty())) {
            app.notify(kNoRoadwayNotice, true);
            return;
        }
        app.startRun(false);
    }
    app.sendTrain();
}

}  // namespace

int Application::handleKey(int key, unsigned int mod)
{
    if (campaignKey(*this, key))
        return 0;
    switch (key) {
    case SDLK_ESCAPE:
#ifdef __EMSCRIPTEN__
        backToEditor(*this);
        return 0;
#else
        return 1;
#endif
    case SDLK_1:
    case SDLK_2:
    case SDLK_3:
    case SDLK_4:
        if ((mod & kCtrlMask) || (kInPage && (mod & kShiftMask)))
            saveSlot(*this, key - SDLK_1);
        else
            loadSlot(*this, key - SDLK_1);
        break;
    case SDLK_c:
        endRun();  // the run vartok-sim repeats ends before the structure goes
        editor.changeStructure(*world, "clear", [](World& world) { world.clearStructure(); });
        break;
    case SDLK_z:
        if (mod & kCtrlMask) {
            if (mod & kShiftMask)
                redoEdit(*this);
            else
                undoEdit(*this);
        }
        break;
    case SDLK_y:
        if (mod & kCtrlMask)
            redoEdit(*this);
        break;
    case SDLK_s:
        toggleSimulation(*this);
        break;
    case SDLK_t:
        toggleTrain(*this);
        break;
    case SDLK_h:
    case SDLK_k:
    case SDLK_v:
    case SDLK_w:
    case SDLK_b:
        viewKey(*this, key);
        break;
    case SDLK_SPACE:
        if (mode >= Simulate)
            watch.paused = !watch.paused;
        break;
    case SDLK_PERIOD:
        if (mode >= Simulate && watch.paused)
            watch.stepRequested = true;
        break;
    case SDLK_m:
        if (mode >= Simulate)
            watch.slowMotion = !watch.slowMotion;
        break;
    case SDLK_r:
        replayRun();
        break;
    default:
        break;
    }
    return 0;
}
