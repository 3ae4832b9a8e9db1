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
// index alike, faster than beam by beam); four, one per lane of an AVX
// instruction, where the processor has AVX (World::stepVectorLanes): the
// square root and the three divisions bound the loop, and the processor
// makes them for four lanes in about the time of two. Each lane does the
// scalar operations in the scalar order with the same IEEE rounding, so the
// lanes give the same bits as beam by beam, and the sums are still added to
// the joints beam after beam.
// On a big structure (World::stepWeightsInSprings), whose joints do not stay
// in the caches from one pass to the next, the four-lane loop also gives each
// joint its weight, where the first beam of the step meets it (a byte per
// joint says it was met); the moves give it to those no beam met, before
// they move. So the weights need no pass of their own over the joints, and
// each sum is still its weight, then its beams' forces in beam order. On a
// small one the pass is faster: it spares the loop a test per end that the
// processor cannot foresee.
//
// The step on several threads (big structures, World::stepThreads) gives the
// same bits, for any number of threads. It walks the structure by parts: the
// joints are cut once per structure (at startSimulation, or when the step
// finds the structure changed), along a Z-order curve through their
// positions, into parts of nearby joints (World::stepPartBeams beams or so
// each); a part owns its
// joints, and its beams are those with an end among them, in index order (a
// beam between two parts is in both).
// - In parallel over the parts: each part starts its joints with their
//   weights, then takes its beams in index order: each beam's length, strain
//   and spring force (the same operations as on one thread, two beams to an
//   SSE2 instruction where they stand next to each other). The force goes to
//   the ends the part owns; the part that owns a beam's first end also keeps
//   its length, peaks and strain. (Runs of beams whose ends were all the
//   part's when it was cut skip the per-end choices, once each pair is seen
//   to be still so.) So every joint's sum is made by one thread,
//   its weight plus its beams' forces in beam order, as on one thread. Only
//   the joints' positions are read across parts, and nothing moves yet. A
//   beam past its limit is noted (with its strain and its ends' positions)
//   but not yet broken.
// - In parallel over the parts: each part's joints move.
// - On one thread, in beam order: the noted beams break and throw their debris
//   from the positions noted, so the rand() draws come in the same order; then
//   the debris moves.
// A beam that broke in an earlier step contributes nothing, as on one thread;
// one that breaks in this step still pulls on its joints in it. The largest
// and smallest strains are combined over the parts, which needs no order
// (there is no -0 among them). The parts depend only on the structure, not on
// the threads: the threads, a pool kept for the process (WorkerPool.cpp),
// take the parts as they get to them, and between the phases all of them have
// returned. A sum of the beams' joint indices, made in the first phase, tells
// when the structure changed since the parts were cut; they are then cut anew
// and the first phase made again (it writes nothing that it does not write
// again, the same, the second time) before any joint moves. On one thread
// the step is the same walk by parts when stepPartBeams asks for it; it goes
// beam by beam otherwise, which is faster there.
#include "mechanics/World.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "mechanics/WorkerPool.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The spring loop of the step on one thread in AVX lanes, where the processor
// has them (chosen when the step runs; the code is built for every x86-64).
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && \
    !defined(__EMSCRIPTEN__)
#define VARTOK_WIDE_STEP 1
#include <immintrin.h>
#define VARTOK_AVX __attribute__((target("avx")))
#endif

#if defined(__GNUC__)
#define VARTOK_COLD __attribute__((noinline, cold))
#define VARTOK_INLINE inline __attribute__((always_inline))
#define VARTOK_RARELY(condition) __builtin_expect(static_cast<bool>(condition), 0)
#define VARTOK_LIKELY(condition) __builtin_expect(static_cast<bool>(condition), 1)
#else
#define VARTOK_COLD
#define VARTOK_INLINE inline
#define VARTOK_RARELY(condition) (condition)
#define VARTOK_LIKELY(condition) (condition)
#endif

#include "mechanics/Limits.h"

namespace {

bool makePlan(StepPlan& plan, const std::vector<Node>& nodes, const std::vector<Beam>& beams,
              std::size_t partBeams);

// The beams a part holds for World::stepPartBeams on a structure of
// beamCount beams: chosen, a 32nd of the beams, from kStepPartBeams to
// kMaxStepPartBeams. Big parts pay at a million beams (each of a part's runs
// of joints and beams starts a new stream from memory), but a bridge needs
// parts enough for every thread to take several.
std::size_t partBeamsFor(int stepPartBeams, std::size_t beamCount)
{
    if (stepPartBeams > 0)
        return static_cast<std::size_t>(stepPartBeams);
    return std::min(kMaxStepPartBeams, std::max(kStepPartBeams, beamCount / 32));
}

const double kLengthFloor = 0.01;              // world units, when a beam's ends coincide
const double kStructureStiffness = 10000000.0; // N per world unit of elongation
const double kLinearDamping = 4000.0;          // N per (world unit per second)
const double kQuadraticDamping = 3000.0;       // N per (world unit per second)^2, per component

}  // namespace

void World::startSimulation()
{
    // Floating pieces would only fall away; remove them before anything moves.
    prune(1);
    startRun();
}

