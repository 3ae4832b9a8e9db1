// What the heads-up display knows: the facts of the current simulation,
// gathered after each pass, the notices, and the sampling of its lines.
#include "app/DisplayState.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mechanics/Limits.h"
#include "mechanics/RunSummary.h"
#include "mechanics/WorkerPool.h"
#include "mechanics/World.h"

void DisplayState::notify(const std::string& text, uint32_t now, bool error)
{
    notice.text = text;
    notice.startMs = now;
    notice.error = error;
}

void DisplayState::startRun()
{
    runFacts = RunFacts();
    ++runNumber;
    level.stars = -1;  // a new run has not crossed yet
    ++level.version;
}

namespace {

const double kRestSpeed = 0.05;  // world units a second: a wreck slower than this has come to rest

// The train facts of a pass: at rest once wrecked, and past the far deck anchor.
void noteTrain(const World& w, RunFacts& facts)
{
    const Train& t = w.train;
    if (!facts.trainSent || t.nodes.empty())
        return;
    bool still = t.wrecked != 0;
    bool past = w.deckEnd >= 0 && w.deckEnd < static_cast<int>(w.nodes.size());
    const double farX = past ? w.nodes[w.deckEnd].restPos.x : 0.0;
    for (const Node& n : t.nodes) {
        still = still && length(n.vel) < kRestSpeed;
        past = past && n.pos.x > farX;
    }
    facts.trainAtRest = still;
    facts.trainPastDeck = facts.trainPastDeck || past;
}

int findRoot(std::vector<int>& parent, int i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}


// Per joint: 1 when it is joined through unbroken beams to a support or
// anchor (its group holds one).
void findGrounded(const World& w, std::vector<char>& groundedJoint)
{
    const int n = static_cast<int>(w.nodes.size());
    std::vector<int> parent(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        parent[i] = i;
    auto valid = [n](const Beam& b) { return b.a >= 0 && b.b >= 0 && b.a < n && b.b < n && b.a != b.b; };
    for (const Beam& b : w.beams) {
        if (!b.broken && valid(b))
            parent[findRoot(parent, b.a)] = findRoot(parent, b.b);
    }
    std::vector<char> grounded(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        if (w.nodes[i].kind > Free)
            grounded[findRoot(parent, i)] = 1;
    }
    groundedJoint.assign(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i)
        groundedJoint[i] = grounded[findRoot(parent, i)];
}

// The walk of nearestStanding over the beams, with each joint's group known.
void nearestOf(const World& w, const std::vector<char>& groundedJoint, int& beam, double& ofLimit)
{
    const int n = static_cast<int>(w.nodes.size());
    beam = -1;
    ofLimit = 0.0;
    for (size_t j = 0; j < w.beams.size(); ++j) {
        const Beam& b = w.beams[j];
        if (b.broken || !(b.a >= 0 && b.b >= 0 && b.a < n && b.b < n && b.a != b.b) || !(b.restLength > 0.0) ||
            !groundedJoint[b.a])
            continue;
        const double r = strainOfLimit(b.length / b.restLength - 1.0);
        if (std::isfinite(r) && (beam < 0 || r > ofLimit)) {
            beam = static_cast<int>(j);
            ofLimit = r;
        }
    }
}

// A big structure's beams are sampled in slices on the step's threads; each
// slice keeps its own counts and bests, and the slices are combined in beam
// order, so the facts are those of one walk.
const std::size_t kSampleSliceBeams = 32768;

// What one slice of the beams gives.
struct SampleSlice {
    uint64_t hash = 0;
    int broken = 0;
    int peakBeam = -1;
    double peakOfLimit = 0.0;
    int nearest = -1;
    double nearestOfLimit = 0.0;

    // The slice after this one, combined as a later beam is in one walk: its
    // best wins only when greater. The ends' hash becomes one of the slices'.
    void add(const SampleSlice& later)
    {
        hash = (hash ^ later.hash) * 0x100000001b3ull;
        broken += later.broken;
        if (later.peakBeam >= 0 && later.peakOfLimit > peakOfLimit) {
            peakOfLimit = later.peakOfLimit;
            peakBeam = later.peakBeam;
        }
        if (later.nearest >= 0 && (nearest < 0 || later.nearestOfLimit > nearestOfLimit)) {
            nearest = later.nearest;
            nearestOfLimit = later.nearestOfLimit;
        }
    }
};

struct SampleWalk {
    const World* w;
    const StandingCache* cache;
    bool known;
    std::vector<SampleSlice>* slices;
};

// The slices' results, kept from sample to sample for their capacity.
std::vector<SampleSlice> gSampleSlices;

void sampleSlice(void* context, int slice)
{
    const SampleWalk& walk = *static_cast<const SampleWalk*>(context);
    const World& w = *walk.w;
    const StandingCache& cache = *walk.cache;
    const bool known = walk.known;
    const int n = static_cast<int>(w.nodes.size());
    const std::size_t begin = static_cast<std::size_t>(slice) * kSampleSliceBeams;
    const std::size_t end = std::min(w.beams.size(), begin + kSampleSliceBeams);
    SampleSlice r;
    for (std::size_t j = begin; j < end; ++j) {
        const Beam& b = w.beams[j];
        r.hash = (r.hash ^ (static_cast<uint64_t>(static_cast<uint32_t>(b.a)) << 32 | static_cast<uint32_t>(b.b))) *
                 0x100000001b3ull;
        if (isSelfBeam(b))
            continue;
        const BeamPeak peak = beamPeak(w, static_cast<int>(j));
        if (std::isfinite(peak.ofLimit) && peak.ofLimit > r.peakOfLimit) {
            r.peakOfLimit = peak.ofLimit;
            r.peakBeam = static_cast<int>(j);
        }
        if (b.broken) {
            ++r.broken;
            continue;
        }
        if (!known || !(b.a >= 0 && b.b >= 0 && b.a < n && b.b < n) || !(b.restLength > 0.0) ||
            !cache.grounded[b.a])
            continue;
        const double q = strainOfLimit(b.length / b.restLength - 1.0);
        if (std::isfinite(q) && (r.nearest < 0 || q > r.nearestOfLimit)) {
            r.nearest = static_cast<int>(j);
            r.nearestOfLimit = q;
        }
    }
    (*walk.slices)[static_cast<std::size_t>(slice)] = r;
}

// The run's facts of the display as summariseRun and nearestStanding give
// them, in one walk over the beams while cache holds for the structure.
void sampleRun(const World& w, StandingCache& cache, uint64_t run, HudFacts& f)
{
    const int n = static_cast<int>(w.nodes.size());
    const bool known = cache.made && cache.world == &w && cache.run == run && cache.nodes == w.nodes.size() &&
                       cache.beams == w.beams.size() && cache.grounded.size() == w.nodes.size();
    const std::size_t slices = (w.beams.size() + kSampleSliceBeams - 1) / kSampleSliceBeams;
    gSampleSlices.resize(slices);
    SampleWalk walk = {&w, &cache, known, &gSampleSlices};
    runParts(w.stepThreadCount(), static_cast<int>(slices), sampleSlice, &walk);
    // The slices in beam order.
    SampleSlice all;
    for (const SampleSlice& r : gSampleSlices)
        all.add(r);
    const uint64_t hash = all.hash;
    const int broken = all.broken;
    int nearest = all.nearest;
    double nearestOfLimit = all.nearestOfLimit;
    if (!known || hash != cache.endsHash) {
        cache.members = 0;
        cache.length = 0.0;
        for (const Beam& b : w.beams) {
            if (isSelfBeam(b))
                continue;
            ++cache.members;
            if (b.a >= 0 && b.b >= 0 && b.a < n && b.b < n)
                cache.length += length(w.nodes[b.b].restPos - w.nodes[b.a].restPos);
        }
    }
    if (!known || hash != cache.endsHash || broken != cache.broken) {
        findGrounded(w, cache.grounded);
        nearestOf(w, cache.grounded, nearest, nearestOfLimit);
        cache.made = true;
        cache.world = &w;
        cache.run = run;
        cache.nodes = w.nodes.size();
        cache.beams = w.beams.size();
        cache.endsHash = hash;
        cache.broken = broken;
    }
    f.beams = cache.members;
    f.materialUnits = cache.length;
    f.peakBeam = all.peakBeam;
    f.peakOfLimit = all.peakOfLimit;
    f.brokenBeams = broken;
    f.nearestBeam = nearest;
    f.nearestOfLimit = nearestOfLimit;
}

}  // namespace

void nearestStanding(const World& w, int& beam, double& ofLimit)
{
    std::vector<char> grounded;
    findGrounded(w, grounded);
    nearestOf(w, grounded, beam, ofLimit);
}

void DisplayState::noteRun(const World& w)
{
    noteTrain(w, runFacts);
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
        HudFacts facts = hudFacts(world, mode, runFacts, watch, level, standing, runNumber);
        const PassFacts& p = passFacts;
        facts.anchors = p.anchors;
        facts.roadwayJoined = p.roadwayJoined;
        facts.roadwayBeams = p.roadwayBeams;
        facts.dragLength = p.dragLength;
        facts.stressHeld = p.stressHeld;
        facts.stressShown = p.stressShown;
        facts.keysShort = p.keysShort;
        facts.recoveryOffered = p.recoveryOffered;
        facts.trainName = p.trainName;
        lines = hudLines(facts);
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
        runFacts.seed, runFacts.replay, runFacts.repeatCommand.size(),
        static_cast<uint64_t>(w.train.braking != 0), static_cast<uint64_t>(w.firstFailure.beam + 1),
        w.nodes.size(), w.beams.size(), levelVersion, runFacts.trainAtRest, runFacts.trainPastDeck,
    };
    for (uint64_t p : parts)
        key = key * 1000003u + p;
    return key;
}

