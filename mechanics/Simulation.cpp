// The structure as a mass-spring system: every beam a linear spring carrying
// its own weight, gravity and the train's wheel loads on the joints, linear and
// quadratic damping, and beams that fail when overstretched or overcompressed.
//
// The step, on one thread: each joint starts with its weight; the beams, in
// index order, each add their spring force to their first joint and take it
// from their second (a beam past its limit breaks there and then, throwing its
// debris); then the free joints move (semi-implicit Euler), then the debris.
// Two neighbouring beams go through the spring together, one per SSE2 lane
// (on the Pratt truss and on lattices whose beams join joints far apart in
// index alike, faster than beam by beam).
//
// The step on several threads (big structures, World::stepThreads) gives the
// same bits, for any number of threads:
// - In parallel over ranges of beams: each beam's length, strain, peaks and
//   spring force, stored per beam (the same operations as on one thread).
//   Nothing else is written, only the joints' positions are read. A beam past
//   its limit is noted (with its strain and its ends' positions) but not yet
//   broken.
// - In parallel over ranges of joints: each joint's force, its weight plus its
//   beams' forces in beam order (a list made once per structure: per joint its
//   beams in index order, a beam from a joint to itself twice, first end
//   first), so every sum is made in the order one thread makes it; then the
//   joint moves. A joint is written by one thread only.
// - On one thread, in beam order: the noted beams break and throw their debris
//   from the positions noted, so the rand() draws come in the same order; then
//   the debris moves.
// A beam that broke in an earlier step contributes nothing, as on one thread;
// one that breaks in this step still pulls on its joints in it. The largest
// and smallest strains are combined over the ranges, which needs no order
// (there is no -0 among them). The ranges depend only on the sizes, not on
// which thread takes which: the threads, a pool kept for the process
// (WorkerPool.cpp), take the ranges (a few per thread) as they get to them,
// and between the phases all of them have returned. A sum of the beams' joint
// indices, made in the first phase, tells when the structure changed since
// the lists were made; they are then made anew before the second.
#include "mechanics/World.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "mechanics/WorkerPool.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__GNUC__)
#define VARTOK_COLD __attribute__((noinline, cold))
#define VARTOK_INLINE inline __attribute__((always_inline))
#define VARTOK_RARELY(condition) __builtin_expect(static_cast<bool>(condition), 0)
#else
#define VARTOK_COLD
#define VARTOK_INLINE inline
#define VARTOK_RARELY(condition) (condition)
#endif

#include "mechanics/Limits.h"

namespace {

const double kLengthFloor = 0.01;              // world units, when a beam's ends coincide
const double kStructureStiffness = 10000000.0; // N per world unit of elongation
const double kLinearDamping = 4000.0;          // N per (world unit per second)
const double kQuadraticDamping = 3000.0;       // N per (world unit per second)^2, per component

}  // namespace

void World::startSimulation()
{
    // Floating pieces would only fall away; remove them before anything moves.
    prune(1);

    for (Node& node : nodes) {
        node.vel = Vec2(0.0, 0.0);
        node.pos = node.restPos;
        node.mass = 0.0;
    }
    for (Beam& beam : beams) {
        beam.broken = 0;
        const double len = length(nodes[beam.b].restPos - nodes[beam.a].restPos);
        beam.restLength = len;
        beam.length = len;
        const double halfMass = len * 0.5 * kBeamMassPerLength;
        nodes[beam.a].mass += halfMass;
        nodes[beam.b].mass += halfMass;
    }

    // A new run: nothing broken yet, every beam at rest (strain 0).
    stepsMade = 0;
    simulatedTime = 0.0;
    simulatedTimeCarry = 0.0;
    firstFailure = BeamFailure();
    peakTension.assign(beams.size(), 0.0);
    peakCompression.assign(beams.size(), 0.0);
    stepMaxStrain = -std::numeric_limits<double>::infinity();
    stepMinStrain = std::numeric_limits<double>::infinity();
    stepNaNStrain = 0;
}

int World::startSimulationAndFindDeck()
{
    startSimulation();
    return findDeckPath();
}

