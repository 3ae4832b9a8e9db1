// The structure model on generated trusses: the cost of one simulation step
// per beam, alone and followed by the train's step, against a floor (the same
// arithmetic in the leanest loop over structure-of-arrays data), and the cost
// of starting a simulation (pruning, reset, masses); and the step against a
// frozen copy of itself from before it kept the run's record.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The floor also in AVX lanes, as the step takes them where it can.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VARTOK_BENCH_WIDE 1
#include <immintrin.h>
#define VARTOK_BENCH_AVX __attribute__((target("avx")))
#endif

#include "bench/BaselineStep.h"
#include "mechanics/WorkerPool.h"
#include "files/DataFiles.h"
#include "mechanics/Limits.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/LatticeGenerator.h"
#include "tests/support/TrussGenerator.h"

namespace {

using model_test::brokenBeams;

const double kFrameSeconds = 0.005;  // s, the longest step the main loop takes
const int kRoundBeamSteps = 20000;   // beams times steps in one timed round of the side-by-side run
const int kCheckSteps = 20;          // steps of the floor compared with the step before timing it

using Clock = std::chrono::steady_clock;

// Checks that failed: the program exits 1 after the benchmarks when any did.
int failedChecks = 0;

// The step's constants, as the simulation uses them.
const double kGravityY = -9.81;                 // m/s^2
const double kLengthFloor = 0.01;               // world units
const double kStructureStiffness = 10000000.0;  // N per world unit
const double kLinearDamping = 4000.0;           // N per (world unit per second)
const double kQuadraticDamping = 3000.0;        // N per (world unit per second)^2

// The truss of about this many beams, stepped on one thread.
void buildForBeams(World& world, int beams)
{
    TrussSpec spec;
    spec.panels = trussPanelsForBeams(beams);
    buildTruss(world, spec);
    world.stepThreads = 1;
}

void setPerBeamCounters(benchmark::State& state, std::size_t beamCount)
{
    const double beams = static_cast<double>(beamCount);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(beamCount));
    state.counters["beams"] = beams;
    state.counters["per_beam"] = benchmark::Counter(
        beams, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void stepTruss(benchmark::State& state)
{
    World world;
    buildForBeams(world, static_cast<int>(state.range(0)));
    world.startSimulation();
    for (auto _ : state)
        world.step(kFrameSeconds);

    setPerBeamCounters(state, world.beams.size());
    state.counters["broken"] = brokenBeams(world);
}
BENCHMARK(stepTruss)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000);

// The game's train pass: the structure's step, then the train's. A train that
// has left the bridge is sent again (untimed), so every timed step has a train.
bool sendTrain(World& world)
{
    world.startSimulationAndFindDeck();
    return world.train.startTrain(world) == 1;
}

void stepWithTrainTruss(benchmark::State& state)
{
    World world;
    buildForBeams(world, static_cast<int>(state.range(0)));
    if (std::FILE* probe = std::fopen(kDefaultTrain, "r")) {
        std::fclose(probe);
    } else {
        state.SkipWithError("data/sbahn.trn not found: run from the repository root");
        return;
    }
    if (world.train.loadTrain(kDefaultTrain) != 1 || !sendTrain(world)) {
        state.SkipWithError("the train cannot be placed on the truss");
        return;
    }
    int runs = 1;
    for (auto _ : state) {
        world.step(kFrameSeconds);
        if (world.train.stepTrain(kFrameSeconds) == 1) {
            state.PauseTiming();
            sendTrain(world);
            ++runs;
            state.ResumeTiming();
        }
    }

    setPerBeamCounters(state, world.beams.size());
    state.counters["broken"] = brokenBeams(world);
    state.counters["runs"] = runs;
}
BENCHMARK(stepWithTrainTruss)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);

