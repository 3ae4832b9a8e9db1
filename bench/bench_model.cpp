// The structure model on generated trusses: the cost of one simulation step
// per beam, alone and followed by the train's step, against a floor (the same
// arithmetic in the leanest loop over structure-of-arrays data), and the cost
// of starting a simulation (pruning, reset, masses).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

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
// joints) in the plainest loops over structure-of-arrays data, with nothing
// else: no debris, no records, no aliasing the compiler has to allow for.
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

    void step(double dt)
    {
        const std::size_t nodeCount = posX.size();
        const std::size_t beamCount = endA.size();
        double* __restrict px = posX.data();
        double* __restrict py = posY.data();
        double* __restrict vx = velX.data();
        double* __restrict vy = velY.data();
        double* __restrict fx = forceX.data();
        double* __restrict fy = forceY.data();
        const double* __restrict m = mass.data();
        const double* __restrict ld = load.data();
        const uint8_t* __restrict mv = moves.data();
        const int32_t* __restrict ea = endA.data();
        const int32_t* __restrict eb = endB.data();
        const double* __restrict rest = restLength.data();
        double* __restrict len = length.data();
        uint8_t* __restrict br = broken.data();

        for (std::size_t k = 0; k < nodeCount; ++k) {
            fx[k] = 0.0;
            double y = kGravityY * m[k];
            if (ld[k] != 0.0)
                y = y - ld[k];
            fy[k] = y;
        }
        for (std::size_t j = 0; j < beamCount; ++j) {
            if (br[j])
                continue;
            const int32_t a = ea[j];
            const int32_t b = eb[j];
            const double dx = px[b] - px[a];
            const double dy = py[b] - py[a];
            double l = std::sqrt(dx * dx + dy * dy);
            if (l == 0.0)
                l = kLengthFloor;
            const double s = kStructureStiffness * (l - rest[j]);
            const double gx = s * dx / l;
            const double gy = s * dy / l;
            len[j] = l;
            const double strain = l / rest[j] - 1.0;
            if (strain > kFailureStrainTension || strain < kFailureStrainCompression)
                br[j] = 1;
            fx[a] += gx;
            fy[a] += gy;
            fx[b] -= gx;
            fy[b] -= gy;
        }
        for (std::size_t k = 0; k < nodeCount; ++k) {
            if (!mv[k])
                continue;
            const double ax = (fx[k] - kLinearDamping * vx[k]
                               - kQuadraticDamping * (std::fabs(vx[k]) * vx[k])) / m[k];
            const double ay = (fy[k] - kLinearDamping * vy[k]
                               - kQuadraticDamping * (std::fabs(vy[k]) * vy[k])) / m[k];
            vx[k] += dt * ax;
            vy[k] += dt * ay;
            px[k] += dt * vx[k];
            py[k] += dt * vy[k];
        }
    }
};

void stepFloorTruss(benchmark::State& state)
{
    World world;
    buildForBeams(world, static_cast<int>(state.range(0)));
    world.startSimulation();
    FloorTruss floor(world);
    for (auto _ : state) {
        floor.step(kFrameSeconds);
        benchmark::ClobberMemory();
    }

    setPerBeamCounters(state, floor.endA.size());
    int broken = 0;
    for (uint8_t b : floor.broken)
        broken += b;
    state.counters["broken"] = broken;
}
BENCHMARK(stepFloorTruss)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000);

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