namespace {

// The force a step starts a joint with: its weight, plus the train's load.
void setWeight(Node& node)
{
    node.force = Vec2(0.0, -kGravity * node.mass);
    if (node.load != 0.0)
        node.force.y = node.force.y - node.load;
}

}  // namespace

void World::applyGravity(std::vector<Node>& nodeList)
{
    for (Node& node : nodeList)
        setWeight(node);
}

namespace {

// Where the World's own step keeps its record of the run: the peaks, indexed
// like the beams, and the first failure of the step being made.
struct RunRecord {
    const Beam* beams;  // start of the beam array, to turn a beam into its index
    double* peakTension;
    double* peakCompression;
    BeamFailure* firstFailure;
    int64_t pass;       // the step being made, counted from 1
    double time;        // simulated seconds up to and including it
};

// The strains of the beams that stay unbroken in a step: the largest and the
// smallest so far (a NaN strain compares false and changes neither), and
// whether one was NaN.
struct StrainRange {
    double max = -std::numeric_limits<double>::infinity();
    double min = std::numeric_limits<double>::infinity();
    bool nan = false;

    void add(double strain)
    {
        max = strain > max ? strain : max;
        min = strain < min ? strain : min;
        nan = nan || strain != strain;
    }

    // Another range's strains as well.
    void merge(double otherMax, double otherMin, bool otherNaN)
    {
        max = otherMax > max ? otherMax : max;
        min = otherMin < min ? otherMin : min;
        nan = nan || otherNaN;
    }
};

bool isFailureStrain(double strain)
{
    return strain > kFailureStrainTension || strain < kFailureStrainCompression;
}

// The record's part of a failure: the first failure of the run, or for a beam
// from a joint to itself (which has no length to strain: its infinite strain
// is no failure and no peak) its peaks back at 0.
VARTOK_COLD void recordFailure(const Beam& beam, std::size_t j, double strain, RunRecord& record)
{
    if (beam.a == beam.b) {
        record.peakTension[j] = 0.0;
        record.peakCompression[j] = 0.0;
        return;
    }
    BeamFailure& first = *record.firstFailure;
    if (first.beam >= 0)
        return;
    first.beam = static_cast<int32_t>(j);
    first.a = beam.a;
    first.b = beam.b;
    first.pass = record.pass;
    first.time = record.time;
    first.strain = strain;
    first.mode = strain > kFailureStrainTension ? Stretched : Compressed;
}

// A beam past its strain limit fails and throws its debris; with a record, the
// first failure of the run is kept. Out of line, so that the spring loops keep
// their values in registers.
VARTOK_COLD void breakBeam(Beam& beam, const Node& A, const Node& B, ParticleSystem& debris,
                           double strain, RunRecord* record)
{
    beam.broken = 1;
    debris.emitDebris(A.pos, B.pos);
    if (record)
        recordFailure(beam, static_cast<std::size_t>(&beam - record->beams), strain, *record);
}

// The spring of one unbroken beam, index j. The debris is emitted inside the
// pass, so the rand() draws come in beam order. With kRecording (the World's
// own step, breaking on) the strain also goes into the beam's peaks and, when
// the beam holds, into range.
template <bool kBreaking, bool kRecording>
VARTOK_INLINE void applySpring(Node* nodes, Beam& beam, std::size_t j, double stiffness,
                               ParticleSystem& debris, RunRecord* record, StrainRange& range)
{
    Node& A = nodes[beam.a];
    Node& B = nodes[beam.b];
    const Vec2 d = B.pos - A.pos;
    double len = length(d);
    if (len == 0.0)
        len = kLengthFloor;  // d is zero, so the force is zero
    const Vec2 f = (stiffness * (len - beam.restLength)) * d / len;
    beam.length = len;
    if (kBreaking) {
        const double strain = beam.length / beam.restLength - 1.0;
        if (kRecording) {
            double& tension = record->peakTension[j];
            double& compression = record->peakCompression[j];
            tension = strain > tension ? strain : tension;
            compression = strain < compression ? strain : compression;
        }
        if (VARTOK_RARELY(isFailureStrain(strain)))
            breakBeam(beam, A, B, debris, strain, kRecording ? record : nullptr);
        else if (kRecording)
            range.add(strain);
    }
    // Also in the step of failure; from the next step on the beam is skipped.
    A.force += f;
    B.force -= f;
}

#if defined(__SSE2__)

// Two unbroken beams, first directly before second in the beam array, on
// their way through applySpring together: each of its operations is done for
// both in one SSE2 instruction, one lane each, with the same IEEE rounding as
// the scalar operation, so the results are the same bits. The square root and
// the three divisions dominate a step, and the packed forms do two of them for
// the price of about one.
struct SpringPair {
    std::size_t j;  // index of first
    Beam* first;
    Beam* second;
    Node* A0;
    Node* B0;
    Node* A1;
    Node* B1;
    __m128d dx;   // (first, second)
    __m128d dy;
    __m128d len;  // before the length floor
};

// The part that only reads: positions, d and the square root.
VARTOK_INLINE SpringPair startPair(Node* nodes, Beam& first, Beam& second, std::size_t j)
{
    SpringPair p;
    p.j = j;
    p.first = &first;
    p.second = &second;
    p.A0 = &nodes[first.a];
    p.B0 = &nodes[first.b];
    p.A1 = &nodes[second.a];
    p.B1 = &nodes[second.b];
    const __m128d d0 = _mm_sub_pd(_mm_loadu_pd(&p.B0->pos.x), _mm_loadu_pd(&p.A0->pos.x));
    const __m128d d1 = _mm_sub_pd(_mm_loadu_pd(&p.B1->pos.x), _mm_loadu_pd(&p.A1->pos.x));
    p.dx = _mm_unpacklo_pd(d0, d1);
    p.dy = _mm_unpackhi_pd(d0, d1);
    p.len = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(p.dx, p.dx), _mm_mul_pd(p.dy, p.dy)));
    return p;
}