// The floor: a step's arithmetic in the leanest form we can write, over
// structure-of-arrays data (positions, velocities and forces as arrays of
// Vec2, so that a joint's x and y come with one load, as the spring needs
// them), with nothing else: no records, no debris, no aliasing the compiler
// has to allow for. Per joint the weight and load, per beam the ends' positions
// through its indices, d, the length with one square root (and the floor for
// coincident ends), the spring force and its sums on the two ends, then per
// free joint the integration: each operation as the step does it, two beams
// per SSE2 instruction where the step packs them too (one per lane, the same
// rounding). With kFailureTest it also stores each length and does the
// strain test (one more division per beam), as the step must.
struct FloorTruss {
    std::vector<Vec2> pos, vel, force;
    std::vector<double> mass, load;
    std::vector<uint8_t> moves;  // 1 for a free joint with mass
    std::vector<int32_t> ends;   // beam j joins ends[2j] to ends[2j + 1]
    std::vector<double> restLength, length;
    std::vector<uint8_t> broken;

    explicit FloorTruss(const World& world)
    {
        for (const Node& node : world.nodes) {
            pos.push_back(node.pos);
            vel.push_back(node.vel);
            force.push_back(Vec2());
            mass.push_back(node.mass);
            load.push_back(node.load);
            moves.push_back(node.kind <= Free && node.mass != 0.0 ? 1 : 0);
        }
        for (const Beam& beam : world.beams) {
            ends.push_back(beam.a);
            ends.push_back(beam.b);
            restLength.push_back(beam.restLength);
            length.push_back(beam.length);
            broken.push_back(static_cast<uint8_t>(beam.broken));
        }
    }

    std::size_t beamCount() const { return restLength.size(); }

    int brokenCount() const
    {
        int count = 0;
        for (uint8_t b : broken)
            count += b;
        return count;
    }

    void applyGravity()
    {
        Vec2* __restrict f = force.data();
        const double* __restrict m = mass.data();
        const double* __restrict ld = load.data();
        for (std::size_t k = 0; k < force.size(); ++k) {
            double y = kGravityY * m[k];
            if (ld[k] != 0.0)
                y = y - ld[k];
            f[k] = Vec2(0.0, y);
        }
    }

    // One beam, one operation at a time.
    template <bool kFailureTest>
    void applySpring(std::size_t j)
    {
        const int32_t a = ends[2 * j];
        const int32_t b = ends[2 * j + 1];
        const Vec2 d = pos[b] - pos[a];
        double l = ::length(d);
        if (l == 0.0)
            l = kLengthFloor;
        const Vec2 g = (kStructureStiffness * (l - restLength[j])) * d / l;
        if (kFailureTest) {
            length[j] = l;
            const double strain = l / restLength[j] - 1.0;
            if (strain > kFailureStrainTension || strain < kFailureStrainCompression)
                broken[j] = 1;
        }
        force[a] += g;
        force[b] -= g;
    }

    void integrate(double dt)
    {
        Vec2* __restrict p = pos.data();
        Vec2* __restrict v = vel.data();
        const Vec2* __restrict f = force.data();
        const double* __restrict m = mass.data();
        const uint8_t* __restrict mv = moves.data();
        for (std::size_t k = 0; k < pos.size(); ++k) {
            if (!mv[k])
                continue;
            const Vec2 damped = f[k] - kLinearDamping * v[k]
                              - kQuadraticDamping * Vec2(std::fabs(v[k].x) * v[k].x,
                                                         std::fabs(v[k].y) * v[k].y);
            v[k] += dt * (damped / m[k]);
            p[k] += dt * v[k];
        }
    }

