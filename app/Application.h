// The Application: start-up, the main loop, the mode machine and the dispatch
// of input to the records that do the work: the view (app/View.h), the editor
// (app/Editor.h), the pacing and time controls (app/Pacing.h), the display's
// state (app/DisplayState.h) and its text atlas (app/TextAtlas.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/CampaignPlay.h"
#include "app/DisplayState.h"
#include "app/Editor.h"
#include "app/Mode.h"
#include "app/Pacing.h"
#include "app/SceneDrawing.h"
#include "app/StressView.h"
#include "app/TestedRun.h"
#include "app/TextAtlas.h"
#include "app/View.h"
#include "mechanics/World.h"

union SDL_Event;

struct Application {
    World* world = nullptr;  // not owned
    View view;
    Editor editor;
    Mode mode = Idle;
    uint32_t previousTicks = 0;   // clock reading of the previous pass
    int lastSteps = 0;            // the kStepSeconds steps the latest pass made (0 in the editing modes)
    Watch watch;                  // pacing and time controls (app/Pacing.h)
    TestedRun testedRun;          // the run as vartok-sim and r repeat it (app/TestedRun.h)
    DisplayState display;
    TextAtlas text;               // the display's fonts and text texture
    SceneTextures textures;
    CampaignPlay campaign;        // the level list, the level played, the progress
    StressView stress;            // the last test's peaks, shown in the editor

    // Gathers the editor's facts for the display and the drawing: the
    // roadway so far, the drag, the stress view, the train.
    void notePassFacts();

    // On quit: keeps the bridge in kRecoveryFile when it has changes that
    // no slot holds.
    void keepUnsavedBridge();

    // Finishes start-up and runs the main loop until the player quits. Ends
    // the process itself on a start-up failure.
    void run(int width, int height, int fullScreen, const char* bridgeFile, const char* trainFile);

    // Start-up up to the main loop: files, SDL, window, textures, caption,
    // banner, projection; mode Idle.
    void startup(int width, int height, int fullScreen, const char* bridgeFile, const char* trainFile);

    // One pass of the main loop: events, the 5 ms steps that the elapsed time
    // calls for (app/Pacing.h), draw. 1 on quit (the pass still stepped and drew).
    int pass();

    // Makes count steps of kStepSeconds by mode: in Simulate each is a step,
    // in TrainRun a step and then stepTrain. Once stepTrain reports the finish
    // the run's end state is written, the mode is Simulate and the rest are
    // plain steps. The editing modes step nothing.
    void stepSimulation(int count);

    // The run (app/TestedRun.cpp). startRun starts a simulation from the
    // edited structure, as s does: it keeps the structure as tested, picks a
    // seed and seeds rand(), prunes and resets; with replay, from the tested
    // structure with the same seed, sending the train when the first run did.
    void startRun(bool replay);
    // r in the simulation modes: the same run again from its start.
    void replayRun();
    // The run vartok-sim repeats has ended: writes its end state (once).
    void endRun();
    // startTrain on the running simulation: TrainRun, or a notice when there
    // is no roadway.
    void sendTrain();

    // Start-up steps before the window: bridge (with fall-back), scroll
    // limits, train (with fall-back). Ends the process on a missing default.
    void loadStartupFiles(const char* bridgeFile, const char* trainFile);

    // Drains the event queue, then scrolls at the window edges. 1 on quit.
    int handleEvents();
    // One event of handleEvents; 1 when it asks to quit.
    int handleEvent(const SDL_Event& event);
    // After an event: tells the player when the change it made cannot be
    // undone (noticeBefore: the notice before the event, which it may have replaced).
    void noteLostChange(const std::string& noticeBefore);

    // One key press; returns 1 for quit. mod is SDL's modifier state.
    int handleKey(int key, unsigned int mod);

    // Mouse buttons, only in Edit. x, y are window pixels.
    void handleButton(int button, int pressed, int x, int y);

    // The pointer at window pixel (x, y): the editor's cursor and hover.
    void pointAt(int x, int y);

    // The pointer resting at a side edge (window pixels) moves the view one
    // unit, once the pointer has moved at all, and the pointer is tracked in
    // the moved view; the pass re-projects.
    void edgeScroll(int x, int y, uint32_t now);

    // Shows a short message in the display that fades after about 2 s; an
    // error is tinted as bad news and stays longer.
    void notify(const std::string& text, bool error = false);

    // Draws the frame and the display over it, and swaps the buffers.
    void draw();
};