// The strain range of two lanes, those that failed left out; the packed
// maximum (minimum) takes the strain when it is greater (smaller), else the
// range so far, just as StrainRange::add.
struct PackedStrainRange {
    __m128d max = _mm_set1_pd(-std::numeric_limits<double>::infinity());
    __m128d min = _mm_set1_pd(std::numeric_limits<double>::infinity());
    __m128d nan = _mm_setzero_pd();

    VARTOK_INLINE void add(__m128d strain, __m128d failed)
    {
        nan = _mm_or_pd(nan, _mm_cmpunord_pd(strain, strain));
        const __m128d low = _mm_set1_pd(-std::numeric_limits<double>::infinity());
        const __m128d high = _mm_set1_pd(std::numeric_limits<double>::infinity());
        max = _mm_max_pd(_mm_or_pd(_mm_andnot_pd(failed, strain), _mm_and_pd(failed, low)), max);
        min = _mm_min_pd(_mm_or_pd(_mm_andnot_pd(failed, strain), _mm_and_pd(failed, high)), min);
    }

    void foldInto(StrainRange& range) const
    {
        double highest[2];
        double lowest[2];
        _mm_storeu_pd(highest, max);
        _mm_storeu_pd(lowest, min);
        const bool anyNaN = _mm_movemask_pd(nan) != 0;
        range.merge(highest[0], lowest[0], anyNaN);
        range.merge(highest[1], lowest[1], anyNaN);
    }
};

// The length (after the floor), the force and the strain of a pair, as
// applySpring computes them for each.
struct PairForce {
    __m128d len;
    __m128d fx;
    __m128d fy;
    __m128d strain;
};

VARTOK_INLINE PairForce pairForce(__m128d dx, __m128d dy, __m128d len, __m128d rest,
                                  __m128d stiffness)
{
    PairForce r;
    const __m128d coincident = _mm_cmpeq_pd(len, _mm_setzero_pd());
    if (VARTOK_RARELY(_mm_movemask_pd(coincident) != 0))
        len = _mm_or_pd(_mm_andnot_pd(coincident, len),
                        _mm_and_pd(coincident, _mm_set1_pd(kLengthFloor)));
    const __m128d scale = _mm_mul_pd(stiffness, _mm_sub_pd(len, rest));
    r.len = len;
    r.fx = _mm_div_pd(_mm_mul_pd(scale, dx), len);
    r.fy = _mm_div_pd(_mm_mul_pd(scale, dy), len);
    r.strain = _mm_sub_pd(_mm_div_pd(len, rest), _mm_set1_pd(1.0));
    return r;
}