    template <bool kFailureTest>
    void step(double dt)
    {
        applyGravity();
        std::size_t j = 0;
#if defined(__SSE2__)
        Vec2* __restrict p = pos.data();
        Vec2* __restrict f = force.data();
        const int32_t* __restrict e = ends.data();
        const double* __restrict rest = restLength.data();
        double* __restrict len = length.data();
        uint8_t* __restrict br = broken.data();
        const __m128d stiffness = _mm_set1_pd(kStructureStiffness);
        const __m128d lengthFloor = _mm_set1_pd(kLengthFloor);
        const __m128d one = _mm_set1_pd(1.0);
        const __m128d tension = _mm_set1_pd(kFailureStrainTension);
        const __m128d compression = _mm_set1_pd(kFailureStrainCompression);
        const std::size_t count = beamCount();
        for (; j + 1 < count; j += 2) {
            if (kFailureTest && (br[j] | br[j + 1])) {
                if (!br[j])
                    applySpring<kFailureTest>(j);
                if (!br[j + 1])
                    applySpring<kFailureTest>(j + 1);
                continue;
            }
            Vec2& a0 = f[e[2 * j]];
            Vec2& b0 = f[e[2 * j + 1]];
            Vec2& a1 = f[e[2 * j + 2]];
            Vec2& b1 = f[e[2 * j + 3]];
            const __m128d d0 = _mm_sub_pd(_mm_loadu_pd(&p[e[2 * j + 1]].x), _mm_loadu_pd(&p[e[2 * j]].x));
            const __m128d d1 = _mm_sub_pd(_mm_loadu_pd(&p[e[2 * j + 3]].x), _mm_loadu_pd(&p[e[2 * j + 2]].x));
            const __m128d dx = _mm_unpacklo_pd(d0, d1);
            const __m128d dy = _mm_unpackhi_pd(d0, d1);
            __m128d l = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)));
            const __m128d zero = _mm_cmpeq_pd(l, _mm_setzero_pd());
            if (_mm_movemask_pd(zero))
                l = _mm_or_pd(_mm_andnot_pd(zero, l), _mm_and_pd(zero, lengthFloor));
            const __m128d r = _mm_loadu_pd(rest + j);
            const __m128d s = _mm_mul_pd(stiffness, _mm_sub_pd(l, r));
            const __m128d gx = _mm_div_pd(_mm_mul_pd(s, dx), l);
            const __m128d gy = _mm_div_pd(_mm_mul_pd(s, dy), l);
            if (kFailureTest) {
                _mm_storeu_pd(len + j, l);
                const __m128d strain = _mm_sub_pd(_mm_div_pd(l, r), one);
                const int failed = _mm_movemask_pd(
                    _mm_or_pd(_mm_cmpgt_pd(strain, tension), _mm_cmplt_pd(strain, compression)));
                if (failed) {
                    br[j] = failed & 1;
                    br[j + 1] = (failed >> 1) & 1;
                }
            }
            const __m128d g0 = _mm_unpacklo_pd(gx, gy);
            const __m128d g1 = _mm_unpackhi_pd(gx, gy);
            _mm_storeu_pd(&a0.x, _mm_add_pd(_mm_loadu_pd(&a0.x), g0));
            _mm_storeu_pd(&b0.x, _mm_sub_pd(_mm_loadu_pd(&b0.x), g0));
            _mm_storeu_pd(&a1.x, _mm_add_pd(_mm_loadu_pd(&a1.x), g1));
            _mm_storeu_pd(&b1.x, _mm_sub_pd(_mm_loadu_pd(&b1.x), g1));
        }
#endif
        for (; j < beamCount(); ++j)
            if (!kFailureTest || !broken[j])
                applySpring<kFailureTest>(j);
        integrate(dt);
    }

