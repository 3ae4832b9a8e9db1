// What the heads-up display keeps from pass to pass: whether it is on, the
// latest notice, the facts of the current simulation beyond the World's own
// record of the run, and the lines it shows, sampled. No SDL or OpenGL here:
// the clock readings come from the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/Hud.h"
#include "app/Mode.h"
#include "app/Pacing.h"
#include "mechanics/Vec2.h"

struct World;

// What the display remembers of the current simulation beyond the World's
// own record of the run.
struct RunFacts {
    bool failureSeen = false;    // failurePos holds where the first beam broke
    Vec2 failurePos;             // middle of that beam after the pass it broke in
    bool trainSent = false;      // a train was placed in this simulation
    bool trainFinished = false;  // the latest train left the far end
    bool trainAtRest = false;    // the wrecked train has come to rest
    bool trainPastDeck = false;  // every train node has left the far deck anchor behind
    uint32_t seed = 0;           // of the run's random effects
    bool replay = false;         // the run repeats the one before (r)
    std::string repeatCommand;   // the vartok-sim command that repeats the run; empty when none
};

// The lines are made afresh when what they say changes in kind (mode, pause,
// verdict, a failure...) and otherwise at most every kHudSampleMs: figures
// that change every pass would be unreadable, and each change costs a text
// rendering.
const uint32_t kHudSampleMs = 100;

// What the display keeps from one sampling of a run's facts to the next:
// the bridge's members and length at rest, and which joints are joined
// through unbroken beams to a support or anchor. Within a run (runNumber)
// the structure stays and beams only break, so both hold while the beams'
// ends and the count of broken beams are those they were made for.
struct StandingCache {
    bool made = false;
    const World* world = nullptr;
    uint64_t run = 0;
    std::size_t nodes = 0;
    std::size_t beams = 0;
    uint64_t endsHash = 0;
    int broken = 0;
    int members = 0;
    double length = 0.0;
    std::vector<char> grounded;  // per joint
};

struct DisplayState {
    bool on = true;               // h toggles it
    bool keysShort = false;       // the key list shrunk to one line; k toggles it
    Notice notice;                // the latest short message
    RunFacts runFacts;
    LevelHud level;               // the campaign's part, kept by the campaign
    PassFacts passFacts;          // the editor's facts, gathered each pass

    HudLines lines;               // the lines shown
    bool linesMade = false;
    uint32_t linesMadeMs = 0;
    uint64_t linesKey = 0;
    uint64_t runNumber = 0;       // counts startRun
    StandingCache standing;

    // Shows a short message, from clock reading now, that fades after about
    // 2 s; an error is tinted as bad news and stays about 5 s.
    void notify(const std::string& text, uint32_t now, bool error = false);
    // Forgets the facts of the previous simulation (a new one starts).
    void startRun();
    // Brings runFacts up to date after a pass's steps.
    void noteRun(const World& world);
    // The lines to show at clock reading now, made afresh when due.
    const HudLines& sample(const World& world, Mode mode, const Watch& watch, uint32_t now);
};

// The facts the display shows, from the World, the mode, the run's facts and
// the time controls.
HudFacts hudFacts(const World& world, Mode mode, const RunFacts& runFacts, const Watch& watch,
                  const LevelHud& level = LevelHud());
// The same; in a simulation, the run's facts in one walk over the beams with
// what cache keeps of run number run (the same facts as without it).
HudFacts hudFacts(const World& world, Mode mode, const RunFacts& runFacts, const Watch& watch,
                  const LevelHud& level, StandingCache& cache, uint64_t run);

// The unbroken beam nearest to breaking among those still joined through
// unbroken beams to a support or anchor: beam -1 when none stands.
void nearestStanding(const World& world, int& beam, double& ofLimit);

// Changes whenever a fact that changes the lines in kind changes: the mode,
// the time controls, the train, the first failure, the number of joints and
// beams. Cheap: no walk over the beams.
uint64_t hudLinesKey(const World& world, Mode mode, const RunFacts& runFacts, const Watch& watch,
                     uint64_t levelVersion = 0);
