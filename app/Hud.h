// The heads-up display's contents: what the window tells the player in each
// mode, as plain lines made from the run's facts. No SDL or OpenGL here, so
// the lines are tested without a window; HudDrawing.cpp draws them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/Mode.h"

// How long a notice stays (milliseconds): fully shown, then fading out. An
// error stays longer.
const uint32_t kNoticeShowMs = 1500;
const uint32_t kNoticeFadeMs = 500;
const uint32_t kErrorShowMs = 4000;
const uint32_t kErrorFadeMs = 1000;

// How a line is tinted.
enum HudTone : int {
    HudPlain = 0,  // the usual text
    HudKey = 1,    // key help
    HudGood = 2,
    HudBad = 3,
    HudState = 4,  // paused, slow motion
};

struct HudLine {
    std::string text;
    HudTone tone = HudPlain;
};

// What the display shows of the campaign: the level being played (none in
// the sandbox), the stars of its latest crossing, and the level list.
struct LevelHud {
    bool inLevel = false;
    int number = 0;             // 1 for the first level
    std::string name;
    int64_t budgetKg = 0;
    int64_t twoStarsKg = 0;
    int64_t threeStarsKg = 0;
    int stars = -1;             // of the latest crossing in this level; -1 before one
    bool crossed = false;       // that crossing left no beam broken
    bool listOpen = false;      // the level list is shown
    std::vector<HudLine> list;  // its lines, made by the campaign
    uint64_t version = 0;       // changes with any of the above
};

// The run's facts the display shows. Counts and indices are those of the
// World; -1 means none.
struct HudFacts {
    Mode mode = Idle;

    // The bridge.
    int beams = 0;
    int joints = 0;
    double materialUnits = 0.0;  // total beam length, world units

    // The simulation.
    double simulatedSeconds = 0.0;
    int nearestBeam = -1;          // the unbroken beam nearest to breaking now
    double nearestOfLimit = 0.0;   // its strain over its own limit, 0 to 1
    int brokenBeams = 0;
    int failureBeam = -1;          // the first beam that broke, -1 while none did
    double failureSeconds = 0.0;   // simulated time of that step
    bool failureStretched = true;  // stretched past its limit, else compressed

    // The train.
    bool trainSent = false;      // a train ran (or runs) in this simulation
    bool trainBraking = false;
    bool trainFinished = false;  // the latest train left the far end
    int peakBeam = -1;           // the beam that came nearest to breaking in the run
    double peakOfLimit = 0.0;    // its peak strain over its limit

    // Time to watch.
    bool paused = false;
    bool slowMotion = false;

    // The editor.
    bool anchors = false;         // the bridge has two deck anchors to join
    bool roadwayJoined = false;   // a level roadway joins them
    int roadwayBeams = 0;         // beams of the roadway found from the left anchor
    double dragLength = -1.0;     // of the drag in progress, world units; -1 without one
    bool stressHeld = false;      // the last test's peaks are held
    bool stressShown = false;     // and drawn
    bool keysShort = false;       // the key list shrunk to one line
    bool recoveryOffered = false; // a bridge kept when the game last ended can be brought back
    std::string trainName;        // the train file a test sends

    // After a failure and a crossing.
    bool trainAtRest = false;     // a wrecked train has come to rest
    bool trainPastDeck = false;   // the whole train has left the far deck anchor behind

    // Repeating the run.
    uint32_t seed = 0;          // of the random effects in this run
    bool replay = false;        // the run repeats the one before (r)
    std::string repeatCommand;  // the vartok-sim command that repeats it; empty when none

    // The campaign.
    LevelHud level;
};

// The facts of the editor and the run that the Application gathers each
// pass for the display, beyond the World's.
struct PassFacts {
    bool anchors = false;
    bool roadwayJoined = false;
    int roadwayBeams = 0;
    double dragLength = -1.0;
    bool stressHeld = false;
    bool stressShown = false;
    bool keysShort = false;
    bool recoveryOffered = false;
    std::string trainName;
};

// What to show, by place in the window.
struct HudLines {
    std::vector<HudLine> status;   // top left
    std::vector<HudLine> keys;     // top right
    std::vector<HudLine> verdict;  // centred panel; the first line is its title
    bool anchorLabels = false;     // label the deck anchors in the world
    bool failureRing = false;      // ring where the first beam broke
};

// The lines for these facts: a pure function of them.
HudLines hudLines(const HudFacts& facts);

// The label written beside each deck anchor.
extern const char* const kAnchorLabel;

// A short message that fades away, started at a clock reading (ms). Any part
// of the game adds one with Application::notify.
struct Notice {
    std::string text;
    uint32_t startMs = 0;
    bool error = false;  // tinted as bad news and shown longer
};

// Opacity of a notice shown for ageMs: 1 for kNoticeShowMs, then falling
// linearly to 0 over kNoticeFadeMs; 0 from then on. An error the same with
// kErrorShowMs and kErrorFadeMs.
float noticeAlpha(uint32_t ageMs, bool error = false);

// The texts of the slot notices. slot is 1 to 4.
std::string savedNotice(int slot);
std::string saveFailedNotice(int slot, const std::string& reason);
std::string loadedNotice(int slot);
std::string emptySlotNotice(int slot);
std::string damagedSlotNotice(int slot);
// A change that the undo history could not keep ("too large to keep", "out of
// memory"): what the change said, if anything, and that it cannot be undone.
std::string lostChangeNotice(const std::string& said, const char* why);
extern const char* const kCannotUndoNotice;   // Ctrl+Z at such a change
extern const char* const kOutOfMemoryNotice;  // an action that found no memory

// A slot the system would not let the game open, with the system's reason.
std::string unreadableSlotNotice(int slot, const std::string& reason);

// "83.4": tonnes with one decimal, as the display writes material.
std::string tonnesText(double kg);

// The notice when t finds no roadway from one deck anchor to the other.
extern const char* const kNoRoadwayNotice;
// The notices of the bridge kept when the game ended.
extern const char* const kRecoveredNotice;
extern const char* const kNoRecoveryNotice;
// The notice when n chose another train.
std::string trainChosenNotice(const std::string& name);

// The editor's refusals and what undo and redo found.
std::string tooLongNotice(double length);  // a drag longer than the beam limit
extern const char* const kMoveOntoJointNotice;
extern const char* const kMoveTooLongNotice;
extern const char* const kNothingToUndoNotice;
extern const char* const kNothingToRedoNotice;
// What s pruned: count beams that were not connected to a support or anchor.
std::string prunedNotice(int count);