#if defined(VARTOK_BENCH_WIDE)
    // The same with four beams to an AVX instruction, as the step packs them
    // where the processor has AVX.
    template <bool kFailureTest>
    VARTOK_BENCH_AVX void stepWide(double dt)
    {
        applyGravity();
        std::size_t j = 0;
        Vec2* __restrict p = pos.data();
        Vec2* __restrict f = force.data();
        const int32_t* __restrict e = ends.data();
        const double* __restrict rest = restLength.data();
        double* __restrict len = length.data();
        uint8_t* __restrict br = broken.data();
        const __m256d stiffness = _mm256_set1_pd(kStructureStiffness);
        const __m256d lengthFloor = _mm256_set1_pd(kLengthFloor);
        const __m256d one = _mm256_set1_pd(1.0);
        const __m256d tension = _mm256_set1_pd(kFailureStrainTension);
        const __m256d compression = _mm256_set1_pd(kFailureStrainCompression);
        const std::size_t count = beamCount();
        for (; j + 3 < count; j += 4) {
            if (kFailureTest && (br[j] | br[j + 1] | br[j + 2] | br[j + 3])) {
                for (std::size_t i = j; i < j + 4; ++i)
                    if (!br[i])
                        applySpring<kFailureTest>(i);
                continue;
            }
            __m128d d[4];
            for (int i = 0; i < 4; ++i)
                d[i] = _mm_sub_pd(_mm_loadu_pd(&p[e[2 * j + 2 * i + 1]].x),
                                  _mm_loadu_pd(&p[e[2 * j + 2 * i]].x));
            const __m256d d02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(d[0]), d[2], 1);
            const __m256d d13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(d[1]), d[3], 1);
            const __m256d dx = _mm256_unpacklo_pd(d02, d13);
            const __m256d dy = _mm256_unpackhi_pd(d02, d13);
            __m256d l = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)));
            const __m256d zero = _mm256_cmp_pd(l, _mm256_setzero_pd(), _CMP_EQ_OQ);
            if (_mm256_movemask_pd(zero))
                l = _mm256_blendv_pd(l, lengthFloor, zero);
            const __m256d r = _mm256_loadu_pd(rest + j);
            const __m256d s = _mm256_mul_pd(stiffness, _mm256_sub_pd(l, r));
            const __m256d gx = _mm256_div_pd(_mm256_mul_pd(s, dx), l);
            const __m256d gy = _mm256_div_pd(_mm256_mul_pd(s, dy), l);
            if (kFailureTest) {
                _mm256_storeu_pd(len + j, l);
                const __m256d strain = _mm256_sub_pd(_mm256_div_pd(l, r), one);
                const int failed = _mm256_movemask_pd(
                    _mm256_or_pd(_mm256_cmp_pd(strain, tension, _CMP_GT_OQ),
                                 _mm256_cmp_pd(strain, compression, _CMP_LT_OQ)));
                if (failed)
                    for (int i = 0; i < 4; ++i)
                        br[j + static_cast<std::size_t>(i)] = (failed >> i) & 1;
            }
            const __m128d gxLow = _mm256_castpd256_pd128(gx);
            const __m128d gyLow = _mm256_castpd256_pd128(gy);
            const __m128d gxHigh = _mm256_extractf128_pd(gx, 1);
            const __m128d gyHigh = _mm256_extractf128_pd(gy, 1);
            const __m128d g[4] = {_mm_unpacklo_pd(gxLow, gyLow), _mm_unpackhi_pd(gxLow, gyLow),
                                  _mm_unpacklo_pd(gxHigh, gyHigh), _mm_unpackhi_pd(gxHigh, gyHigh)};
            for (int i = 0; i < 4; ++i) {
                Vec2& a = f[e[2 * j + 2 * i]];
                _mm_storeu_pd(&a.x, _mm_add_pd(_mm_loadu_pd(&a.x), g[i]));
                Vec2& b = f[e[2 * j + 2 * i + 1]];
                _mm_storeu_pd(&b.x, _mm_sub_pd(_mm_loadu_pd(&b.x), g[i]));
            }
        }
        for (; j < beamCount(); ++j)
            if (!kFailureTest || !broken[j])
                applySpring<kFailureTest>(j);
        integrate(dt);
    }
#endif
};

// True when a few floor steps move every joint to the same bits as the same
// steps of the World: the floor does the step's arithmetic, not less.
template <bool kFailureTest, bool kWide = false>
bool floorMatchesStep(const World& start)
{
    World world;
    world.nodes = start.nodes;
    world.beams = start.beams;
    FloorTruss floor(world);
    for (int i = 0; i < kCheckSteps; ++i) {
        world.step(kFrameSeconds);
#if defined(VARTOK_BENCH_WIDE)
        if (kWide)
            floor.stepWide<kFailureTest>(kFrameSeconds);
        else
#endif
            floor.step<kFailureTest>(kFrameSeconds);
    }
    for (std::size_t k = 0; k < world.nodes.size(); ++k)
        if (std::memcmp(&world.nodes[k].pos, &floor.pos[k], sizeof(Vec2)) != 0)
            return false;
    return true;
}

