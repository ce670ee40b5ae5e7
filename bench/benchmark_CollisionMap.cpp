// Loading a large generated map (thousands of brushes and patches) into the collision model, and
// point-to-leaf lookups on it.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "MapDescription.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/CollisionModel.h"
#include "engine/server/cm/MapLoader.h"

namespace {

constexpr int kRoomsPerSide = 32;
constexpr float kRoomSize = 192;
constexpr float kCell = kRoomSize + 16;  // a room and the wall after it

// A grid of rooms, one row per area, with a door between neighbours along x and two curved
// patches in every room.
const std::string& LargeMap() {
  static const std::string bsp = [] {
    MapWriter::MapDescription map;
    for (int j = 0; j < kRoomsPerSide; j++) {
      for (int i = 0; i < kRoomsPerSide; i++) {
        const float x = i * kCell;
        const float y = j * kCell;
        map.rooms.push_back({{{x, y, 0}, {x + kRoomSize, y + kRoomSize, 128}}, j});
        if (i + 1 < kRoomsPerSide) {
          map.doors.push_back({{{x + kRoomSize, y + 64, 0}, {x + kCell, y + 128, 96}}});
        }
        for (float offset : {16.0f, 112.0f}) {
          MapWriter::Patch patch;
          for (int row = 0; row < 3; row++) {
            for (int column = 0; column < 3; column++) {
              patch.points.push_back(
                  {x + offset + 32 * column, y + 16 + 64 * row, column == 1 ? 48.0f : 0.0f});
            }
          }
          map.patches.push_back(patch);
        }
      }
    }
    return MapWriter::WriteBsp(map);
  }();
  return bsp;
}

void BM_LoadLargeMap(benchmark::State& state) {
  const std::string& bsp = LargeMap();
  for (auto _ : state) {
    CM::LoadMapFromBytes("large", bsp, "");
    benchmark::DoNotOptimize(cm.numBrushes);
    state.counters["brushes"] = cm.numBrushes;
    state.counters["surfaces"] = cm.numSurfaces;
    CM_ClearMap();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bsp.size()));
}
BENCHMARK(BM_LoadLargeMap)->Unit(benchmark::kMillisecond);

void BM_PointLeafnum(benchmark::State& state) {
  CM::LoadMapFromBytes("large", LargeMap(), "");
  std::mt19937 random(7);
  std::uniform_real_distribution<float> across(-16, kRoomsPerSide * kCell);
  std::uniform_real_distribution<float> up(-16, 144);
  std::vector<std::array<float, 3>> points(4096);
  for (auto& p : points) p = {across(random), across(random), up(random)};

  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CM_PointLeafnum(points[next].data()));
    next = (next + 1) % points.size();
  }
  state.SetItemsProcessed(state.iterations());
  CM_ClearMap();
}
BENCHMARK(BM_PointLeafnum);

}  // namespace