VARTOK_INLINE __m128d failedLanes(__m128d strain)
{
    return _mm_or_pd(_mm_cmpgt_pd(strain, _mm_set1_pd(kFailureStrainTension)),
                     _mm_cmplt_pd(strain, _mm_set1_pd(kFailureStrainCompression)));
}

VARTOK_INLINE void updatePeaks(double* tension, double* compression, __m128d strain)
{
    _mm_storeu_pd(tension, _mm_max_pd(strain, _mm_loadu_pd(tension)));
    _mm_storeu_pd(compression, _mm_min_pd(strain, _mm_loadu_pd(compression)));
}

// The rest: force, length, strain test (and peaks), then the sums, first beam
// before second. The packed maximum and minimum take the strain when it is
// greater (smaller), else the peak, just as the scalar comparisons do.
template <bool kBreaking, bool kRecording>
VARTOK_INLINE void finishPair(const SpringPair& p, __m128d stiffness, ParticleSystem& debris,
                              RunRecord* record, PackedStrainRange& range)
{
    const __m128d rest = _mm_set_pd(p.second->restLength, p.first->restLength);
    const PairForce r = pairForce(p.dx, p.dy, p.len, rest, stiffness);
    _mm_storel_pd(&p.first->length, r.len);
    _mm_storeh_pd(&p.second->length, r.len);
    if (kBreaking) {
        if (kRecording)
            updatePeaks(record->peakTension + p.j, record->peakCompression + p.j, r.strain);
        const __m128d failed = failedLanes(r.strain);
        if (kRecording)
            range.add(r.strain, failed);
        const int mask = _mm_movemask_pd(failed);
        if (VARTOK_RARELY(mask != 0)) {
            RunRecord* const rec = kRecording ? record : nullptr;
            if (mask & 1)
                breakBeam(*p.first, *p.A0, *p.B0, debris, _mm_cvtsd_f64(r.strain), rec);
            if (mask & 2)
                breakBeam(*p.second, *p.A1, *p.B1, debris,
                          _mm_cvtsd_f64(_mm_unpackhi_pd(r.strain, r.strain)), rec);
        }
    }
    // The two beams may share ends: each sum is read after the previous one
    // was written.
    const __m128d f0 = _mm_unpacklo_pd(r.fx, r.fy);
    const __m128d f1 = _mm_unpackhi_pd(r.fx, r.fy);
    _mm_storeu_pd(&p.A0->force.x, _mm_add_pd(_mm_loadu_pd(&p.A0->force.x), f0));
    _mm_storeu_pd(&p.B0->force.x, _mm_sub_pd(_mm_loadu_pd(&p.B0->force.x), f0));
    _mm_storeu_pd(&p.A1->force.x, _mm_add_pd(_mm_loadu_pd(&p.A1->force.x), f1));
    _mm_storeu_pd(&p.B1->force.x, _mm_sub_pd(_mm_loadu_pd(&p.B1->force.x), f1));
}

#endif

// Every unbroken beam in index order: neighbours two at a time where both
// hold, beam by beam next to a broken one. Each pair is started (positions and
// square root) before the pair ahead of it is finished, so that the square
// root waits less for the divisions before it; starting only reads what no
// finishing writes, and the pairs finish in order.
template <bool kBreaking, bool kRecording>
void applySprings(Node* nodes, Beam* beams, std::size_t count, double stiffness,
                  ParticleSystem& debris, RunRecord* record, StrainRange& range)
{
    std::size_t j = 0;
#if defined(__SSE2__)
    const __m128d packedStiffness = _mm_set1_pd(stiffness);
    PackedStrainRange packedRange;
    SpringPair pending = {};
    bool isPending = false;
    for (; j + 1 < count; j += 2) {
        Beam& first = beams[j];
        Beam& second = beams[j + 1];
        if (VARTOK_RARELY(first.broken | second.broken)) {
            if (isPending)
                finishPair<kBreaking, kRecording>(pending, packedStiffness, debris, record,
                                                  packedRange);
            isPending = false;
            if (!first.broken)
                applySpring<kBreaking, kRecording>(nodes, first, j, stiffness, debris, record,
                                                   range);
            if (!second.broken)
                applySpring<kBreaking, kRecording>(nodes, second, j + 1, stiffness, debris,
                                                   record, range);
            continue;
        }
        const SpringPair next = startPair(nodes, first, second, j);
        if (isPending)
            finishPair<kBreaking, kRecording>(pending, packedStiffness, debris, record,
                                              packedRange);
        pending = next;
        isPending = true;
    }
    if (isPending)
        finishPair<kBreaking, kRecording>(pending, packedStiffness, debris, record, packedRange);
    packedRange.foldInto(range);
#endif
    for (; j < count; ++j)
        if (!beams[j].broken)
            applySpring<kBreaking, kRecording>(nodes, beams[j], j, stiffness, debris, record,
                                               range);
}