void World::startRun()
{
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

    // The parts of the step on several threads, made now, before the peaks
    // take their room, so that what making them needs for a moment comes on
    // top of less.
    if (stepPartBeams > 0 || (stepPartBeams == 0 && stepThreadCount() > 1))
        makePlan(stepPlan, nodes, beams, partBeamsFor(stepPartBeams, beams.size()));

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
    // The roadway depends only on the pruned structure; it is found before
    // the run's records take their room, so that what the search needs for a
    // moment comes on top of less.
    prune(1);
    const int found = findDeckPath();
    startRun();
    return found;
}

namespace {

// The force a step starts a joint with: its weight, plus the train's load.
VARTOK_INLINE Vec2 weightOf(const Node& node)
{
    Vec2 force(0.0, -kGravity * node.mass);
    if (node.load != 0.0)
        force.y = force.y - node.load;
    return force;
}

void setWeight(Node& node)
{
    node.force = weightOf(node);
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
            // Stored only when they change (see updatePeaks).
            double& tension = record->peakTension[j];
            double& compression = record->peakCompression[j];
            if (strain > tension)
                tension = strain;
            if (strain < compression)
                compression = strain;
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

// The peaks of two beams; stored only when one of them changes (after the
// first steps of a run almost none does), so that their memory stays clean
// and is not written back.
VARTOK_INLINE void updatePeaks(double* tension, double* compression, __m128d strain)
{
    const __m128d t = _mm_loadu_pd(tension);
    const __m128d c = _mm_loadu_pd(compression);
    const __m128d changed = _mm_or_pd(_mm_cmpgt_pd(strain, t), _mm_cmplt_pd(strain, c));
    if (_mm_movemask_pd(changed) != 0) {
        _mm_storeu_pd(tension, _mm_max_pd(strain, t));
        _mm_storeu_pd(compression, _mm_min_pd(strain, c));
    }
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

#if defined(VARTOK_WIDE_STEP)

// The same for a beam taken on its own: joint k starts with its weight when no
// beam met it before in the step.
VARTOK_INLINE void startTouch(Node* nodes, uint8_t* touched, int32_t k)
{
    if (!touched[k]) {
        touched[k] = 1;
        setWeight(nodes[k]);
    }
}

// Four neighbouring unbroken beams through the spring together, one per lane
// of an AVX instruction, for the step on one thread: the same operations as
// SpringPair's, in the same order, each with the same IEEE rounding, so the
// same bits; the square root and the divisions, which bound the spring loop,
// cost about as much for four lanes as for two.
struct SpringQuad {
    std::size_t j;  // index of the first
    Beam* beam[4];
    Node* A[4];
    Node* B[4];
    __m256d dx;  // (first, second, third, fourth)
    __m256d dy;
    __m256d len;  // before the length floor
};

VARTOK_AVX VARTOK_INLINE SpringQuad startQuad(Node* nodes, Beam* beams, std::size_t j)
{
    SpringQuad q;
    q.j = j;
    __m128d d[4];
    for (int i = 0; i < 4; ++i) {
        q.beam[i] = &beams[j + static_cast<std::size_t>(i)];
        q.A[i] = &nodes[q.beam[i]->a];
        q.B[i] = &nodes[q.beam[i]->b];
        d[i] = _mm_sub_pd(_mm_loadu_pd(&q.B[i]->pos.x), _mm_loadu_pd(&q.A[i]->pos.x));
    }
    const __m256d d02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(d[0]), d[2], 1);
    const __m256d d13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(d[1]), d[3], 1);
    q.dx = _mm256_unpacklo_pd(d02, d13);
    q.dy = _mm256_unpackhi_pd(d02, d13);
    q.len = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(q.dx, q.dx), _mm256_mul_pd(q.dy, q.dy)));
    return q;
}

// PackedStrainRange over four lanes.
struct WideStrainRange {
    __m256d max;
    __m256d min;
    __m256d nan;

    VARTOK_AVX void reset()
    {
        max = _mm256_set1_pd(-std::numeric_limits<double>::infinity());
        min = _mm256_set1_pd(std::numeric_limits<double>::infinity());
        nan = _mm256_setzero_pd();
    }

    VARTOK_AVX VARTOK_INLINE void add(__m256d strain, __m256d failed)
    {
        nan = _mm256_or_pd(nan, _mm256_cmp_pd(strain, strain, _CMP_UNORD_Q));
        const __m256d low = _mm256_set1_pd(-std::numeric_limits<double>::infinity());
        const __m256d high = _mm256_set1_pd(std::numeric_limits<double>::infinity());
        max = _mm256_max_pd(_mm256_or_pd(_mm256_andnot_pd(failed, strain), _mm256_and_pd(failed, low)), max);
        min = _mm256_min_pd(_mm256_or_pd(_mm256_andnot_pd(failed, strain), _mm256_and_pd(failed, high)), min);
    }

    VARTOK_AVX void foldInto(StrainRange& range) const
    {
        double highest[4];
        double lowest[4];
        _mm256_storeu_pd(highest, max);
        _mm256_storeu_pd(lowest, min);
        const bool anyNaN = _mm256_movemask_pd(nan) != 0;
        for (int i = 0; i < 4; ++i)
            range.merge(highest[i], lowest[i], anyNaN);
    }
};

