// The Application: window, view, pointer state, run mode and the main loop.
#pragma once

#include <cstdint>
#include <string>

#include "app/Hud.h"
#include "app/HudDrawing.h"
#include "mechanics/EditHistory.h"
#include "mechanics/Vec2.h"
#include "files/DataFiles.h"
#include "mechanics/World.h"

// Compared by order: up to Edit is the editing family, from Simulate on the
// simulation family.
enum Mode : int {
    Idle = 0,      // no pointer motion seen yet; drawn like Edit
    Edit = 1,
    Simulate = 2,
    TrainRun = 3,
};

// The world rectangle the window shows, in world units.
struct View {
    double left = 0.0;
    double bottom = 0.0;
    double width = 64.0;
    double height = 48.0;
};

// How one pass of the main loop advances the simulation: count steps of dt
// seconds each.
struct StepPlan {
    int count = 0;    // 0: the clock has not advanced, so there is nothing to step yet
    double dt = 0.0;  // seconds per step
};

const uint32_t kMaxStepMs = 5;       // longest simulated step
const int kMaxStepsPerPass = 8;      // a slower pass loses what lies beyond 40 ms

// The steps for a pass that took elapsedMs real milliseconds. 1 to 5 ms: one
// step of that length. More: ceil(elapsed / 5) equal steps that add up to the
// elapsed time, at most 8 of them (40 ms), so a slow pass catches up without
// making the next one slower still. 0 ms: no step (count 0).
StepPlan planSteps(uint32_t elapsedMs);

// Time to watch a simulation: paused, one step at a time, or in slow motion.
struct Watch {
    bool paused = false;
    bool stepRequested = false;  // '.' while paused: one step in the next pass
    bool slowMotion = false;     // a quarter of real time
    uint32_t slowCarryMs = 0;    // real milliseconds not yet turned into simulated ones
};

// Simulated milliseconds for a pass that took realMs: the same in real time,
// a quarter of them in slow motion (the remainder carried to the next pass).
uint32_t watchedMs(Watch& watch, uint32_t realMs);

// What the display remembers of the current simulation beyond the World's
// own record of the run.
struct RunFacts {
    bool failureSeen = false;    // failurePos holds where the first beam broke
    Vec2 failurePos;             // middle of that beam after the pass it broke in
    bool trainSent = false;      // a train was placed in this simulation
    bool trainFinished = false;  // the latest train left the far end
};

struct Application {
    World* world = nullptr;  // not owned
    int windowWidth = 0;
    int windowHeight = 0;
    int scrollMargin = 10;        // pixels at each side edge that scroll the view
    uint32_t lastScrollTicks = 0; // ms clock reading of the last scroll step
    View view;
    int scrollMin = 0;            // smallest view.left that scrolling reaches
    int scrollMax = 0;            // largest view.left that scrolling reaches
    Vec2 cursor;                  // snapped world point under the pointer
    int hoverNode = -1;
    int hoverBeam = -1;
    int dragNode = -1;            // node a left-button drag started from
    int moveNode = -1;            // free joint a middle-button drag is moving
    EditHistory history;          // undo and redo of the structure's changes
    unsigned int textures[2] = {0, 0};  // [0] train image, [1] smoke image
    Mode mode = Idle;
    uint32_t previousTicks = 0;   // clock reading of the previous pass
    StepPlan lastPlan;            // the steps the latest pass made (count 0 in the editing modes)
    std::string saveFailure;      // why the last slot save failed; empty after one that worked
    bool hudOn = true;            // the heads-up display; h toggles it
    HudText hudText;              // its fonts and text textures
    Notice notice;                // the latest short message
    RunFacts runFacts;
    Watch watch;

    // Finishes start-up and runs the main loop until the player quits. Ends
    // the process itself on a start-up failure.
    void run(int width, int height, int fullScreen, const char* bridgeFile, const char* trainFile);

    // Start-up up to the main loop: files, SDL, window, textures, caption,
    // banner, projection; mode Idle.
    void startup(int width, int height, int fullScreen, const char* bridgeFile, const char* trainFile);

    // One pass of the main loop: events, the steps that the elapsed time
    // calls for by mode, draw. 1 on quit (the pass still stepped and drew).
    int pass();

    // Makes the plan's steps by mode: in Simulate each is a step, in TrainRun
    // a step and then stepTrain. Once stepTrain reports the finish the mode is
    // Simulate and the rest of the plan's steps are plain steps. The editing
    // modes step nothing.
    void stepSimulation(const StepPlan& plan);

    // Start-up steps before the window: bridge (with fall-back), scroll
    // limits, train (with fall-back). Ends the process on a missing default.
    void loadStartupFiles(const char* bridgeFile, const char* trainFile);

    // Drains the event queue, then scrolls at the window edges. 1 on quit.
    int handleEvents();

    // One key press; returns 1 for quit. mod is SDL's modifier state.
    int handleKey(int key, unsigned int mod);

    // Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z, in the editing modes only.
    void undoEdit();
    void redoEdit();
    // Ctrl+digit: saves the bridge to slot index 0 to 3 (keys 1 to 4). A
    // failed save keeps the old slot, says so on standard error and leaves
    // the reason in saveFailure; a save that worked is silent.
    bool saveSlot(int slot);
    // A digit alone: loads slot index 0 to 3 as one undoable action; a
    // missing or damaged slot changes nothing.
    void loadSlot(int slot);
    // The keys s and t in each mode.
    void toggleSimulation();
    void toggleTrain();

    // Mouse buttons, only in Edit. x, y are window pixels.
    void handleButton(int button, int pressed, int x, int y);

    // Moves the view one unit when the pointer rests at a side edge (window
    // pixels) and tracks the pointer in the moved view; the pass re-projects.
    void edgeScroll(int x, int y, uint32_t now);

    // View mapping and pointer tracking.
    Vec2 screenToWorld(int x, int y) const;
    static Vec2 snapToGrid(const Vec2& p);
    void updateHover(int x, int y);

    // Keeps hoverNode, hoverBeam, dragNode and moveNode inside the lists after
    // the structure shrank or was replaced by something other than the pointer.
    void forgetStaleIndices(size_t nodesBefore, size_t beamsBefore);

    // Runs change(World&) on the world as one undoable action, then forgets
    // the indices it made stale: every change of the lists goes here.
    template <typename Change>
    void changeStructure(Change change)
    {
        const size_t nodesBefore = world->nodes.size();
        const size_t beamsBefore = world->beams.size();
        history.begin(*world);  // joins a change begun by a button press
        change(*world);
        history.commit(*world);
        forgetStaleIndices(nodesBefore, beamsBefore);
    }

    // OpenGL (app/SceneDrawing.cpp): projection of the current view,
    // textures, and the whole frame.
    void setupProjection(int width, int height);
    void uploadTextures();
    void draw();
    void drawFrame();  // draw without the buffer swap
    void drawHud();    // the heads-up display over the frame

    // Shows a short message in the display that fades after about 2 s.
    void notify(const std::string& text);
    // The facts the display shows, from the World and runFacts.
    HudFacts hudFacts() const;
    // Changes whenever a fact that changes the lines in kind changes: the
    // mode, the time controls, the train, the first failure, the number of
    // joints and beams. Cheap: no walk over the beams.
    uint64_t hudLinesKey() const;
    // Brings runFacts up to date after a pass's steps.
    void noteRunFacts();
    // Forgets the facts of the previous simulation (a new one starts).
    void startRunFacts();
};
