// Fixed-step pacing of the simulation and the time controls (pause, one step,
// slow motion). Every step is exactly kStepSeconds long, the step vartok-sim
// makes by default, so the window's run is vartok-sim's run at any frame rate.
// No SDL here: the clock readings come from the caller.
#pragma once

#include <cstdint>

#include "mechanics/Limits.h"

const uint32_t kStepMs = kMaxStepMs;          // real milliseconds per step at full speed
const double kStepSeconds = kMaxStepSeconds;  // simulated seconds per step: vartok-sim's default --dt
const int kMaxStepsPerPass = 8;         // a slower pass drops what lies beyond 40 ms
const uint32_t kSlowMotionDivisor = 4;  // slow motion runs at a quarter of real time

// The time controls of a running simulation and the simulated time it is owed.
struct Watch {
    bool paused = false;
    bool stepRequested = false;  // '.' while paused: one step in the next pass
    bool slowMotion = false;     // a quarter of real time
    // Simulated time owed and not yet stepped, in quarter milliseconds: a real
    // millisecond adds 4 at full speed and 1 in slow motion, so nothing is
    // lost to rounding. Always less than one step after a pass.
    uint64_t owedQuarterMs = 0;
};

// The quarter milliseconds one step takes.
const uint64_t kStepQuarterMs = static_cast<uint64_t>(kStepMs) * kSlowMotionDivisor;

// The number of kStepSeconds steps for a pass that took realMs of real time.
// Adds the time (a quarter of it in slow motion) to what is owed, makes as
// many whole steps as that holds, at most kMaxStepsPerPass, and carries the
// rest; time beyond the cap is dropped, except the part of a step. Paused:
// nothing is owed, and a requested step is the only step.
int stepsForPass(Watch& watch, uint32_t realMs);

// Back to real time, running, nothing owed: a new simulation.
void resetWatch(Watch& watch);
// The start of a replay: running, nothing owed, slow motion kept.
void restartWatch(Watch& watch);
