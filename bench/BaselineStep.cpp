// The structure step as it was before it kept a record of the run (first
// failure, peak strains): a frozen copy, so that the benchmark can time the
// step against it side by side. Not used by the game.
#include "bench/BaselineStep.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__GNUC__)
#define BASELINE_COLD __attribute__((noinline, cold))
#define BASELINE_INLINE inline __attribute__((always_inline))
#define BASELINE_RARELY(condition) __builtin_expect(static_cast<bool>(condition), 0)
#else
#define BASELINE_COLD
#define BASELINE_INLINE inline
#define BASELINE_RARELY(condition) (condition)
#endif

namespace baseline {

const double kLengthFloor = 0.01;              // world units, when a beam's ends coincide
const double kStructureStiffness = 10000000.0; // N per world unit of elongation
const double kFailureStrainTension = 0.038;    // breaks when the strain is greater
const double kFailureStrainCompression = -0.05;// breaks when the strain is smaller
const double kLinearDamping = 4000.0;          // N per (world unit per second)
const double kQuadraticDamping = 3000.0;       // N per (world unit per second)^2, per component

}  // namespace baseline

namespace baseline {

// A beam past its strain limit fails and throws its debris. Out of line, so
// that the spring loops keep their values in registers.
BASELINE_COLD void breakBeam(Beam& beam, const Node& A, const Node& B, ParticleSystem& debris)
{
    beam.broken = 1;
    debris.emitDebris(A.pos, B.pos);
}

// The spring of one unbroken beam. The debris is emitted inside the pass, so
// the rand() draws come in beam order.
template <bool kBreaking>
BASELINE_INLINE void applySpring(Node* nodes, Beam& beam, double stiffness, ParticleSystem& debris)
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
        if (BASELINE_RARELY(strain > kFailureStrainTension || strain < kFailureStrainCompression))
            breakBeam(beam, A, B, debris);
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
BASELINE_INLINE SpringPair startPair(Node* nodes, Beam& first, Beam& second)
{
    SpringPair p;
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

// The rest: force, length, strain test, then the sums, first beam before second.
template <bool kBreaking>
BASELINE_INLINE void finishPair(const SpringPair& p, __m128d stiffness, ParticleSystem& debris)
{
    __m128d len = p.len;
    const __m128d coincident = _mm_cmpeq_pd(len, _mm_setzero_pd());
    if (BASELINE_RARELY(_mm_movemask_pd(coincident) != 0))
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
        const __m128d failed = _mm_or_pd(_mm_cmpgt_pd(strain, _mm_set1_pd(kFailureStrainTension)),
                                         _mm_cmplt_pd(strain, _mm_set1_pd(kFailureStrainCompression)));
        const int mask = _mm_movemask_pd(failed);
        if (BASELINE_RARELY(mask != 0)) {
            if (mask & 1)
                breakBeam(*p.first, *p.A0, *p.B0, debris);
            if (mask & 2)
                breakBeam(*p.second, *p.A1, *p.B1, debris);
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
template <bool kBreaking>
void applySprings(Node* nodes, Beam* beams, std::size_t count, double stiffness,
                  ParticleSystem& debris)
{
    std::size_t j = 0;
#if defined(__SSE2__)
    const __m128d packedStiffness = _mm_set1_pd(stiffness);
    SpringPair pending = {};
    bool isPending = false;
    for (; j + 1 < count; j += 2) {
        Beam& first = beams[j];
        Beam& second = beams[j + 1];
        if (BASELINE_RARELY(first.broken | second.broken)) {
            if (isPending)
                finishPair<kBreaking>(pending, packedStiffness, debris);
            isPending = false;
            if (!first.broken)
                applySpring<kBreaking>(nodes, first, stiffness, debris);
            if (!second.broken)
                applySpring<kBreaking>(nodes, second, stiffness, debris);
            continue;
        }
        const SpringPair next = startPair(nodes, first, second);
        if (isPending)
            finishPair<kBreaking>(pending, packedStiffness, debris);
        pending = next;
        isPending = true;
    }
    if (isPending)
        finishPair<kBreaking>(pending, packedStiffness, debris);
#endif
    for (; j < count; ++j)
        if (!beams[j].broken)
            applySpring<kBreaking>(nodes, beams[j], stiffness, debris);
}

}  // namespace baseline

namespace baseline {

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

}  // namespace baseline

void baselineStep(World& world, double dt)
{
    world.applyGravity(world.nodes);
    baseline::applySprings<true>(world.nodes.data(), world.beams.data(), world.beams.size(),
                                 baseline::kStructureStiffness, world.debris);
    baseline::integrateFreeNodes(world.nodes.data(), world.nodes.size(), dt);
    world.debris.stepDebris(dt);
}