// Peaks that do not match the beams (a structure changed, or stepped, without
// startSimulation) start anew at 0.
VARTOK_COLD void resetPeaks(std::vector<double>& peaks, std::size_t count)
{
    peaks.assign(count, 0.0);
}

}  // namespace

void World::applySpringForces(std::vector<Node>& nodeList, std::vector<Beam>& beamList,
                              double stiffness, int breaking)
{
    StrainRange unused;
    if (breaking)
        applySprings<true, false>(nodeList.data(), beamList.data(), beamList.size(), stiffness,
                                  debris, nullptr, unused);
    else
        applySprings<false, false>(nodeList.data(), beamList.data(), beamList.size(), stiffness,
                                   debris, nullptr, unused);
}

namespace {

// Semi-implicit Euler for one free joint. A joint without mass (only possible
// when its beams have coincident ends) stays where it is rather than dividing
// by zero.
VARTOK_INLINE void integrateFreeNode(Node& node, double dt)
{
    if (node.kind > Free || node.mass == 0.0)
        return;
    const Vec2 damped = node.force - kLinearDamping * node.vel
                      - kQuadraticDamping * signedSquare(node.vel);
    const Vec2 acceleration = damped / node.mass;
    node.vel += dt * acceleration;
    node.pos += dt * node.vel;
}

void integrateFreeNodes(Node* nodes, std::size_t count, double dt)
{
    for (std::size_t k = 0; k < count; ++k)
        integrateFreeNode(nodes[k], dt);
}

// ---- The step on several threads (see the top of the file) -----------------

// A beam's share of the hash of the joint indices the plan was made for; the
// sum over the beams (modulo 2^64) does not depend on how they are split.
VARTOK_INLINE uint64_t endsTerm(std::size_t j, const Beam& beam)
{
    const uint64_t a = static_cast<uint32_t>(beam.a);
    const uint64_t b = static_cast<uint32_t>(beam.b);
    return (a * 0x9E3779B97F4A7C15ull + b * 0xC2B2AE3D27D4EB4Full + 1) * (2 * j + 1);
}

// The step's parts per thread, and the fewest beams a part has (unless there
// are no more parts than threads).
const std::size_t kStepPartsPerThread = 8;
const std::size_t kStepPartBeams = 8192;

// The force stored for a beam that broke before the step: a signalling NaN,
// which no arithmetic produces, so no real force is mistaken for it.
const uint64_t kNoForceBits = 0x7FF0000000000001ull;

VARTOK_INLINE void storeNoForce(Vec2& force)
{
    std::memcpy(&force.x, &kNoForceBits, sizeof kNoForceBits);
    force.y = 0.0;
}

VARTOK_INLINE bool isNoForce(const Vec2& force)
{
    uint64_t bits;
    std::memcpy(&bits, &force.x, sizeof bits);
    return bits == kNoForceBits;
}

// Per joint its beams in beam order (both entries of a beam from a joint to
// itself, first end first). False, with nothing made, when a beam names a
// joint that does not exist.
bool makePlan(ParallelStepPlan& plan, const std::vector<Node>& nodes, const std::vector<Beam>& beams)
{
    plan.made = false;
    const std::size_t nodeCount = nodes.size();
    const std::size_t beamCount = beams.size();
    if (2 * beamCount >= 0xFFFFFFFFull)
        return false;
    plan.firstEnd.assign(nodeCount + 1, 0);
    uint64_t hash = 0;
    for (std::size_t j = 0; j < beamCount; ++j) {
        const Beam& beam = beams[j];
        if (beam.a < 0 || beam.b < 0 || static_cast<std::size_t>(beam.a) >= nodeCount ||
            static_cast<std::size_t>(beam.b) >= nodeCount)
            return false;
        ++plan.firstEnd[static_cast<std::size_t>(beam.a) + 1];
        ++plan.firstEnd[static_cast<std::size_t>(beam.b) + 1];
        hash += endsTerm(j, beam);
    }
    for (std::size_t k = 0; k < nodeCount; ++k)
        plan.firstEnd[k + 1] += plan.firstEnd[k];
    plan.ends.resize(2 * beamCount);
    std::vector<uint32_t> next(plan.firstEnd.begin(), plan.firstEnd.end() - 1);
    for (std::size_t j = 0; j < beamCount; ++j) {
        plan.ends[next[static_cast<std::size_t>(beams[j].a)]++] = static_cast<uint32_t>(2 * j);
        plan.ends[next[static_cast<std::size_t>(beams[j].b)]++] = static_cast<uint32_t>(2 * j + 1);
    }
    plan.nodeCount = nodeCount;
    plan.beamCount = beamCount;
    plan.endsHash = hash;
    plan.made = true;
    return true;
}

// What the parts of a step on several threads share.
struct ParallelStep {
    Node* nodes;
    Beam* beams;
    std::size_t nodeCount;
    std::size_t beamCount;
    ParallelStepPlan* plan;
    double* peakTension;
    double* peakCompression;
    double dt;
    int parts;
};

std::size_t partStart(std::size_t count, int part, int parts)
{
    return count * static_cast<std::size_t>(part) / static_cast<std::size_t>(parts);
}

// One beam of the force phase: length, strain, peaks, force; a failure noted.
VARTOK_INLINE void beamForce(const ParallelStep& s, std::size_t j, StepPartResult& out,
                             StrainRange& range)
{
    Beam& beam = s.beams[j];
    Vec2& force = s.plan->beamForce[j];
    if (beam.broken) {
        storeNoForce(force);
        return;
    }
    const Node& A = s.nodes[beam.a];
    const Node& B = s.nodes[beam.b];
    const Vec2 d = B.pos - A.pos;
    double len = length(d);
    if (len == 0.0)
        len = kLengthFloor;
    force = (kStructureStiffness * (len - beam.restLength)) * d / len;
    beam.length = len;
    const double strain = beam.length / beam.restLength - 1.0;
    double& tension = s.peakTension[j];
    double& compression = s.peakCompression[j];
    tension = strain > tension ? strain : tension;
    compression = strain < compression ? strain : compression;
    if (VARTOK_RARELY(isFailureStrain(strain)))
        out.failing.push_back(FailingBeam{j, strain, A.pos, B.pos});
    else
        range.add(strain);
}

#if defined(__SSE2__)
// Two unbroken beams of the force phase, one per lane.
VARTOK_INLINE void pairForces(const ParallelStep& s, std::size_t j, StepPartResult& out,
                              PackedStrainRange& range, __m128d stiffness)
{
    Beam& first = s.beams[j];
    Beam& second = s.beams[j + 1];
    const Node& A0 = s.nodes[first.a];
    const Node& B0 = s.nodes[first.b];
    const Node& A1 = s.nodes[second.a];
    const Node& B1 = s.nodes[second.b];
    const __m128d d0 = _mm_sub_pd(_mm_loadu_pd(&B0.pos.x), _mm_loadu_pd(&A0.pos.x));
    const __m128d d1 = _mm_sub_pd(_mm_loadu_pd(&B1.pos.x), _mm_loadu_pd(&A1.pos.x));
    const __m128d dx = _mm_unpacklo_pd(d0, d1);
    const __m128d dy = _mm_unpackhi_pd(d0, d1);
    const __m128d len = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)));
    const __m128d rest = _mm_set_pd(second.restLength, first.restLength);
    const PairForce r = pairForce(dx, dy, len, rest, stiffness);
    _mm_storel_pd(&first.length, r.len);
    _mm_storeh_pd(&second.length, r.len);
    updatePeaks(s.peakTension + j, s.peakCompression + j, r.strain);
    Vec2* force = s.plan->beamForce.data() + j;
    _mm_storeu_pd(&force[0].x, _mm_unpacklo_pd(r.fx, r.fy));
    _mm_storeu_pd(&force[1].x, _mm_unpackhi_pd(r.fx, r.fy));
    const __m128d failed = failedLanes(r.strain);
    range.add(r.strain, failed);
    const int mask = _mm_movemask_pd(failed);
    if (VARTOK_RARELY(mask != 0)) {
        if (mask & 1)
            out.failing.push_back(FailingBeam{j, _mm_cvtsd_f64(r.strain), A0.pos, B0.pos});
        if (mask & 2)
            out.failing.push_back(FailingBeam{j + 1, _mm_cvtsd_f64(_mm_unpackhi_pd(r.strain, r.strain)),
                                              A1.pos, B1.pos});
    }
}
#endif

