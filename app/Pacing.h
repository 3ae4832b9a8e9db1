// The pacing of the simulation and the time controls: how many steps of what
// length a pass of the main loop makes, pause, one step and slow motion.
#pragma once

#include <cstdint>

#include "mechanics/Limits.h"

// How one pass of the main loop advances the simulation: count steps of dt
// seconds each.
struct StepPlan {
    int count = 0;    // 0: the clock has not advanced, so there is nothing to step yet
    double dt = 0.0;  // seconds per step
};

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