// The rest of a quad, as finishPair does it for a pair: force, length, strain
// test and peaks, then the sums in beam order.
// With the weights in the spring loop: a joint's force so far, its weight
// when this is the first beam to meet it in the step.
VARTOK_AVX VARTOK_INLINE __m128d startedForce(const Node& node, uint8_t& touched)
{
    if (VARTOK_LIKELY(touched))
        return _mm_loadu_pd(&node.force.x);
    touched = 1;
    const Vec2 w = weightOf(node);
    return _mm_set_pd(w.y, w.x);
}

template <bool kRecording, bool kWeights>
VARTOK_AVX VARTOK_INLINE void finishQuad(const SpringQuad& q, __m256d stiffness,
                                         ParticleSystem& debris, RunRecord* record,
                                         WideStrainRange& range, uint8_t* touched)
{
    const __m256d rest = _mm256_set_pd(q.beam[3]->restLength, q.beam[2]->restLength,
                                       q.beam[1]->restLength, q.beam[0]->restLength);
    __m256d len = q.len;
    const __m256d coincident = _mm256_cmp_pd(len, _mm256_setzero_pd(), _CMP_EQ_OQ);
    if (VARTOK_RARELY(_mm256_movemask_pd(coincident) != 0))
        len = _mm256_blendv_pd(len, _mm256_set1_pd(kLengthFloor), coincident);
    const __m256d scale = _mm256_mul_pd(stiffness, _mm256_sub_pd(len, rest));
    const __m256d fx = _mm256_div_pd(_mm256_mul_pd(scale, q.dx), len);
    const __m256d fy = _mm256_div_pd(_mm256_mul_pd(scale, q.dy), len);
    const __m256d strain = _mm256_sub_pd(_mm256_div_pd(len, rest), _mm256_set1_pd(1.0));
    const __m128d lenLow = _mm256_castpd256_pd128(len);
    const __m128d lenHigh = _mm256_extractf128_pd(len, 1);
    _mm_storel_pd(&q.beam[0]->length, lenLow);
    _mm_storeh_pd(&q.beam[1]->length, lenLow);
    _mm_storel_pd(&q.beam[2]->length, lenHigh);
    _mm_storeh_pd(&q.beam[3]->length, lenHigh);
    if (kRecording) {
        // Stored only when one of them changes, as updatePeaks does.
        double* tension = record->peakTension + q.j;
        double* compression = record->peakCompression + q.j;
        const __m256d t = _mm256_loadu_pd(tension);
        const __m256d c = _mm256_loadu_pd(compression);
        const __m256d changed = _mm256_or_pd(_mm256_cmp_pd(strain, t, _CMP_GT_OQ),
                                             _mm256_cmp_pd(strain, c, _CMP_LT_OQ));
        if (_mm256_movemask_pd(changed) != 0) {
            _mm256_storeu_pd(tension, _mm256_max_pd(strain, t));
            _mm256_storeu_pd(compression, _mm256_min_pd(strain, c));
        }
    }
    const __m256d failed =
        _mm256_or_pd(_mm256_cmp_pd(strain, _mm256_set1_pd(kFailureStrainTension), _CMP_GT_OQ),
                     _mm256_cmp_pd(strain, _mm256_set1_pd(kFailureStrainCompression), _CMP_LT_OQ));
    if (kRecording)
        range.add(strain, failed);
    const int mask = _mm256_movemask_pd(failed);
    if (VARTOK_RARELY(mask != 0)) {
        double strains[4];
        _mm256_storeu_pd(strains, strain);
        for (int i = 0; i < 4; ++i)
            if (mask & (1 << i))
                breakBeam(*q.beam[i], *q.A[i], *q.B[i], debris, strains[i],
                          kRecording ? record : nullptr);
    }
    // The four beams may share ends: each sum is read after the previous one
    // was written.
    const __m128d fxLow = _mm256_castpd256_pd128(fx);
    const __m128d fyLow = _mm256_castpd256_pd128(fy);
    const __m128d fxHigh = _mm256_extractf128_pd(fx, 1);
    const __m128d fyHigh = _mm256_extractf128_pd(fy, 1);
    const __m128d f[4] = {_mm_unpacklo_pd(fxLow, fyLow), _mm_unpackhi_pd(fxLow, fyLow),
                          _mm_unpacklo_pd(fxHigh, fyHigh), _mm_unpackhi_pd(fxHigh, fyHigh)};
    for (int i = 0; i < 4; ++i) {
        const __m128d a = kWeights ? startedForce(*q.A[i], touched[q.beam[i]->a])
                                   : _mm_loadu_pd(&q.A[i]->force.x);
        _mm_storeu_pd(&q.A[i]->force.x, _mm_add_pd(a, f[i]));
        const __m128d b = kWeights ? startedForce(*q.B[i], touched[q.beam[i]->b])
                                   : _mm_loadu_pd(&q.B[i]->force.x);
        _mm_storeu_pd(&q.B[i]->force.x, _mm_sub_pd(b, f[i]));
    }
}