void forcePart(void* context, int part)
{
    const ParallelStep& s = *static_cast<const ParallelStep*>(context);
    StepPartResult& out = s.plan->parts[static_cast<std::size_t>(part)];
    out.failing.clear();
    const std::size_t end = partStart(s.beamCount, part + 1, s.parts);
    std::size_t j = partStart(s.beamCount, part, s.parts);
    uint64_t hash = 0;
    StrainRange range;
#if defined(__SSE2__)
    const __m128d stiffness = _mm_set1_pd(kStructureStiffness);
    PackedStrainRange packedRange;
    for (; j + 1 < end; j += 2) {
        const Beam& first = s.beams[j];
        const Beam& second = s.beams[j + 1];
        hash += endsTerm(j, first) + endsTerm(j + 1, second);
        if (VARTOK_RARELY(first.broken | second.broken)) {
            beamForce(s, j, out, range);
            beamForce(s, j + 1, out, range);
            continue;
        }
        pairForces(s, j, out, packedRange, stiffness);
    }
    packedRange.foldInto(range);
#endif
    for (; j < end; ++j) {
        hash += endsTerm(j, s.beams[j]);
        beamForce(s, j, out, range);
    }
    out.endsHash = hash;
    out.maxStrain = range.max;
    out.minStrain = range.min;
    out.nanStrain = range.nan;
}

