// The pacing's arithmetic.
#include "app/Pacing.h"

namespace {

const uint32_t kSlowMotionDivisor = 4;  // slow motion runs at a quarter of real time

}  // namespace

StepPlan planSteps(uint32_t elapsedMs)
{
    StepPlan plan;
    if (elapsedMs == 0)
        return plan;
    if (elapsedMs <= kMaxStepMs) {
        plan.count = 1;
        plan.dt = elapsedMs / 1000.0;
        return plan;
    }
    const uint32_t capMs = kMaxStepMs * kMaxStepsPerPass;
    if (elapsedMs >= capMs) {
        plan.count = kMaxStepsPerPass;
        plan.dt = kMaxStepSeconds;
        return plan;
    }
    plan.count = static_cast<int>((elapsedMs + kMaxStepMs - 1) / kMaxStepMs);
    plan.dt = elapsedMs / (1000.0 * plan.count);
    return plan;
}

uint32_t watchedMs(Watch& watch, uint32_t realMs)
{
    if (!watch.slowMotion) {
        watch.slowCarryMs = 0;
        return realMs;
    }
    const uint64_t total = static_cast<uint64_t>(realMs) + watch.slowCarryMs;
    watch.slowCarryMs = static_cast<uint32_t>(total % kSlowMotionDivisor);
    return static_cast<uint32_t>(total / kSlowMotionDivisor);
}
