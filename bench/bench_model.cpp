// The structure model on generated trusses: the cost of one simulation step
// per beam, and of starting a simulation (pruning, reset, masses).
#include <benchmark/benchmark.h>

#include "bench/TrussGenerator.h"
#include "mechanics/World.h"

namespace {

const double kFrameSeconds = 0.005;  // s, the longest step the main loop takes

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

void stepTruss(benchmark::State& state)
{
    World world;
    buildForBeams(world, static_cast<int>(state.range(0)));
    world.startSimulation();
    for (auto _ : state)
        world.step(kFrameSeconds);

    const double beams = static_cast<double>(world.beams.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(world.beams.size()));
    state.counters["beams"] = beams;
    state.counters["broken"] = brokenBeams(world);
    state.counters["per_beam"] = benchmark::Counter(
        beams, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(stepTruss)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000);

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