// Each joint of the part: its weight, its beams' forces in beam order, then
// the move.
void jointPart(void* context, int part)
{
    const ParallelStep& s = *static_cast<const ParallelStep*>(context);
    const uint32_t* first = s.plan->firstEnd.data();
    const uint32_t* ends = s.plan->ends.data();
    const Vec2* beamForces = s.plan->beamForce.data();
    const std::size_t end = partStart(s.nodeCount, part + 1, s.parts);
    for (std::size_t k = partStart(s.nodeCount, part, s.parts); k < end; ++k) {
        Node& node = s.nodes[k];
        setWeight(node);
        Vec2 sum = node.force;
        for (uint32_t e = first[k]; e < first[k + 1]; ++e) {
            const uint32_t entry = ends[e];
            const Vec2& f = beamForces[entry >> 1];
            if (isNoForce(f))
                continue;
            if (entry & 1)
                sum -= f;
            else
                sum += f;
        }
        node.force = sum;
        integrateFreeNode(node, s.dt);
    }
}

// The joints' sums and moves on one thread, beam by beam in beam order.
VARTOK_COLD void sumBeamByBeam(const ParallelStep& s)
{
    for (std::size_t k = 0; k < s.nodeCount; ++k)
        setWeight(s.nodes[k]);
    for (std::size_t j = 0; j < s.beamCount; ++j) {
        const Vec2& f = s.plan->beamForce[j];
        if (isNoForce(f))
            continue;
        s.nodes[s.beams[j].a].force += f;
        s.nodes[s.beams[j].b].force -= f;
    }
    integrateFreeNodes(s.nodes, s.nodeCount, s.dt);
}