template <bool kFailureTest>
void stepFloorBenchmark(benchmark::State& state)
{
    World world;
    buildForBeams(world, static_cast<int>(state.range(0)));
    world.startSimulation();
    if (!floorMatchesStep<kFailureTest>(world)) {
        ++failedChecks;
        state.SkipWithError("the floor does not compute what the step computes");
        return;
    }
    FloorTruss floor(world);
    for (auto _ : state) {
        floor.step<kFailureTest>(kFrameSeconds);
        benchmark::ClobberMemory();
    }

    setPerBeamCounters(state, floor.beamCount());
    state.counters["broken"] = floor.brokenCount();
}

// The floor the step is measured against: the list above, nothing more.
void stepFloorTruss(benchmark::State& state) { stepFloorBenchmark<false>(state); }
BENCHMARK(stepFloorTruss)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000);

// The floor with the stored lengths and the strain test, which the step does too.
void stepFloorWithFailureTestTruss(benchmark::State& state) { stepFloorBenchmark<true>(state); }
BENCHMARK(stepFloorWithFailureTestTruss)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000);

// The step against another stepper side by side: short rounds of each in
// turn, the fastest round of each kept. On a machine shared with other work,
// rounds that were interrupted drop out, and both sides see the same machine.
// Reports both per beam step (the other as otherName) and their ratio.
template <typename OtherStep>
void stepSideBySide(benchmark::State& state, World& world, const char* otherName, OtherStep otherStep)
{
    const int stepsPerRound = std::max<int>(1, kRoundBeamSteps / static_cast<int>(world.beams.size()));
    double bestStep = 1e300;
    double bestOther = 1e300;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < stepsPerRound; ++i)
            world.step(kFrameSeconds);
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < stepsPerRound; ++i)
            otherStep();
        benchmark::ClobberMemory();
        const Clock::time_point t2 = Clock::now();
        bestStep = std::min(bestStep, std::chrono::duration<double, std::nano>(t1 - t0).count());
        bestOther = std::min(bestOther, std::chrono::duration<double, std::nano>(t2 - t1).count());
    }

    const double beamSteps = static_cast<double>(stepsPerRound) * static_cast<double>(world.beams.size());
    state.counters["beams"] = static_cast<double>(world.beams.size());
    state.counters["step_ns"] = bestStep / beamSteps;
    state.counters[otherName] = bestOther / beamSteps;
    state.counters["ratio"] = bestStep / bestOther;
}

// The step against the floor.
void stepOverFloorTruss(benchmark::State& state)
{
    World world;
    buildForBeams(world, static_cast<int>(state.range(0)));
    world.startSimulation();
    if (!floorMatchesStep<false>(world)) {
        ++failedChecks;
        state.SkipWithError("the floor does not compute what the step computes");
        return;
    }
    FloorTruss floor(world);
    stepSideBySide(state, world, "floor_ns", [&floor] { floor.step<false>(kFrameSeconds); });
}
BENCHMARK(stepOverFloorTruss)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000);

// The step against the baseline (the step before it kept the first failure
// and the peak strains), each on its own copy of the truss. Before timing,
// both are checked to move every joint to the same bits.
void stepOverBaselineTruss(benchmark::State& state)
{
    World world;
    buildForBeams(world, static_cast<int>(state.range(0)));
    world.startSimulation();
    World old;
    old.nodes = world.nodes;
    old.beams = world.beams;
    for (int i = 0; i < kCheckSteps; ++i) {
        world.step(kFrameSeconds);
        baselineStep(old, kFrameSeconds);
    }
    for (std::size_t k = 0; k < world.nodes.size(); ++k)
        if (std::memcmp(&world.nodes[k].pos, &old.nodes[k].pos, sizeof(Vec2)) != 0) {
            ++failedChecks;
            state.SkipWithError("the baseline does not compute what the step computes");
            return;
        }
    stepSideBySide(state, world, "baseline_ns", [&old] { baselineStep(old, kFrameSeconds); });
}
BENCHMARK(stepOverBaselineTruss)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000);