// applySprings<true, kRecording> four beams at a time where all four hold,
// beam by beam next to a broken one. Each quad is made whole before the next
// (unlike the pairs, started ahead: here that costs more in copies and
// registers than it gains, and the processor overlaps the quads by itself).
// With kWeights, no joint has its weight yet: each gets it where the first
// beam meets it, and touched[k] is set for each joint met.
template <bool kRecording, bool kWeights>
VARTOK_AVX void applySpringsWide(Node* nodes, Beam* beams, std::size_t count, double stiffness,
                                 ParticleSystem& debris, RunRecord* record, StrainRange& range,
                                 uint8_t* touched)
{
    const __m256d packedStiffness = _mm256_set1_pd(stiffness);
    WideStrainRange wideRange;
    wideRange.reset();
    std::size_t j = 0;
    for (; j + 3 < count; j += 4) {
        if (VARTOK_RARELY((beams[j].broken | beams[j + 1].broken | beams[j + 2].broken |
                           beams[j + 3].broken) != 0)) {
            for (std::size_t i = j; i < j + 4; ++i)
                if (!beams[i].broken) {
                    if (kWeights) {
                        startTouch(nodes, touched, beams[i].a);
                        startTouch(nodes, touched, beams[i].b);
                    }
                    applySpring<true, kRecording>(nodes, beams[i], i, stiffness, debris, record,
                                                  range);
                }
            continue;
        }
        finishQuad<kRecording, kWeights>(startQuad(nodes, beams, j), packedStiffness, debris,
                                         record, wideRange, touched);
    }
    wideRange.foldInto(range);
    for (; j < count; ++j)
        if (!beams[j].broken) {
            if (kWeights) {
                startTouch(nodes, touched, beams[j].a);
                startTouch(nodes, touched, beams[j].b);
            }
            applySpring<true, kRecording>(nodes, beams[j], j, stiffness, debris, record, range);
        }
}

// Whether this processor (and its system) runs AVX instructions.
bool wideStepAvailable()
{
    static const bool available = __builtin_cpu_supports("avx") != 0;
    return available;
}

#endif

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

// ---- The step by parts (see the top of the file) ---------------------------

// A beam's share of the hash of the joint indices the plan was made for; the
// sum over the beams (modulo 2^64) does not depend on how they are split. The
// factor is odd, so a change of one beam's joints always changes the sum.
VARTOK_INLINE uint64_t endsTerm(std::size_t j, const Beam& beam)
{
    const uint64_t ends = (static_cast<uint64_t>(static_cast<uint32_t>(beam.a)) << 32) |
                          static_cast<uint32_t>(beam.b);
    return ends * (2 * static_cast<uint64_t>(j) + 1);
}

// In a beam run's count: every beam of the run had both ends in the part
// when the plan was made.
const uint32_t kInnerRun = 0x80000000u;

