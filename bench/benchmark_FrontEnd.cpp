// The front end without GL: a frame of 1023 entities, 10000 polygons and 4 views, and the sort of
// a frame's 65536 draw surfaces.
// Goals: the frame makes no heap allocation (counted on this program's operator new); sorting the
// draw surfaces takes at most three times a std::sort of their bare keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "FrontEndWithoutGL.h"
#include "engine/core/tests/AllocationCounter.h"
#include "engine/renderer/frontend/scene/Scene.h"
#include "engine/renderer/frontend/views/DrawSurfaces.h"

namespace {

constexpr int kViews = 4;
constexpr int kPolys = 10000;
constexpr int kShaders = 8;

shader_t shaders[kShaders];

void StartRenderer() {
  static const bool ready = [] {
    static shader_t defaultShader{};
    // Room for 10000 polygons: the count must stay below r_maxpolys.
    Cvar_Set("r_maxpolys", "20000");
    for (int i = 0; i < kShaders; ++i) shaders[i].sort = i < kShaders / 2 ? 3 : 9;
    Bench::StartFrontEndWithoutGL(defaultShader, shaders);
    return true;
  }();
  (void)ready;
}

void BM_FrameOfEntitiesPolygonsAndViews(benchmark::State& state) {
  StartRenderer();
  std::vector<polyVert_t> verts(std::size_t(kPolys) * 3);
  for (std::size_t i = 0; i < verts.size(); ++i) {
    VectorSet(verts[i].position, 100 + float(i % 50), float(i % 97) - 48, float(i % 13));
  }
  std::vector<refEntity_t> entities(kMaxRefEntities);
  for (int i = 0; i < kMaxRefEntities; ++i) {
    VectorSet(entities[std::size_t(i)].origin, float(i), 0, 0);
  }
  refdef_t view = Bench::WorldlessView();

  long long allocations = 0;
  int drawSurfs = 0;
  for (auto _ : state) {
    long long before = TestSupport::Allocations();
    R_InitNextFrame();
    for (int v = 0; v < kViews; ++v) {
      for (int i = v; i < kMaxRefEntities; i += kViews) {
        RE_AddRefEntityToScene(&entities[std::size_t(i)]);
      }
      for (int i = v; i < kPolys; i += kViews) {
        RE_AddOnePolyToScene(shaders[i % kShaders].index, 3, verts.data() + 3 * i);
      }
      RE_RenderScene(&view);
    }
    drawSurfs = rendererGlobals.refdef.numDrawSurfs;
    allocations += TestSupport::Allocations() - before;
  }
  // Each entity of the bad model draws one surface of the default material.
  if (drawSurfs != kPolys + kMaxRefEntities || rendererGlobals.scene.numEntities != kMaxRefEntities)
    state.SkipWithError("the frame is not complete");
  state.SetItemsProcessed(state.iterations());
  state.counters["drawSurfs"] = drawSurfs;
  state.counters["allocs/iter"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_FrameOfEntitiesPolygonsAndViews)->Unit(benchmark::kMicrosecond);

// A frame's draw surfaces in the order they were added: shaders, entities and fogs mixed.
std::vector<drawSurf_t> UnsortedSurfaces() {
  StartRenderer();
  std::vector<drawSurf_t> surfaces(kMaxDrawSurfs);
  std::mt19937 random(35);
  for (int i = 0; i < kMaxDrawSurfs; ++i) {
    drawSurf_t& surface = surfaces[std::size_t(i)];
    surface.shader = &shaders[random() % kShaders];
    surface.sortKey = R_DrawSurfSortKey(i, *surface.shader, int(random() % 1024),
                                        int(random() % 64) - 1, int(random() % 4));
  }
  return surfaces;
}

void BM_SortDrawSurfaces(benchmark::State& state) {
  const std::vector<drawSurf_t> unsorted = UnsortedSurfaces();
  std::vector<drawSurf_t> surfaces(unsorted.size());
  long long allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(static_cast<void*>(surfaces.data()), unsorted.data(),
                unsorted.size() * sizeof(drawSurf_t));
    state.ResumeTiming();
    long long before = TestSupport::Allocations();
    R_SortDrawSurfs(surfaces.data(), int(surfaces.size()));
    allocations += TestSupport::Allocations() - before;
    benchmark::DoNotOptimize(surfaces.data());
  }
  state.SetItemsProcessed(state.iterations() * kMaxDrawSurfs);
  state.counters["allocs/iter"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_SortDrawSurfaces)->Unit(benchmark::kMicrosecond);

// The floor: the same keys alone.
void BM_SortBareKeys(benchmark::State& state) {
  std::vector<uint64_t> unsorted;
  for (const drawSurf_t& surface : UnsortedSurfaces()) unsorted.push_back(surface.sortKey);
  std::vector<uint64_t> keys(unsorted.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(unsorted.begin(), unsorted.end(), keys.begin());
    state.ResumeTiming();
    std::sort(keys.begin(), keys.end());
    benchmark::DoNotOptimize(keys.data());
  }
  state.SetItemsProcessed(state.iterations() * kMaxDrawSurfs);
}
BENCHMARK(BM_SortBareKeys)->Unit(benchmark::kMicrosecond);

}  // namespace