// ---- The step on several threads ------------------------------------------

// The two families of structures: the Pratt truss (each beam's joints next to
// each other in index) and the scattered lattice (most beams join joints a
// fifth of all joints apart).
enum Family { PrattTruss = 0, ScatteredLattice = 1 };

void buildFamily(World& world, Family family, int beams)
{
    if (family == PrattTruss)
        buildForBeams(world, beams);
    else
        buildLattice(world, beams);
}

// Every joint, beam, peak and the strain range with the same bits.
bool sameState(const World& p, const World& q)
{
    if (p.nodes.size() != q.nodes.size() || p.beams.size() != q.beams.size())
        return false;
    for (std::size_t k = 0; k < p.nodes.size(); ++k)
        if (std::memcmp(&p.nodes[k].pos, &q.nodes[k].pos, sizeof(Vec2)) != 0 ||
            std::memcmp(&p.nodes[k].vel, &q.nodes[k].vel, sizeof(Vec2)) != 0 ||
            std::memcmp(&p.nodes[k].force, &q.nodes[k].force, sizeof(Vec2)) != 0)
            return false;
    for (std::size_t j = 0; j < p.beams.size(); ++j)
        if (std::memcmp(&p.beams[j].length, &q.beams[j].length, sizeof(double)) != 0 ||
            p.beams[j].broken != q.beams[j].broken ||
            std::memcmp(&p.peakTension[j], &q.peakTension[j], sizeof(double)) != 0 ||
            std::memcmp(&p.peakCompression[j], &q.peakCompression[j], sizeof(double)) != 0)
            return false;
    return std::memcmp(&p.stepMaxStrain, &q.stepMaxStrain, sizeof(double)) == 0 &&
           std::memcmp(&p.stepMinStrain, &q.stepMinStrain, sizeof(double)) == 0 &&
           p.debris.particles.size() == q.debris.particles.size();
}

const int kThreadCounts[] = {2, 4, 8};