namespace {

// The facts of hudFacts beyond the bridge and the run's record.
void addRunAndControls(HudFacts& f, const World& w, Mode mode, const RunFacts& runFacts, const Watch& watch,
                       const LevelHud& level)
{
    f.trainSent = runFacts.trainSent;
    f.trainBraking = mode == TrainRun && w.train.braking != 0;
    f.trainFinished = runFacts.trainFinished;
    f.trainAtRest = runFacts.trainAtRest;
    f.trainPastDeck = runFacts.trainPastDeck;
    f.paused = watch.paused;
    f.slowMotion = watch.slowMotion;
    f.level = level;
    f.seed = runFacts.seed;
    f.replay = runFacts.replay;
    f.repeatCommand = runFacts.repeatCommand;
}

}  // namespace

HudFacts hudFacts(const World& w, Mode mode, const RunFacts& runFacts, const Watch& watch,
                  const LevelHud& level, StandingCache& cache, uint64_t run)
{
    if (mode < Simulate)
        return hudFacts(w, mode, runFacts, watch, level);
    HudFacts f;
    f.mode = mode;
    f.joints = static_cast<int>(w.nodes.size());
    sampleRun(w, cache, run, f);
    f.simulatedSeconds = w.simulatedTime;
    f.failureBeam = w.firstFailure.beam;
    f.failureSeconds = w.firstFailure.time;
    f.failureStretched = w.firstFailure.mode == Stretched;
    addRunAndControls(f, w, mode, runFacts, watch, level);
    return f;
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
        nearestStanding(w, f.nearestBeam, f.nearestOfLimit);
        f.simulatedSeconds = w.simulatedTime;
        f.failureBeam = run.firstFailure.beam;
        f.failureSeconds = run.firstFailure.time;
        f.failureStretched = run.firstFailure.mode == Stretched;
    }
    addRunAndControls(f, w, mode, runFacts, watch, level);
    return f;
}