// The parts: joints cut into parts of nearby joints whose beam ends add up to
// about twice partBeams; per part its joints and its beams (those with an end
// among its joints, once each) as runs of consecutive indices in index order.
// False, with nothing made, when a beam names a joint that does not exist.
bool makePlan(StepPlan& plan, const std::vector<Node>& nodes, const std::vector<Beam>& beams,
              std::size_t partBeams)
{
    plan.made = false;
    const std::size_t nodeCount = nodes.size();
    const std::size_t beamCount = beams.size();
    if (nodeCount >= 0x7FFFFFFFull || beamCount >= 0x7FFFFFFFull)
        return false;
    std::vector<uint32_t> degree(nodeCount, 0);
    uint64_t hash = 0;
    for (std::size_t j = 0; j < beamCount; ++j) {
        const Beam& beam = beams[j];
        if (beam.a < 0 || beam.b < 0 || static_cast<std::size_t>(beam.a) >= nodeCount ||
            static_cast<std::size_t>(beam.b) >= nodeCount)
            return false;
        ++degree[static_cast<std::size_t>(beam.a)];
        ++degree[static_cast<std::size_t>(beam.b)];
        hash += endsTerm(j, beam);
    }

    // The owners: the joints along a Z-order curve through their edited
    // positions (index order among equal places; a position that is not a
    // number last), a new part each time the ends so far reach twice
    // partBeams. The curve keeps each part's joints close together in the
    // plane, whatever the bridge's proportions.
    std::vector<uint64_t> order(nodeCount);
    {
        double left = std::numeric_limits<double>::infinity();
        double right = -left;
        double bottom = left;
        double top = -left;
        for (const Node& node : nodes)
            if (std::isfinite(node.restPos.x) && std::isfinite(node.restPos.y)) {
                left = std::min(left, node.restPos.x);
                right = std::max(right, node.restPos.x);
                bottom = std::min(bottom, node.restPos.y);
                top = std::max(top, node.restPos.y);
            }
        const double span = std::max(right - left, top - bottom);
        const double scale = span > 0.0 && std::isfinite(span) ? 65535.0 / span : 0.0;
        const auto cell = [scale](double v, double low) -> uint32_t {
            const double c = (v - low) * scale;
            return c < 65535.0 ? static_cast<uint32_t>(c) : 65535u;  // (NaN too)
        };
        const auto spread = [](uint32_t v) -> uint64_t {
            uint64_t x = v;
            x = (x | (x << 8)) & 0x00FF00FFull;
            x = (x | (x << 4)) & 0x0F0F0F0Full;
            x = (x | (x << 2)) & 0x33333333ull;
            x = (x | (x << 1)) & 0x55555555ull;
            return x;
        };
        for (std::size_t k = 0; k < nodeCount; ++k) {
            const Vec2& p = nodes[k].restPos;
            uint64_t key = 0xFFFFFFFFull;
            if (std::isfinite(p.x) && std::isfinite(p.y))
                key = spread(cell(p.x, left)) | (spread(cell(p.y, bottom)) << 1);
            order[k] = (key << 32) | k;
        }
        // Two stable passes of sixteen bits over the key.
        std::vector<uint64_t> sorted(nodeCount);
        std::vector<uint32_t> start(65537);
        for (int shift = 32; shift <= 48; shift += 16) {
            std::fill(start.begin(), start.end(), 0u);
            for (uint64_t entry : order)
                ++start[((entry >> shift) & 0xFFFF) + 1];
            for (std::size_t d = 0; d < 65536; ++d)
                start[d + 1] += start[d];
            for (uint64_t entry : order)
                sorted[start[(entry >> shift) & 0xFFFF]++] = entry;
            order.swap(sorted);
        }
    }
    plan.owner.assign(nodeCount, 0);
    uint32_t partCount = nodeCount > 0 ? 1 : 0;
    std::size_t ends = 0;
    const std::size_t partEnds = 2 * (partBeams > 0 ? partBeams : 1);
    for (std::size_t i = 0; i < nodeCount; ++i) {
        if (ends >= partEnds) {
            ++partCount;
            ends = 0;
        }
        const uint32_t k = static_cast<uint32_t>(order[i]);
        plan.owner[k] = partCount - 1;
        ends += degree[k];
    }
    std::vector<uint64_t>().swap(order);
    std::vector<uint32_t>().swap(degree);

    // The runs, in two passes: count them per part, then fill them in.
    // A run holds items of one kind (kInnerRun or not) only.
    std::vector<uint32_t> lastEnd(partCount);
    std::vector<uint32_t> lastKind(partCount);
    std::vector<uint32_t> next(partCount + 1);
    const auto makeRuns = [&](std::vector<uint32_t>& first, std::vector<uint32_t>& runs,
                              std::size_t count, const auto& partsOf) {
        std::fill(lastEnd.begin(), lastEnd.end(), 0u);
        first.assign(partCount + 1, 0);
        for (std::size_t i = 0; i < count; ++i)
            partsOf(i, [&](uint32_t part, uint32_t kind) {
                if (lastEnd[part] == 0 || lastEnd[part] != i || lastKind[part] != kind)
                    ++first[part + 1];
                lastEnd[part] = static_cast<uint32_t>(i + 1);
                lastKind[part] = kind;
            });
        for (uint32_t p = 0; p < partCount; ++p)
            first[p + 1] += first[p];
        runs.assign(2 * static_cast<std::size_t>(first[partCount]), 0);
        std::fill(lastEnd.begin(), lastEnd.end(), 0u);
        std::copy(first.begin(), first.end(), next.begin());
        for (std::size_t i = 0; i < count; ++i)
            partsOf(i, [&](uint32_t part, uint32_t kind) {
                const uint32_t index = static_cast<uint32_t>(i);
                if (lastEnd[part] != 0 && lastEnd[part] == index && lastKind[part] == kind) {
                    ++runs[2 * (next[part] - 1) + 1];
                } else {
                    runs[2 * next[part]] = index;
                    runs[2 * next[part] + 1] = 1 | kind;
                    ++next[part];
                }
                lastEnd[part] = index + 1;
                lastKind[part] = kind;
            });
    };
    makeRuns(plan.firstJointRun, plan.jointRuns, nodeCount,
             [&plan](std::size_t k, const auto& add) { add(plan.owner[k], 0u); });
    makeRuns(plan.firstBeamRun, plan.beamRuns, beamCount, [&](std::size_t j, const auto& add) {
        const uint32_t pa = plan.owner[static_cast<std::size_t>(beams[j].a)];
        const uint32_t pb = plan.owner[static_cast<std::size_t>(beams[j].b)];
        if (pb == pa) {
            add(pa, kInnerRun);
        } else {
            add(pa, 0u);
            add(pb, 0u);
        }
    });
    plan.parts.resize(partCount);
    plan.nodeCount = nodeCount;
    plan.beamCount = beamCount;
    plan.partBeams = partBeams;
    plan.endsHash = hash;
    plan.made = true;
    return true;
}

// What the parts of a step share.
struct PartStep {
    Node* nodes;
    Beam* beams;
    std::size_t nodeCount;
    StepPlan* plan;
    double* peakTension;
    double* peakCompression;
    double dt;
};

// The record a part keeps of a beam whose first end it owns: its length,
// strain, peaks and hash share; a failure noted, a beam that holds in the
// range.
VARTOK_INLINE void recordBeam(const PartStep& s, std::size_t j, double len, double strain,
                              const Node& A, const Node& B, StepPartResult& out,
                              StrainRange& range)
{
    s.beams[j].length = len;
    double& tension = s.peakTension[j];
    double& compression = s.peakCompression[j];
    if (strain > tension)
        tension = strain;
    if (strain < compression)
        compression = strain;
    if (VARTOK_RARELY(isFailureStrain(strain)))
        out.failing.push_back(FailingBeam{j, strain, A.pos, B.pos});
    else
        range.add(strain);
}

// Whether joint index k is one the structure has; a part meeting one that is
// not stops using the plan's lists (the step makes them anew).
VARTOK_INLINE bool inStructure(const PartStep& s, int32_t k)
{
    return static_cast<uint32_t>(k) < s.nodeCount;
}

