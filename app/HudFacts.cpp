// What the heads-up display knows: the facts of the current simulation,
// gathered after each pass, the notices, and the time controls' arithmetic.
#include "app/Application.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "mechanics/Limits.h"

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
    HudFacts f;
    f.mode = mode;
    f.beams = static_cast<int>(w.beams.size());
    f.joints = static_cast<int>(w.nodes.size());
    const int nodeCount = f.joints;
    for (const Beam& b : w.beams) {
        if (b.a < 0 || b.b < 0 || b.a >= nodeCount || b.b >= nodeCount)
            continue;
        f.materialUnits += length(w.nodes[b.a].restPos - w.nodes[b.b].restPos);
    }
    if (mode >= Simulate) {
        const bool peaks = w.peakTension.size() == w.beams.size() &&
                           w.peakCompression.size() == w.beams.size();
        for (size_t j = 0; j < w.beams.size(); ++j) {
            const Beam& b = w.beams[j];
            if (b.a == b.b)
                continue;  // a beam from a joint to itself carries nothing and is no failure
            if (peaks) {
                const double peak =
                    std::max(strainOfLimit(w.peakTension[j]), strainOfLimit(w.peakCompression[j]));
                if (std::isfinite(peak) && peak > f.peakOfLimit) {
                    f.peakOfLimit = peak;
                    f.peakBeam = static_cast<int>(j);
                }
            }
            if (b.broken) {
                ++f.brokenBeams;  // counted as vartok-sim counts them
                continue;
            }
            if (!(b.restLength > 0.0))
                continue;  // no strain to compare
            const double r = strainOfLimit(b.length / b.restLength - 1.0);
            if (std::isfinite(r) && (f.nearestBeam < 0 || r > f.nearestOfLimit)) {
                f.nearestBeam = static_cast<int>(j);
                f.nearestOfLimit = r;
            }
        }
        f.simulatedSeconds = w.simulatedTime;
        f.failureBeam = w.firstFailure.beam;
        f.failureSeconds = w.firstFailure.time;
        f.failureStretched = w.firstFailure.mode == Stretched;
    }
    f.trainSent = runFacts.trainSent;
    f.trainBraking = mode == TrainRun && w.train.braking != 0;
    f.trainFinished = runFacts.trainFinished;
    f.paused = watch.paused;
    f.slowMotion = watch.slowMotion;
    return f;
}