// The floor (also with the failure test), the step on one thread (beam by
// beam, by parts, and beam by beam in two lanes) and on 2, 4 and 8, side by
// side in short rounds (the fastest round of each kept), on one family and
// size. Before timing, the step on each count, by parts and in two lanes is
// checked against the step on one thread, every joint and beam to the bit
// after each of a few steps.
void stepThreadsSideBySide(benchmark::State& state, Family family)
{
    World serial;
    buildFamily(serial, family, static_cast<int>(state.range(0)));
    serial.stepThreads = 1;
    serial.startSimulation();
    if (!floorMatchesStep<false>(serial) || !floorMatchesStep<true>(serial)) {
        ++failedChecks;
        state.SkipWithError("the floor does not compute what the step computes");
        return;
    }
#if defined(VARTOK_BENCH_WIDE)
    const bool wide = __builtin_cpu_supports("avx") != 0;
    if (wide && (!floorMatchesStep<false, true>(serial) || !floorMatchesStep<true, true>(serial))) {
        ++failedChecks;
        state.SkipWithError("the floor in AVX lanes does not compute what the step computes");
        return;
    }
#else
    const bool wide = false;
#endif
    World parallel;
    parallel.nodes = serial.nodes;
    parallel.beams = serial.beams;
    parallel.startSimulation();
    for (int threads : kThreadCounts) {
        World one;
        World other;
        for (World* w : {&one, &other}) {
            w->nodes = serial.nodes;
            w->beams = serial.beams;
            w->stepThreads = w == &one ? 1 : threads;
            w->startSimulation();
        }
        {
            for (int i = 0; i < kCheckSteps; ++i) {
                one.step(kFrameSeconds);
                other.step(kFrameSeconds);
                if (!sameState(one, other)) {
                    ++failedChecks;
                    state.SkipWithError("the step on several threads differs from the step on one");
                    return;
                }
            }
        }
    }
    FloorTruss floor(serial);
    FloorTruss floorWithTest(serial);
    // The spring loop in two lanes on one thread (where the processor would
    // take four), checked against the step as it chooses.
    World twoLanes;
    {
        World one;
        for (World* w : {&one, &twoLanes}) {
            w->nodes = serial.nodes;
            w->beams = serial.beams;
            w->stepThreads = 1;
            w->stepVectorLanes = w == &one ? 0 : 2;
            w->startSimulation();
        }
        for (int i = 0; i < kCheckSteps; ++i) {
            one.step(kFrameSeconds);
            twoLanes.step(kFrameSeconds);
            if (!sameState(one, twoLanes)) {
                ++failedChecks;
                state.SkipWithError("the step in two lanes differs from the step in four");
                return;
            }
        }
    }
    // The walk by parts on one thread, checked against the step beam by beam.
    World byParts;
    {
        World one;
        for (World* w : {&one, &byParts}) {
            w->nodes = serial.nodes;
            w->beams = serial.beams;
            w->stepThreads = 1;
            w->stepPartBeams = w == &one ? -1 : static_cast<int>(kStepPartBeams);
            w->startSimulation();
        }
        for (int i = 0; i < kCheckSteps; ++i) {
            one.step(kFrameSeconds);
            byParts.step(kFrameSeconds);
            if (!sameState(one, byParts)) {
                ++failedChecks;
                state.SkipWithError("the step by parts differs from the step beam by beam");
                return;
            }
        }
    }

    const std::size_t beams = serial.beams.size();
    const int stepsPerRound = std::max<int>(1, kRoundBeamSteps / static_cast<int>(beams));
    FloorTruss floorWide(serial);
    FloorTruss floorWideWithTest(serial);
    // The kinds of step timed: the floor, the floor with the failure test,
    // one thread beam by beam, one thread by parts, one thread beam by beam in
    // two lanes, the floor and the floor with the test in AVX lanes (where
    // the processor has AVX), then each count of kThreadCounts.
    const int kFirstThreads = 7;
    const int kinds = kFirstThreads + static_cast<int>(sizeof kThreadCounts / sizeof kThreadCounts[0]);
    std::vector<double> best(static_cast<std::size_t>(kinds), 1e300);
    for (auto _ : state) {
        for (int kind = 0; kind < kinds; ++kind) {
            World* world = kind == 2   ? &serial
                           : kind == 3 ? &byParts
                           : kind == 4 ? &twoLanes
                                       : &parallel;
            if (kind >= kFirstThreads)
                parallel.stepThreads = kThreadCounts[kind - kFirstThreads];
            const Clock::time_point t0 = Clock::now();
            for (int i = 0; i < stepsPerRound; ++i) {
                if (kind == 0)
                    floor.step<false>(kFrameSeconds);
                else if (kind == 1)
                    floorWithTest.step<true>(kFrameSeconds);
#if defined(VARTOK_BENCH_WIDE)
                else if (kind == 5 && wide)
                    floorWide.stepWide<false>(kFrameSeconds);
                else if (kind == 6 && wide)
                    floorWideWithTest.stepWide<true>(kFrameSeconds);
#endif
                else if (kind == 5 || kind == 6)
                    break;
                else
                    world->step(kFrameSeconds);
            }
            benchmark::ClobberMemory();
            const Clock::time_point t1 = Clock::now();
            double& b = best[static_cast<std::size_t>(kind)];
            b = std::min(b, std::chrono::duration<double, std::nano>(t1 - t0).count());
        }
    }

    const double beamSteps = static_cast<double>(stepsPerRound) * static_cast<double>(beams);
    state.counters["beams"] = static_cast<double>(beams);
    state.counters["floor_ns"] = best[0] / beamSteps;
    state.counters["floorTest_ns"] = best[1] / beamSteps;
    state.counters["serial_ns"] = best[2] / beamSteps;
    state.counters["serial/floor"] = best[2] / best[0];
    state.counters["serial/floorTest"] = best[2] / best[1];
    state.counters["parts1_ns"] = best[3] / beamSteps;
    state.counters["parts1/floor"] = best[3] / best[0];
    state.counters["lanes2_ns"] = best[4] / beamSteps;
    state.counters["lanes2/floor"] = best[4] / best[0];
    if (wide) {
        state.counters["floor4_ns"] = best[5] / beamSteps;
        state.counters["floor4Test_ns"] = best[6] / beamSteps;
        state.counters["serial/floor4"] = best[2] / best[5];
        state.counters["serial/floor4Test"] = best[2] / best[6];
    }
    for (int kind = kFirstThreads; kind < kinds; ++kind) {
        const std::string t = std::to_string(kThreadCounts[kind - kFirstThreads]);
        state.counters["t" + t + "_ns"] = best[static_cast<std::size_t>(kind)] / beamSteps;
        state.counters["t" + t + "/floor"] = best[static_cast<std::size_t>(kind)] / best[0];
        state.counters["speedup" + t] = best[2] / best[static_cast<std::size_t>(kind)];
    }
    state.counters["processors"] = availableProcessors();
}