// How far ahead in a run of beams their records and peaks are asked for
// from memory: the processor's own prefetching, following many streams at
// once (beams, two peaks, several runs of joints), falls behind a little.
const std::size_t kPrefetchBeams = 32;

// And in a run of joints (about 1.4 KiB ahead).
const uint32_t kPrefetchJoints = 16;

VARTOK_INLINE void prefetchJoint(const Node* joint)
{
#if defined(__GNUC__)
    __builtin_prefetch(joint, 1);
#else
    (void)joint;
#endif
}

VARTOK_INLINE void prefetchBeam(const PartStep& s, std::size_t j)
{
#if defined(__GNUC__)
    __builtin_prefetch(s.beams + j, 1);
    __builtin_prefetch(s.peakTension + j, 0);
    __builtin_prefetch(s.peakCompression + j, 0);
#else
    (void)s;
    (void)j;
#endif
}

// One unbroken beam of part `part`: its force, the record when the part owns
// its first end, the sums on the ends the part owns.
VARTOK_INLINE void partBeam(const PartStep& s, const uint32_t* owner, uint32_t part, std::size_t j,
                            StepPartResult& out, StrainRange& range)
{
    const Beam& beam = s.beams[j];
    Node& A = s.nodes[beam.a];
    Node& B = s.nodes[beam.b];
    const Vec2 d = B.pos - A.pos;
    double len = length(d);
    if (len == 0.0)
        len = kLengthFloor;
    const Vec2 f = (kStructureStiffness * (len - beam.restLength)) * d / len;
    const bool ownsA = owner[beam.a] == part;
    if (ownsA) {
        const double strain = len / beam.restLength - 1.0;
        recordBeam(s, j, len, strain, A, B, out, range);
        A.force += f;
    }
    if (owner[beam.b] == part)
        B.force -= f;
}

#if defined(__SSE2__)
// The rest of two unbroken beams of part `part` (startPair made the part that
// only reads): force, the record of those whose first end it owns, the sums on
// the ends it owns, in beam order.
// Which of a pair's four ends the part owns.
struct PairOwners {
    bool a0, b0, a1, b1;
};

VARTOK_INLINE void finishPartPair(const PartStep& s, const SpringPair& p, PairOwners owns,
                                  StepPartResult& out, StrainRange& range,
                                  PackedStrainRange& packedRange, __m128d stiffness)
{
    const std::size_t j = p.j;
    const __m128d rest = _mm_set_pd(p.second->restLength, p.first->restLength);
    const PairForce r = pairForce(p.dx, p.dy, p.len, rest, stiffness);
    const bool ownsA0 = owns.a0;
    const bool ownsA1 = owns.a1;
    if (VARTOK_RARELY(!(ownsA0 & ownsA1))) {
        // One of the two is recorded by another part.
        double lengths[2];
        double strains[2];
        _mm_storeu_pd(lengths, r.len);
        _mm_storeu_pd(strains, r.strain);
        if (ownsA0)
            recordBeam(s, j, lengths[0], strains[0], *p.A0, *p.B0, out, range);
        if (ownsA1)
            recordBeam(s, j + 1, lengths[1], strains[1], *p.A1, *p.B1, out, range);
    } else {
        _mm_storel_pd(&p.first->length, r.len);
        _mm_storeh_pd(&p.second->length, r.len);
        updatePeaks(s.peakTension + j, s.peakCompression + j, r.strain);
        const __m128d failed = failedLanes(r.strain);
        packedRange.add(r.strain, failed);
        const int mask = _mm_movemask_pd(failed);
        if (VARTOK_RARELY(mask != 0)) {
            if (mask & 1)
                out.failing.push_back(FailingBeam{j, _mm_cvtsd_f64(r.strain), p.A0->pos, p.B0->pos});
            if (mask & 2)
                out.failing.push_back(FailingBeam{j + 1,
                                                  _mm_cvtsd_f64(_mm_unpackhi_pd(r.strain, r.strain)),
                                                  p.A1->pos, p.B1->pos});
        }
    }
    // The sums in beam order, each read after the one before was written
    // (the two beams may share ends).
    const __m128d f0 = _mm_unpacklo_pd(r.fx, r.fy);
    const __m128d f1 = _mm_unpackhi_pd(r.fx, r.fy);
    if (ownsA0)
        _mm_storeu_pd(&p.A0->force.x, _mm_add_pd(_mm_loadu_pd(&p.A0->force.x), f0));
    if (owns.b0)
        _mm_storeu_pd(&p.B0->force.x, _mm_sub_pd(_mm_loadu_pd(&p.B0->force.x), f0));
    if (ownsA1)
        _mm_storeu_pd(&p.A1->force.x, _mm_add_pd(_mm_loadu_pd(&p.A1->force.x), f1));
    if (owns.b1)
        _mm_storeu_pd(&p.B1->force.x, _mm_sub_pd(_mm_loadu_pd(&p.B1->force.x), f1));
}
#endif

