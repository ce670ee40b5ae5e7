// Placing the reflection probes and filling the probe grid's cells on the large generated map of
// about 50,000 nodes, without GL. Placement should take no longer than the cell filling.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "LargeGridMap.h"
#include "MapDescription.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/world/CubeProbeGrid.h"
#include "engine/renderer/world/WorldLoader.h"
#include "engine/renderer/world/tests/WorldStart.h"

namespace {

world_t world;

// The map's bytes are generated once, but the renderer start, the load and the grid set-up run
// again on every call, so each benchmark begins with a newly loaded world. The grid is set up
// after the load and before any probe is placed.
void LoadLargeMap() {
  static const std::string bsp =
      MapWriter::WriteBsp(Bench::LargeGridMap(false, Bench::kLargeRoomsPerSide));
  WorldTest::StartRenderer();
  R_LoadWorldFromBytes(world, "maps/large.bsp", bsp, "", WorldTest::kSettings, nullptr);
  R_SetUpCubeProbeGrid(world, 256);
}

void BM_PlaceCubeProbes(benchmark::State& state) {
  LoadLargeMap();
  std::vector<cubemapProbe_t> probes;
  for (auto _ : state) {
    // Each iteration starts from one default probe and an empty leaf map, so none works on the
    // results of the one before. This reset is part of the timed work.
    probes.assign(1, {});
    CubeProbeLeafMap leaves;
    R_PlaceCubeProbes(world, probes, leaves);
    benchmark::DoNotOptimize(probes.data());
  }
  state.counters["nodes"] = world.numNodes;
  state.counters["probes"] = double(probes.size());
}
BENCHMARK(BM_PlaceCubeProbes)->Unit(benchmark::kMillisecond);

void BM_FillCubeProbeCells(benchmark::State& state) {
  LoadLargeMap();
  std::vector<cubemapProbe_t> probes(1);
  CubeProbeLeafMap leaves;
  // Placed once, outside the timing: the filling takes only the leaf map, and each iteration gets
  // the same one.
  R_PlaceCubeProbes(world, probes, leaves);
  for (auto _ : state) {
    R_FillCubeProbeCells(world, leaves);
    benchmark::DoNotOptimize(world.cubeProbeCells);
  }
  state.counters["cells"] = world.numCubeProbeCells;
}
BENCHMARK(BM_FillCubeProbeCells)->Unit(benchmark::kMillisecond);

}  // namespace
