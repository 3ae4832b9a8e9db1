// The structure model on generated trusses: the cost of one simulation step
// per beam, alone and followed by the train's step, against a floor (the same
// arithmetic in the leanest loop over structure-of-arrays data), and the cost
// of starting a simulation (pruning, reset, masses).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bench/TrussGenerator.h"
#include "mechanics/World.h"

namespace {

const double kFrameSeconds = 0.005;  // s, the longest step the main loop takes
const char* const kTrainFile = "data/sbahn.trn";

// The step's constants, as the simulation uses them.
const double kGravityY = -9.81;                 // m/s^2
const double kLengthFloor = 0.01;               // world units
const double kStructureStiffness = 10000000.0;  // N per world unit
const double kFailureStrainTension = 0.038;
const double kFailureStrainCompression = -0.05;
const double kLinearDamping = 4000.0;           // N per (world unit per second)
const double kQuadraticDamping = 3000.0;        // N per (world unit per second)^2

void buildForBeams(World& world, int beams)
{
    TrussSpec spec;
    spec.panels = trussPanelsForBeams(beams);
    buildTruss(world, spec);
}

int brokenBeams(const World& world)
{
    int broken = 0;
    for (const Beam& beam : world.beams)
        broken += beam.broken;
    return broken;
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
    world.startSimulation();
    world.findDeckPath();
    return world.train.startTrain(world) == 1;
}

void stepWithTrainTruss(benchmark::State& state)
{
    World world;
    buildForBeams(world, static_cast<int>(state.range(0)));
    if (std::FILE* probe = std::fopen(kTrainFile, "r")) {
        std::fclose(probe);
    } else {
        state.SkipWithError("data/sbahn.trn not found: run from the repository root");
        return;
    }
    if (world.train.loadTrain(kTrainFile) != 1 || !sendTrain(world)) {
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
BENCHMARK(stepWithTrainTruss)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000);

// The floor: one step's arithmetic (weight and load, every spring with its
// length, force, stored length and strain test, the integration of the free
// joints) over structure-of-arrays data, with nothing else: no debris, no
// records, no aliasing the compiler has to allow for. The arithmetic is the
// step's, operation for operation; only the layout and the loops differ.
struct FloorTruss {
    std::vector<double> posX, posY, velX, velY, forceX, forceY, mass, load;
    std::vector<uint8_t> moves;  // 1 for a free joint with mass
    std::vector<int32_t> endA, endB;
    std::vector<double> restLength, length;
    std::vector<uint8_t> broken;

    explicit FloorTruss(const World& world)
    {
        for (const Node& node : world.nodes) {
            posX.push_back(node.pos.x);
            posY.push_back(node.pos.y);
            velX.push_back(node.vel.x);
            velY.push_back(node.vel.y);
            forceX.push_back(0.0);
            forceY.push_back(0.0);
            mass.push_back(node.mass);
            load.push_back(node.load);
            moves.push_back(node.kind <= Free && node.mass != 0.0 ? 1 : 0);
        }
        for (const Beam& beam : world.beams) {
            endA.push_back(beam.a);
            endB.push_back(beam.b);
            restLength.push_back(beam.restLength);
            length.push_back(beam.length);
            broken.push_back(static_cast<uint8_t>(beam.broken));
        }
    }

    int brokenCount() const
    {
        int count = 0;
        for (uint8_t b : broken)
            count += b;
        return count;
    }

    void applyGravity()
    {
        double* __restrict fx = forceX.data();
        double* __restrict fy = forceY.data();
        const double* __restrict m = mass.data();
        const double* __restrict ld = load.data();
        for (std::size_t k = 0; k < posX.size(); ++k) {
            fx[k] = 0.0;
            double y = kGravityY * m[k];
            if (ld[k] != 0.0)
                y = y - ld[k];
            fy[k] = y;
        }
    }

    // One beam, one operation at a time.
    void applySpring(std::size_t j)
    {
        const int32_t a = endA[j];
        const int32_t b = endB[j];
        const double dx = posX[b] - posX[a];
        const double dy = posY[b] - posY[a];
        double l = std::sqrt(dx * dx + dy * dy);
        if (l == 0.0)
            l = kLengthFloor;
        const double s = kStructureStiffness * (l - restLength[j]);
        const double gx = s * dx / l;
        const double gy = s * dy / l;
        length[j] = l;
        const double strain = l / restLength[j] - 1.0;
        if (strain > kFailureStrainTension || strain < kFailureStrainCompression)
            broken[j] = 1;
        forceX[a] += gx;
        forceY[a] += gy;
        forceX[b] -= gx;
        forceY[b] -= gy;
    }

    void integrate(std::size_t k, double dt)
    {
        const double ax = (forceX[k] - kLinearDamping * velX[k]
                           - kQuadraticDamping * (std::fabs(velX[k]) * velX[k])) / mass[k];
        const double ay = (forceY[k] - kLinearDamping * velY[k]
                           - kQuadraticDamping * (std::fabs(velY[k]) * velY[k])) / mass[k];
        velX[k] += dt * ax;
        velY[k] += dt * ay;
        posX[k] += dt * velX[k];
        posY[k] += dt * velY[k];
    }

    // The plainest loops.
    void stepScalar(double dt)
    {
        applyGravity();
        for (std::size_t j = 0; j < endA.size(); ++j)
            if (!broken[j])
                applySpring(j);
        for (std::size_t k = 0; k < posX.size(); ++k)
            if (moves[k])
                integrate(k, dt);
    }

#if defined(__SSE2__)
    // Two beams per instruction (one per lane: the same rounding), as the
    // step does; beams with a broken partner take the scalar path.
    void stepPacked(double dt)
    {
        applyGravity();
        double* __restrict px = posX.data();
        double* __restrict py = posY.data();
        double* __restrict fx = forceX.data();
        double* __restrict fy = forceY.data();
        const int32_t* __restrict ea = endA.data();
        const int32_t* __restrict eb = endB.data();
        const double* __restrict rest = restLength.data();
        double* __restrict len = length.data();
        uint8_t* __restrict br = broken.data();
        const __m128d stiffness = _mm_set1_pd(kStructureStiffness);
        const __m128d lengthFloor = _mm_set1_pd(kLengthFloor);
        const __m128d one = _mm_set1_pd(1.0);
        const __m128d tension = _mm_set1_pd(kFailureStrainTension);
        const __m128d compression = _mm_set1_pd(kFailureStrainCompression);
        const std::size_t beamCount = endA.size();
        std::size_t j = 0;
        for (; j + 1 < beamCount; j += 2) {
            if (br[j] | br[j + 1]) {
                if (!br[j])
                    applySpring(j);
                if (!br[j + 1])
                    applySpring(j + 1);
                continue;
            }
            const int32_t a0 = ea[j], b0 = eb[j], a1 = ea[j + 1], b1 = eb[j + 1];
            const __m128d dx = _mm_sub_pd(_mm_set_pd(px[b1], px[b0]), _mm_set_pd(px[a1], px[a0]));
            const __m128d dy = _mm_sub_pd(_mm_set_pd(py[b1], py[b0]), _mm_set_pd(py[a1], py[a0]));
            __m128d l = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)));
            const __m128d zero = _mm_cmpeq_pd(l, _mm_setzero_pd());
            l = _mm_or_pd(_mm_andnot_pd(zero, l), _mm_and_pd(zero, lengthFloor));
            const __m128d r = _mm_loadu_pd(rest + j);
            const __m128d s = _mm_mul_pd(stiffness, _mm_sub_pd(l, r));
            const __m128d gx = _mm_div_pd(_mm_mul_pd(s, dx), l);
            const __m128d gy = _mm_div_pd(_mm_mul_pd(s, dy), l);
            _mm_storeu_pd(len + j, l);
            const __m128d strain = _mm_sub_pd(_mm_div_pd(l, r), one);
            const int failed = _mm_movemask_pd(
                _mm_or_pd(_mm_cmpgt_pd(strain, tension), _mm_cmplt_pd(strain, compression)));
            if (failed) {
                br[j] = failed & 1;
                br[j + 1] = (failed >> 1) & 1;
            }
            double x[2], y[2];
            _mm_storeu_pd(x, gx);
            _mm_storeu_pd(y, gy);
            fx[a0] += x[0];
            fy[a0] += y[0];
            fx[b0] -= x[0];
            fy[b0] -= y[0];
            fx[a1] += x[1];
            fy[a1] += y[1];
            fx[b1] -= x[1];
            fy[b1] -= y[1];
        }
        for (; j < beamCount; ++j)
            if (!br[j])
                applySpring(j);