// VARTOK_THREADS from the environment: a count from 1 to kMaxStepThreads, else
// 0 (not set, or not such a count).
int environmentThreads()
{
    static const int threads = [] {
        const char* text = std::getenv("VARTOK_THREADS");
        if (!text || *text < '0' || *text > '9')
            return 0;
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (*end != '\0' || value < 1 || value > kMaxStepThreads)
            return 0;
        return static_cast<int>(value);
    }();
    return threads;
}

}  // namespace

int World::stepThreadCount() const
{
    if (stepThreads >= 1)
        return stepThreads < kMaxStepThreads ? stepThreads : kMaxStepThreads;
    const int fromEnvironment = environmentThreads();
    if (fromEnvironment >= 1)
        return fromEnvironment;
    if (beams.size() < kParallelStepBeams)
        return 1;
    const int available = availableProcessors();
    return available < kAutoStepThreads ? available : kAutoStepThreads;
}

void World::step(double dt)
{
    // The time as a compensated sum, so that with a constant dt it stays
    // equal to steps times dt rather than drifting by a rounding each step.
    ++stepsMade;
    const double term = dt - simulatedTimeCarry;
    const double sum = simulatedTime + term;
    simulatedTimeCarry = (sum - simulatedTime) - term;
    simulatedTime = sum;
    if (VARTOK_RARELY(peakTension.size() != beams.size()))
        resetPeaks(peakTension, beams.size());
    if (VARTOK_RARELY(peakCompression.size() != beams.size()))
        resetPeaks(peakCompression, beams.size());
    RunRecord record = {beams.data(), peakTension.data(), peakCompression.data(), &firstFailure,
                        stepsMade, simulatedTime};

    const int threads = stepThreadCount();
    ParallelStepPlan& plan = parallelPlan;
    const bool planFits = plan.made && plan.nodeCount == nodes.size() &&
                          plan.beamCount == beams.size();
    if (threads > 1 && (planFits || makePlan(plan, nodes, beams))) {
        plan.beamForce.resize(beams.size());
        // More parts than threads, so that the threads share out the work as
        // they get to it; none smaller than kStepPartBeams beams.
        std::size_t parts = static_cast<std::size_t>(threads) * kStepPartsPerThread;
        if (parts > beams.size() / kStepPartBeams)
            parts = beams.size() / kStepPartBeams;
        if (parts < static_cast<std::size_t>(threads))
            parts = static_cast<std::size_t>(threads);
        plan.parts.resize(parts);
        ParallelStep s = {nodes.data(), beams.data(), nodes.size(), beams.size(), &plan,
                          peakTension.data(), peakCompression.data(), dt,
                          static_cast<int>(parts)};
        runParts(threads, s.parts, forcePart, &s);
        uint64_t hash = 0;
        StrainRange range;
        for (const StepPartResult& part : plan.parts) {
            hash += part.endsHash;
            range.merge(part.maxStrain, part.minStrain, part.nanStrain);
        }
        // Beams that join other joints than the plan was made for: the forces
        // are right, the lists are made anew (or, for joints that do not
        // exist, the sums are made beam by beam as on one thread).
        if (VARTOK_RARELY(hash != plan.endsHash) && !makePlan(plan, nodes, beams))
            sumBeamByBeam(s);
        else
            runParts(threads, s.parts, jointPart, &s);
        for (const StepPartResult& part : plan.parts)
            for (const FailingBeam& failing : part.failing) {
                Beam& beam = beams[failing.beam];
                beam.broken = 1;
                debris.emitDebris(failing.a, failing.b);
                recordFailure(beam, failing.beam, failing.strain, record);
            }
        stepMaxStrain = range.max;
        stepMinStrain = range.min;
        stepNaNStrain = range.nan ? 1 : 0;
        debris.stepDebris(dt);
        return;
    }

    // The springs as applySpringForces(nodes, beams, stiffness, 1) adds them,
    // with the run's record kept on the way.
    StrainRange range;
    applyGravity(nodes);
    applySprings<true, true>(nodes.data(), beams.data(), beams.size(), kStructureStiffness,
                             debris, &record, range);
    integrateFreeNodes(nodes.data(), nodes.size(), dt);
    stepMaxStrain = range.max;
    stepMinStrain = range.min;
    stepNaNStrain = range.nan ? 1 : 0;
    debris.stepDebris(dt);
}
