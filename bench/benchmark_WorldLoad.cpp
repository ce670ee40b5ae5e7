// Loading the large generated map (with rows of patches to stitch) into the renderer's world: the
// whole load without GL with each step's time, and the surface step on its own (faces and soups
// with their texture-coordinate groups and tangents).
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "LargeGridMap.h"
#include "MapDescription.h"
#include "engine/bsp/BspFile.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/world/SurfaceLoader.h"
#include "engine/renderer/world/WorldLoader.h"
#include "engine/renderer/world/tests/WorldStart.h"

namespace {

using WorldTest::kSettings;
using WorldTest::StartRenderer;

const std::string& LargeMap() {
  static const std::string bsp = MapWriter::WriteBsp(Bench::LargeGridMap(true));
  return bsp;
}

// The whole load, and each step's mean time in milliseconds as a counter of its own.
void BM_LoadWorld(benchmark::State& state) {
  const std::string& bsp = LargeMap();
  static world_t world;
  std::map<std::string, double> steps;
  for (auto _ : state) {
    StartRenderer();
    R_LoadWorldFromBytes(world, "maps/large.bsp", bsp, "", kSettings, nullptr);
    benchmark::DoNotOptimize(world.numNodes);
    for (const WorldLoadStep& step : R_WorldLoadStepTimes()) steps[step.name] += step.msec;
  }
  for (const auto& [name, msec] : steps) {
    state.counters[name + " ms"] = msec / double(state.iterations());
  }
  state.counters["nodes"] = world.numNodes;
  state.counters["surfaces"] = world.numSurfaces;
  state.counters["clusters"] = world.numClusters;
  state.counters["hunk MB"] = world.dataSize / 1048576.0;
}
BENCHMARK(BM_LoadWorld)->Unit(benchmark::kMillisecond);

void BM_LoadSurfaces(benchmark::State& state) {
  const std::string& bsp = LargeMap();
  static world_t world;
  StartRenderer();
  R_LoadWorldFromBytes(world, "maps/large.bsp", bsp, "", kSettings, nullptr);
  const Bsp::BspFile file("maps/large.bsp", "large",
                          reinterpret_cast<const std::uint8_t*>(bsp.data()), bsp.size());
  for (auto _ : state) {
    R_LoadSurfaces(world, file, kSettings, 0);
    benchmark::DoNotOptimize(world.surfaces);
    state.PauseTiming();
    StartRenderer();
    R_LoadWorldFromBytes(world, "maps/large.bsp", bsp, "", kSettings, nullptr);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadSurfaces)->Unit(benchmark::kMillisecond);

}  // namespace
