// Loading a large generated map (thousands of brushes and patches) into the collision model, and
// point-to-leaf lookups on it.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "LargeGridMap.h"
#include "MapDescription.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/CollisionModel.h"
#include "engine/server/cm/MapLoader.h"

namespace {

using Bench::kCell;
using Bench::kRoomsPerSide;

// Generated and written once, on the first call, then shared by both benchmarks, which call it
// outside their timed loops.
const std::string& LargeMap() {
  static const std::string bsp = MapWriter::WriteBsp(Bench::LargeGridMap());
  return bsp;
}

void BM_LoadLargeMap(benchmark::State& state) {
  const std::string& bsp = LargeMap();
  for (auto _ : state) {
    CM::LoadMapFromBytes("large", bsp, "");
    benchmark::DoNotOptimize(cm.numBrushes);
    state.counters["brushes"] = cm.numBrushes;
    state.counters["surfaces"] = cm.numSurfaces;
    // Clearing is inside the timed loop, so the figure covers loading and unloading. The counters
    // are read before it, while the map is still there.
    CM_ClearMap();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bsp.size()));
}
BENCHMARK(BM_LoadLargeMap)->Unit(benchmark::kMillisecond);

void BM_PointLeafnum(benchmark::State& state) {
  CM::LoadMapFromBytes("large", LargeMap(), "");
  // A fixed seed gives the same points on every run, and drawing them before the loop keeps the
  // random numbers out of the timed lookups.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> across(-16, kRoomsPerSide * kCell);
  std::uniform_real_distribution<float> up(-16, 144);
  std::vector<std::array<float, 3>> points(4096);
  for (auto& p : points) p = {across(random), across(random), up(random)};

  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CM_PointLeafnum(points[next].data()));
    // Wraps from 4095 back to 0, so any number of iterations stays within the points.
    next = (next + 1) % points.size();
  }
  state.SetItemsProcessed(state.iterations());
  CM_ClearMap();
}
BENCHMARK(BM_PointLeafnum);

}  // namespace