void stepThreadsTruss(benchmark::State& state) { stepThreadsSideBySide(state, PrattTruss); }
BENCHMARK(stepThreadsTruss)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

void stepThreadsLattice(benchmark::State& state) { stepThreadsSideBySide(state, ScatteredLattice); }
BENCHMARK(stepThreadsLattice)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// The step as the game makes it (threads chosen by the bridge's size and the
// processors the process may run on), on the lattice of 200,000 to 1,000,000
// beams: the fastest step of the rounds, and its share of the 5 ms a step may
// take in real time (above 1 keeps up). Run it under taskset -c with 1, 2
// and 4 cores for where real time ends.
void stepRealTimeLattice(benchmark::State& state)
{
    World world;
    buildLattice(world, static_cast<int>(state.range(0)));
    world.startSimulation();
    world.step(kFrameSeconds);  // makes the parts
    double best = 1e300;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        world.step(kFrameSeconds);
        const Clock::time_point t1 = Clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    state.counters["beams"] = static_cast<double>(world.beams.size());
    state.counters["threads"] = world.stepThreadCount();
    state.counters["step_ms"] = best;
    state.counters["real_time"] = kFrameSeconds * 1000.0 / best;
}
BENCHMARK(stepRealTimeLattice)->DenseRange(200000, 1000000, 200000)->Iterations(60)
    ->Unit(benchmark::kMillisecond);

void startSimulationTruss(benchmark::State& state)
{
    World world;
    buildForBeams(world, static_cast<int>(state.range(0)));
    // A connected truss loses nothing to pruning, so every iteration does the
    // same work on the same structure.
    for (auto _ : state)
        world.startSimulation();

    const double beams = static_cast<double>(world.beams.size());
    state.counters["beams"] = beams;
    state.counters["per_beam"] = benchmark::Counter(
        beams, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(startSimulationTruss)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// The roadway search on a bare deck of n beams listed right to left, the
// order in which a search pass after pass over every beam takes one beam a
// pass.
void findDeckPathRightToLeft(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    World world;
    for (int k = 0; k <= n; ++k) {
        Node joint(Vec2(k, 0));
        if (k == 0 || k == n)
            joint.kind = DeckAnchor;
        world.nodes.push_back(joint);
    }
    for (int k = n; k-- > 0;)
        world.beams.push_back(Beam(k, k + 1));
    for (auto _ : state) {
        const int found = world.findDeckPath();
        benchmark::DoNotOptimize(found);
    }
    if (world.deckPath.size() != static_cast<std::size_t>(n))
        state.SkipWithError("the deck was not found");
    state.counters["beams"] = n;
    state.counters["per_beam"] = benchmark::Counter(
        n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(findDeckPathRightToLeft)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (failedChecks > 0) {
        std::fprintf(stderr, "vartok_bench_model: %d check(s) failed\n", failedChecks);
        return 1;
    }
    return 0;
}
