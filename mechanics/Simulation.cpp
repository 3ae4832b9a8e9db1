// The structure as a mass-spring system: every beam a linear spring carrying
// its own weight, gravity and the train's wheel loads on the joints, linear and
// quadratic damping, and beams that fail when overstretched or overcompressed.
#include "mechanics/World.h"

#include <cstddef>
#include <vector>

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

const double kGravityY = -9.81;                // m/s^2, downwards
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
    node.force = Vec2(0.0, kGravityY * node.mass);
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

// A beam past its strain limit fails and throws its debris; with a record, the
// first failure of the run is kept. Out of line, so that the spring loops keep
// their values in registers.
VARTOK_COLD void breakBeam(Beam& beam, const Node& A, const Node& B, ParticleSystem& debris,
                           double strain, RunRecord* record)
{
    beam.broken = 1;
    debris.emitDebris(A.pos, B.pos);
    if (!record)
        return;
    const std::size_t j = static_cast<std::size_t>(&beam - record->beams);
    if (beam.a == beam.b) {
        // A beam from a joint to itself has no length to strain: its infinite
        // strain is no failure and no peak.
        record->peakTension[j] = 0.0;
        record->peakCompression[j] = 0.0;
        return;
    }
    BeamFailure& first = *record->firstFailure;
    if (first.beam >= 0)
        return;
    first.beam = static_cast<int32_t>(j);
    first.a = beam.a;
    first.b = beam.b;
    first.pass = record->pass;
    first.time = record->time;
    first.strain = strain;
    first.mode = strain > kFailureStrainTension ? Stretched : Compressed;
}

// The spring of one unbroken beam, index j. The debris is emitted inside the
// pass, so the rand() draws come in beam order. With kRecording (the World's
// own step, breaking on) the strain also goes into the beam's peaks.
template <bool kBreaking, bool kRecording>
VARTOK_INLINE void applySpring(Node* nodes, Beam& beam, std::size_t j, double stiffness,
                               ParticleSystem& debris, RunRecord* record)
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
        if (VARTOK_RARELY(strain > kFailureStrainTension || strain < kFailureStrainCompression))
            breakBeam(beam, A, B, debris, strain, kRecording ? record : nullptr);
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

// The rest: force, length, strain test (and peaks), then the sums, first beam
// before second. The packed maximum and minimum take the strain when it is
// greater (smaller), else the peak, just as the scalar comparisons do.
template <bool kBreaking, bool kRecording>
VARTOK_INLINE void finishPair(const SpringPair& p, __m128d stiffness, ParticleSystem& debris,
                              RunRecord* record)
{
    __m128d len = p.len;
    const __m128d coincident = _mm_cmpeq_pd(len, _mm_setzero_pd());
    if (VARTOK_RARELY(_mm_movemask_pd(coincident) != 0))
        len = _mm_or_pd(_mm_andnot_pd(coincident, len),
                        _mm_and_pd(coincident, _mm_set1_pd(kLengthFloor)));
    const __m128d rest = _mm_set_pd(p.second->restLength, p.first->restLength);
    const __m128d scale = _mm_mul_pd(stiffness, _mm_sub_pd(len, rest));
    const __m128d fx = _mm_div_pd(_mm_mul_pd(scale, p.dx), len);
    const __m128d fy = _mm_div_pd(_mm_mul_pd(scale, p.dy), len);
    _mm_storel_pd(&p.first->length, len);
    _mm_storeh_pd(&p.second->length, len);
    if (kBreaking) {
        const __m128d strain = _mm_sub_pd(_mm_div_pd(len, rest), _mm_set1_pd(1.0));
        if (kRecording) {
            double* tension = record->peakTension + p.j;
            double* compression = record->peakCompression + p.j;
            _mm_storeu_pd(tension, _mm_max_pd(strain, _mm_loadu_pd(tension)));
            _mm_storeu_pd(compression, _mm_min_pd(strain, _mm_loadu_pd(compression)));
        }
        const __m128d failed = _mm_or_pd(_mm_cmpgt_pd(strain, _mm_set1_pd(kFailureStrainTension)),
                                         _mm_cmplt_pd(strain, _mm_set1_pd(kFailureStrainCompression)));
        const int mask = _mm_movemask_pd(failed);
        if (VARTOK_RARELY(mask != 0)) {
            RunRecord* const r = kRecording ? record : nullptr;
            if (mask & 1)
                breakBeam(*p.first, *p.A0, *p.B0, debris, _mm_cvtsd_f64(strain), r);
            if (mask & 2)
                breakBeam(*p.second, *p.A1, *p.B1, debris,
                          _mm_cvtsd_f64(_mm_unpackhi_pd(strain, strain)), r);
        }
    }
    // The two beams may share ends: each sum is read after the previous one
    // was written.
    const __m128d f0 = _mm_unpacklo_pd(fx, fy);
    const __m128d f1 = _mm_unpackhi_pd(fx, fy);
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
                  ParticleSystem& debris, RunRecord* record)
{
    std::size_t j = 0;
#if defined(__SSE2__)
    const __m128d packedStiffness = _mm_set1_pd(stiffness);
    SpringPair pending = {};
    bool isPending = false;
    for (; j + 1 < count; j += 2) {
        Beam& first = beams[j];
        Beam& second = beams[j + 1];
        if (VARTOK_RARELY(first.broken | second.broken)) {
            if (isPending)
                finishPair<kBreaking, kRecording>(pending, packedStiffness, debris, record);
            isPending = false;
            if (!first.broken)
                applySpring<kBreaking, kRecording>(nodes, first, j, stiffness, debris, record);
            if (!second.broken)
                applySpring<kBreaking, kRecording>(nodes, second, j + 1, stiffness, debris,
                                                   record);
            continue;
        }
        const SpringPair next = startPair(nodes, first, second, j);
        if (isPending)
            finishPair<kBreaking, kRecording>(pending, packedStiffness, debris, record);
        pending = next;
        isPending = true;
    }
    if (isPending)
        finishPair<kBreaking, kRecording>(pending, packedStiffness, debris, record);
#endif
    for (; j < count; ++j)
        if (!beams[j].broken)
            applySpring<kBreaking, kRecording>(nodes, beams[j], j, stiffness, debris, record);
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
    if (breaking)
        applySprings<true, false>(nodeList.data(), beamList.data(), beamList.size(), stiffness,
                                  debris, nullptr);
    else
        applySprings<false, false>(nodeList.data(), beamList.data(), beamList.size(), stiffness,
                                   debris, nullptr);
}

namespace {

// Semi-implicit Euler for the free joints. A joint without mass (only
// possible when its beams have coincident ends) stays where it is rather than
// dividing by zero.
void integrateFreeNodes(Node* nodes, std::size_t count, double dt)
{
    for (std::size_t k = 0; k < count; ++k) {
        Node& node = nodes[k];
        if (node.kind > Free || node.mass == 0.0)
            continue;
        const Vec2 damped = node.force - kLinearDamping * node.vel
                          - kQuadraticDamping * signedSquare(node.vel);
        const Vec2 acceleration = damped / node.mass;
        node.vel += dt * acceleration;
        node.pos += dt * node.vel;
    }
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

    // The springs as applySpringForces(nodes, beams, stiffness, 1) adds them,
    // with the run's record kept on the way.
    applyGravity(nodes);
    applySprings<true, true>(nodes.data(), beams.data(), beams.size(), kStructureStiffness,
                             debris, &record);
    integrateFreeNodes(nodes.data(), nodes.size(), dt);
    debris.stepDebris(dt);
}
