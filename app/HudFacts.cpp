// What the heads-up display knows: the facts of the current simulation,
// gathered after each pass, the notices, and the time controls' arithmetic.
#include "app/Application.h"

#include <SDL.h>

#include "mechanics/RunSummary.h"

namespace {

const uint32_t kSlowMotionDivisor = 4;  // slow motion runs at a quarter of real time

}  // namespace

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

void Application::notify(const std::string& text)
{
    notice.text = text;
    notice.startMs = SDL_GetTicks();
}

void Application::startRunFacts()
{
    runFacts = RunFacts();
    watch = Watch();  // a new simulation starts in real time, not paused
}

void Application::noteRunFacts()
{
    // Where the first beam broke, taken once after the pass it broke in, so
    // that the ring stays there while the pieces fall.
    const World& w = *world;
    const int beam = w.firstFailure.beam;
    if (runFacts.failureSeen || beam < 0 || beam >= static_cast<int>(w.beams.size()))
        return;
    const Beam& b = w.beams[beam];
    const int nodeCount = static_cast<int>(w.nodes.size());
    if (b.a < 0 || b.b < 0 || b.a >= nodeCount || b.b >= nodeCount)
        return;
    runFacts.failureSeen = true;
    runFacts.failurePos = (w.nodes[b.a].pos + w.nodes[b.b].pos) * 0.5;
}

uint64_t Application::hudLinesKey() const
{
    const World& w = *world;
    uint64_t key = static_cast<uint64_t>(mode);
    const uint64_t parts[] = {
        watch.paused, watch.slowMotion, runFacts.trainSent, runFacts.trainFinished,
        static_cast<uint64_t>(w.train.braking != 0), static_cast<uint64_t>(w.firstFailure.beam + 1),
        w.nodes.size(), w.beams.size(),
    };
    for (uint64_t p : parts)
        key = key * 1000003u + p;
    return key;
}

HudFacts Application::hudFacts() const
{
    const World& w = *world;
    const RunSummary run = summariseRun(w);
    HudFacts f;
    f.mode = mode;
    f.beams = run.members;
    f.joints = static_cast<int>(w.nodes.size());
    f.materialUnits = run.length;
    if (mode >= Simulate) {
        f.peakBeam = run.peakBeam;
        f.peakOfLimit = run.peakOfLimit;
        f.brokenBeams = run.broken;
        f.nearestBeam = run.nearestBeam;
        f.nearestOfLimit = run.nearestOfLimit;
        f.simulatedSeconds = w.simulatedTime;
        f.failureBeam = run.firstFailure.beam;
        f.failureSeconds = run.firstFailure.time;
        f.failureStretched = run.firstFailure.mode == Stretched;
    }
    f.trainSent = runFacts.trainSent;
    f.trainBraking = mode == TrainRun && w.train.braking != 0;
    f.trainFinished = runFacts.trainFinished;
    f.paused = watch.paused;
    f.slowMotion = watch.slowMotion;
    return f;
}
