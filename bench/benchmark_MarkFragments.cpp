// 1000 decals a frame on the mark tests' world (a floor, walls, a patch, a soup and flagged faces),
// loaded without GL: the time of each batch and the heap calls it makes, which must be none.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "HeapCallCounter.h"
#include "engine/core/CvarRegistry.h"
#include "engine/renderer/frontend/marks/MarkFragments.h"
#include "engine/renderer/frontend/marks/tests/MarkTestMap.h"

namespace {

constexpr int kMarks = 1000;
constexpr int kMaxPoints = 384;
constexpr int kMaxFragments = 128;

struct Mark {
  std::array<vec3_t, 4> outline;
  vec3_t projection;
};

// Squares of 8 to 24 units down onto the floor, the patch and the soup, and against the walls.
std::vector<Mark> Marks() {
  std::vector<Mark> marks;
  for (int i = 0; i < kMarks; ++i) {
    const float h = 8 + float(i % 3) * 8;
    const float x = 16 + float((i * 37) % 480), y = 16 + float((i * 53) % 224);
    Mark mark{};
    if (i % 4 == 3) {
      // Against the wall at y = 0, from inside the room.
      const float z = 16 + float((i * 29) % 224);
      const float corners[4][2] = {{-h, -h}, {-h, h}, {h, h}, {h, -h}};
      for (int c = 0; c < 4; ++c)
        VectorSet(mark.outline[std::size_t(c)], x + corners[c][1], 0, z + corners[c][0]);
      VectorSet(mark.projection, 0, -20, 0);
    } else {
      const float z = i % 4 == 0 ? 0 : i % 4 == 1 ? MarkTest::kPatchZ : MarkTest::kSoupZ;
      const float corners[4][2] = {{-h, -h}, {-h, h}, {h, h}, {h, -h}};
      for (int c = 0; c < 4; ++c)
        VectorSet(mark.outline[std::size_t(c)], x + corners[c][0], y + corners[c][1], z);
      VectorSet(mark.projection, 0, 0, -20);
    }
    marks.push_back(mark);
  }
  return marks;
}

void BM_ThousandMarks(benchmark::State& state) {
  static world_t world;
  MarkTest::LoadWorld(world);
  Cvar_Set("r_noMarksOnTrisurfs", "0");
  const std::vector<Mark> marks = Marks();
  std::vector<std::array<float, 3>> points(kMaxPoints);
  std::vector<markFragmentSpan_t> fragments(kMaxFragments);
  long fragmentsMade = 0;
  long heapCalls = 0;
  for (auto _ : state) {
    const long before = Bench::heapCalls;
    Bench::countingHeapCalls = true;
    for (const Mark& mark : marks) {
      fragmentsMade +=
          RE_ProjectMark(4, mark.outline.data(), mark.projection, kMaxPoints,
                         reinterpret_cast<vec3_t*>(points.data()), kMaxFragments, fragments.data());
    }
    Bench::countingHeapCalls = false;
    heapCalls += Bench::heapCalls - before;
  }
  if (fragmentsMade == 0) state.SkipWithError("no mark made a fragment");
  state.SetItemsProcessed(state.iterations() * kMarks);
  state.counters["fragments/batch"] = double(fragmentsMade) / double(state.iterations());
  state.counters["heapCalls/batch"] = double(heapCalls) / double(state.iterations());
  rendererGlobals.world = nullptr;
}
BENCHMARK(BM_ThousandMarks)->Unit(benchmark::kMicrosecond);

}  // namespace
