// Fixed-step pacing: simulated time owed in whole quarter milliseconds, paid
// in 5 ms steps.
#include "app/Pacing.h"

int stepsForPass(Watch& watch, uint32_t realMs)
{
    if (watch.paused) {
        const int steps = watch.stepRequested ? 1 : 0;
        watch.stepRequested = false;
        return steps;
    }
    watch.stepRequested = false;
    const uint64_t perMs = watch.slowMotion ? 1 : kSlowMotionDivisor;
    watch.owedQuarterMs += static_cast<uint64_t>(realMs) * perMs;
    const uint64_t steps = watch.owedQuarterMs / kStepQuarterMs;
    if (steps > static_cast<uint64_t>(kMaxStepsPerPass)) {
        // A pass too slow to catch up: the whole steps beyond the cap are lost,
        // so that the next pass is not slower still.
        watch.owedQuarterMs %= kStepQuarterMs;
        return kMaxStepsPerPass;
    }
    watch.owedQuarterMs -= steps * kStepQuarterMs;
    return static_cast<int>(steps);
}

void resetWatch(Watch& watch)
{
    watch = Watch();
}

void restartWatch(Watch& watch)
{
    const bool slowMotion = watch.slowMotion;
    watch = Watch();
    watch.slowMotion = slowMotion;
}
