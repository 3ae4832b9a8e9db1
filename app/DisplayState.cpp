// What the heads-up display knows: the facts of the current simulation,
// gathered after each pass, the notices, and the sampling of its lines.
#include "app/DisplayState.h"

#include "mechanics/RunSummary.h"
#include "mechanics/World.h"

void DisplayState::notify(const std::string& text, uint32_t now)
{
    notice.text = text;
    notice.startMs = now;
}

void DisplayState::startRun()
{
    runFacts = RunFacts();
    level.stars = -1;  // a new run has not crossed yet
    ++level.version;
}

void DisplayState::noteRun(const World& w)
{
    // Where the first beam broke, taken once after the pass it broke in, so
    // that the ring stays there while the pieces fall.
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

const HudLines& DisplayState::sample(const World& world, Mode mode, const Watch& watch, uint32_t now)
{
    const uint64_t key = hudLinesKey(world, mode, runFacts, watch, level.version);
    if (!linesMade || key != linesKey || now - linesMadeMs >= kHudSampleMs) {
        lines = hudLines(hudFacts(world, mode, runFacts, watch, level));
        linesMade = true;
        linesMadeMs = now;
        linesKey = key;
    }
    return lines;
}

uint64_t hudLinesKey(const World& w, Mode mode, const RunFacts& runFacts, const Watch& watch,
                     uint64_t levelVersion)
{
    uint64_t key = static_cast<uint64_t>(mode);
    const uint64_t parts[] = {
        watch.paused, watch.slowMotion, runFacts.trainSent, runFacts.trainFinished,
        static_cast<uint64_t>(w.train.braking != 0), static_cast<uint64_t>(w.firstFailure.beam + 1),
        w.nodes.size(), w.beams.size(), levelVersion,
    };
    for (uint64_t p : parts)
        key = key * 1000003u + p;
    return key;
}

HudFacts hudFacts(const World& w, Mode mode, const RunFacts& runFacts, const Watch& watch,
                  const LevelHud& level)
{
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
    f.level = level;
    return f;
}
