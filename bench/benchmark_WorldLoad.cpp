// Loading the large generated map into the renderer's world: the whole load without GL, and the
// surface step on its own (faces and soups with their texture-coordinate groups and tangents).
#include <benchmark/benchmark.h>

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
  static const std::string bsp = MapWriter::WriteBsp(Bench::LargeGridMap());
  return bsp;
}

void BM_LoadWorld(benchmark::State& state) {
  const std::string& bsp = LargeMap();
  static world_t world;
  for (auto _ : state) {
    StartRenderer();
    R_LoadWorldFromBytes(world, "maps/large.bsp", bsp, "", kSettings, nullptr);
    benchmark::DoNotOptimize(world.numNodes);
  }
  state.counters["nodes"] = world.numNodes;
  state.counters["surfaces"] = world.numSurfaces;
  state.counters["clusters"] = world.numClusters;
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