// The sums of one part: each of its joints starts with its weight, then its
// beams in index order add their forces to the ends it owns.
void sumPart(void* context, int partIndex)
{
    const PartStep& s = *static_cast<const PartStep*>(context);
    const StepPlan& plan = *s.plan;
    const uint32_t part = static_cast<uint32_t>(partIndex);
    StepPartResult& out = s.plan->parts[part];
    out.failing.clear();
    out.strayEnd = false;
    for (uint32_t r = plan.firstJointRun[part]; r < plan.firstJointRun[part + 1]; ++r) {
        Node* joint = s.nodes + plan.jointRuns[2 * r];
        uint32_t k = plan.jointRuns[2 * r + 1];
        for (; k > kPrefetchJoints; --k, ++joint) {
            prefetchJoint(joint + kPrefetchJoints);
            setWeight(*joint);
        }
        for (; k > 0; --k, ++joint)
            setWeight(*joint);
    }
    const uint32_t* owner = plan.owner.data();
    uint64_t hash = 0;
    StrainRange range;
#if defined(__SSE2__)
    const __m128d stiffness = _mm_set1_pd(kStructureStiffness);
    PackedStrainRange packedRange;
#endif
    for (uint32_t r = plan.firstBeamRun[part]; r < plan.firstBeamRun[part + 1]; ++r) {
        std::size_t j = plan.beamRuns[2 * r];
        const uint32_t countWord = plan.beamRuns[2 * r + 1];
        const std::size_t end = j + (countWord & ~kInnerRun);
        // Beams naming joints the structure does not have, or one of them
        // and a neighbour, go one at a time.
        const auto single = [&](std::size_t i) {
            const Beam& beam = s.beams[i];
            if (VARTOK_RARELY(!inStructure(s, beam.a) || !inStructure(s, beam.b))) {
                out.strayEnd = true;
                return;
            }
            if (owner[beam.a] == part)
                hash += endsTerm(i, beam);
            if (!beam.broken)
                partBeam(s, owner, part, i, out, range);
        };
#if defined(__SSE2__)
        if ((countWord & kInnerRun) != 0) {
            // A run of beams with both ends in the part: two at a time, each
            // pair checked to be still so (then the part owns all four
            // ends: nothing else to look up), else one at a time.
            SpringPair pending = {};
            bool isPending = false;
            const PairOwners all = {true, true, true, true};
            for (; j + 1 < end; j += 2) {
                Beam& first = s.beams[j];
                Beam& second = s.beams[j + 1];
                const bool usual = ((first.broken | second.broken) == 0) &
                                   inStructure(s, first.a) & inStructure(s, first.b) &
                                   inStructure(s, second.a) & inStructure(s, second.b);
                if (VARTOK_RARELY(!usual || owner[first.a] != part || owner[first.b] != part ||
                                  owner[second.a] != part || owner[second.b] != part)) {
                    if (isPending)
                        finishPartPair(s, pending, all, out, range, packedRange, stiffness);
                    isPending = false;
                    single(j);
                    single(j + 1);
                    continue;
                }
                hash += endsTerm(j, first) + endsTerm(j + 1, second);
                if (j + kPrefetchBeams < end)
                    prefetchBeam(s, j + kPrefetchBeams);
                const SpringPair next = startPair(s.nodes, first, second, j);
                if (isPending)
                    finishPartPair(s, pending, all, out, range, packedRange, stiffness);
                pending = next;
                isPending = true;
            }
            if (isPending)
                finishPartPair(s, pending, all, out, range, packedRange, stiffness);
            for (; j < end; ++j)
                single(j);
            continue;
        }
        // Two at a time, each pair started (positions and square root) before
        // the one ahead of it is finished, as on one thread.
        SpringPair pending = {};
        PairOwners pendingOwners = {};
        bool isPending = false;
        for (; j + 1 < end; j += 2) {
            Beam& first = s.beams[j];
            Beam& second = s.beams[j + 1];
            if (VARTOK_RARELY((first.broken | second.broken) != 0 || !inStructure(s, first.a) ||
                              !inStructure(s, first.b) || !inStructure(s, second.a) ||
                              !inStructure(s, second.b))) {
                if (isPending)
                    finishPartPair(s, pending, pendingOwners, out, range, packedRange, stiffness);
                isPending = false;
                single(j);
                single(j + 1);
                continue;
            }
            const PairOwners owns = {owner[first.a] == part, owner[first.b] == part,
                                     owner[second.a] == part, owner[second.b] == part};
            hash += (owns.a0 ? endsTerm(j, first) : 0) + (owns.a1 ? endsTerm(j + 1, second) : 0);
            const SpringPair next = startPair(s.nodes, first, second, j);
            if (isPending)
                finishPartPair(s, pending, pendingOwners, out, range, packedRange, stiffness);
            pending = next;
            pendingOwners = owns;
            isPending = true;
        }
        if (isPending)
            finishPartPair(s, pending, pendingOwners, out, range, packedRange, stiffness);
#endif
        for (; j < end; ++j)
            single(j);
    }
#if defined(__SSE2__)
    packedRange.foldInto(range);
#endif
    out.endsHash = hash;
    out.maxStrain = range.max;
    out.minStrain = range.min;
    out.nanStrain = range.nan;
}

// The moves of one part's joints, the parts taken from the last: those the
// sums finished last still have their joints in the cache.
void movePart(void* context, int partIndex)
{
    const PartStep& s = *static_cast<const PartStep*>(context);
    const StepPlan& plan = *s.plan;
    const uint32_t part = static_cast<uint32_t>(plan.parts.size() - 1 - static_cast<std::size_t>(partIndex));
    for (uint32_t r = plan.firstJointRun[part]; r < plan.firstJointRun[part + 1]; ++r) {
        Node* joint = s.nodes + plan.jointRuns[2 * r];
        uint32_t k = plan.jointRuns[2 * r + 1];
        for (; k > kPrefetchJoints; --k, ++joint) {
            prefetchJoint(joint + kPrefetchJoints);
            integrateFreeNode(*joint, s.dt);
        }
        for (; k > 0; --k, ++joint)
            integrateFreeNode(*joint, s.dt);
    }
}