        // Two joints per instruction; a lane whose joint does not move keeps
        // its old values.
        double* __restrict vx = velX.data();
        double* __restrict vy = velY.data();
        const double* __restrict m = mass.data();
        const uint8_t* __restrict mv = moves.data();
        const __m128d linear = _mm_set1_pd(kLinearDamping);
        const __m128d quadratic = _mm_set1_pd(kQuadraticDamping);
        const __m128d step = _mm_set1_pd(dt);
        const __m128d signBit = _mm_set1_pd(-0.0);
        const std::size_t nodeCount = posX.size();
        std::size_t k = 0;
        for (; k + 1 < nodeCount; k += 2) {
            const __m128d keep = _mm_castsi128_pd(_mm_set_epi64x(mv[k + 1] - 1, mv[k] - 1));
            const __m128d mk = _mm_loadu_pd(m + k);
            __m128d v = _mm_loadu_pd(vx + k);
            __m128d ax = _mm_sub_pd(_mm_sub_pd(_mm_loadu_pd(fx + k), _mm_mul_pd(linear, v)),
                                    _mm_mul_pd(quadratic, _mm_mul_pd(_mm_andnot_pd(signBit, v), v)));
            ax = _mm_div_pd(ax, mk);
            __m128d nv = _mm_add_pd(v, _mm_mul_pd(step, ax));
            nv = _mm_or_pd(_mm_and_pd(keep, v), _mm_andnot_pd(keep, nv));
            _mm_storeu_pd(vx + k, nv);
            const __m128d p = _mm_loadu_pd(px + k);
            const __m128d np = _mm_add_pd(p, _mm_mul_pd(step, nv));
            _mm_storeu_pd(px + k, _mm_or_pd(_mm_and_pd(keep, p), _mm_andnot_pd(keep, np)));

            v = _mm_loadu_pd(vy + k);
            __m128d ay = _mm_sub_pd(_mm_sub_pd(_mm_loadu_pd(fy + k), _mm_mul_pd(linear, v)),
                                    _mm_mul_pd(quadratic, _mm_mul_pd(_mm_andnot_pd(signBit, v), v)));
            ay = _mm_div_pd(ay, mk);
            nv = _mm_add_pd(v, _mm_mul_pd(step, ay));
            nv = _mm_or_pd(_mm_and_pd(keep, v), _mm_andnot_pd(keep, nv));
            _mm_storeu_pd(vy + k, nv);
            const __m128d q = _mm_loadu_pd(py + k);
            const __m128d nq = _mm_add_pd(q, _mm_mul_pd(step, nv));
            _mm_storeu_pd(py + k, _mm_or_pd(_mm_and_pd(keep, q), _mm_andnot_pd(keep, nq)));
        }
        for (; k < nodeCount; ++k)
            if (mv[k])
                integrate(k, dt);
    }
#endif
};

void runFloor(benchmark::State& state, bool packed)
{
    World world;
    buildForBeams(world, static_cast<int>(state.range(0)));
    world.startSimulation();
    FloorTruss floor(world);
    for (auto _ : state) {
#if defined(__SSE2__)
        if (packed)
            floor.stepPacked(kFrameSeconds);
        else
            floor.stepScalar(kFrameSeconds);
#else
        (void)packed;
        floor.stepScalar(kFrameSeconds);
#endif
        benchmark::ClobberMemory();
    }

    setPerBeamCounters(state, floor.endA.size());
    state.counters["broken"] = floor.brokenCount();
}

// The floor the step is measured against: packed where the step packs.
void stepFloorTruss(benchmark::State& state) { runFloor(state, true); }
BENCHMARK(stepFloorTruss)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000);

// The same over the same layout, one operation at a time: what the layout
// alone gives without packing.
void stepFloorScalarTruss(benchmark::State& state) { runFloor(state, false); }
BENCHMARK(stepFloorScalarTruss)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000);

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

}  // namespace

BENCHMARK_MAIN();