// The beams that failed in a step by parts break, in beam order: each throws
// its debris from where its ends were, so the rand() draws come in the order
// of the step beam by beam, and the first failure is recorded.
VARTOK_COLD void breakFailingBeams(World& w, RunRecord& record)
{
    std::vector<FailingBeam> failing;
    for (const StepPartResult& part : w.stepPlan.parts)
        failing.insert(failing.end(), part.failing.begin(), part.failing.end());
    std::sort(failing.begin(), failing.end(),
              [](const FailingBeam& p, const FailingBeam& q) { return p.beam < q.beam; });
    for (const FailingBeam& f : failing) {
        Beam& beam = w.beams[f.beam];
        beam.broken = 1;
        w.debris.emitDebris(f.a, f.b);
        recordFailure(beam, f.beam, f.strain, record);
    }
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

namespace {

// The step by parts (the top of the file). False, with no joint moved, when a
// beam names a joint the structure does not have: the caller then makes the
// step beam by beam.
bool stepByParts(World& w, int threads, double dt, RunRecord& record)
{
    StepPlan& plan = w.stepPlan;
    PartStep s = {w.nodes.data(), w.beams.data(), w.nodes.size(), &plan, w.peakTension.data(),
                  w.peakCompression.data(), dt};
    for (int attempt = 0;; ++attempt) {
        runParts(threads, static_cast<int>(plan.parts.size()), sumPart, &s);
        uint64_t hash = 0;
        bool stray = false;
        for (const StepPartResult& part : plan.parts) {
            hash += part.endsHash;
            stray = stray || part.strayEnd;
        }
        if (VARTOK_RARELY(stray))
            return false;
        if (VARTOK_LIKELY(hash == plan.endsHash))
            break;
        // Beams that join other joints than the plan was made for: the sums
        // are made again with a plan for them (what was written so far, the
        // lengths and peaks, is written again with the same values).
        if (attempt > 0 || !makePlan(plan, w.nodes, w.beams, plan.partBeams))
            return false;
    }
    StrainRange range;
    std::size_t failing = 0;
    for (const StepPartResult& part : plan.parts) {
        range.merge(part.maxStrain, part.minStrain, part.nanStrain);
        failing += part.failing.size();
    }
    runParts(threads, static_cast<int>(plan.parts.size()), movePart, &s);
    if (VARTOK_RARELY(failing > 0))
        breakFailingBeams(w, record);
    w.stepMaxStrain = range.max;
    w.stepMinStrain = range.min;
    w.stepNaNStrain = range.nan ? 1 : 0;
    w.debris.stepDebris(dt);
    return true;
}

}  // namespace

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
    const std::size_t partBeams = partBeamsFor(stepPartBeams, beams.size());
    const bool byParts = stepPartBeams > 0 || (stepPartBeams == 0 && threads > 1);
    StepPlan& plan = stepPlan;
    const bool planFits = plan.made && plan.nodeCount == nodes.size() &&
                          plan.beamCount == beams.size() && plan.partBeams == partBeams;
    if (byParts && (planFits || makePlan(plan, nodes, beams, partBeams)) &&
        stepByParts(*this, threads, dt, record))
        return;
    // The springs as applySpringForces(nodes, beams, stiffness, 1) adds them,
    // with the run's record kept on the way.
    StrainRange range;
    Node* node = nodes.data();
    const std::size_t nodeCount = nodes.size();
#if defined(VARTOK_WIDE_STEP)
    const bool wide = stepVectorLanes != 2 && wideStepAvailable();
    if (wide && (stepWeightsInSprings > 0 ||
                 (stepWeightsInSprings == 0 && beams.size() >= kWeightsInSpringsBeams))) {
        // Each joint's weight set where its first beam meets it, and in the
        // moves for those no beam met (see the top of the file).
        stepTouched.resize(nodeCount);
        uint8_t* touched = stepTouched.data();
        applySpringsWide<true, true>(node, beams.data(), beams.size(), kStructureStiffness, debris,
                                     &record, range, touched);
        for (std::size_t k = 0; k < nodeCount; ++k) {
            if (!touched[k])
                setWeight(node[k]);
            touched[k] = 0;
            integrateFreeNode(node[k], dt);
        }
    } else if (wide) {
        applyGravity(nodes);
        applySpringsWide<true, false>(node, beams.data(), beams.size(), kStructureStiffness, debris,
                                      &record, range, nullptr);
        integrateFreeNodes(node, nodeCount, dt);
    } else
#endif
    {
        applyGravity(nodes);
        applySprings<true, true>(node, beams.data(), beams.size(), kStructureStiffness, debris,
                                 &record, range);
        integrateFreeNodes(node, nodeCount, dt);
    }
    stepMaxStrain = range.max;
    stepMinStrain = range.min;
    stepNaNStrain = range.nan ? 1 : 0;
    debris.stepDebris(dt);
}
