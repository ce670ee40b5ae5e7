// The front end without GL: a frame of 1023 entities, 10000 polygons and 4 views, the sort of a
// frame's 65536 draw surfaces, and views of the large generated map (about 50,000 nodes, with
// visibility data and a light grid), each with its leaf marking, world walk, surface adding and
// sort timed apart, and the lighting of 1023 entities on it.
// Goals: the frame and every view make no heap allocation (counted on this program's operator
// new); sorting the draw surfaces takes at most three times a std::sort of their bare keys; a
// view whose cluster is cached costs at most 1.1 times one with "r_lockpvs" 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "FrontEndWithoutGL.h"
#include "LargeGridWorld.h"
#include "engine/core/tests/AllocationCounter.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/frontend/scene/Scene.h"
#include "engine/renderer/frontend/views/DrawSurfaces.h"
#include "engine/renderer/frontend/views/EntityLighting.h"
#include "engine/renderer/frontend/views/WorldVisibility.h"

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

// The renderer with the large map as its world, loaded once.
world_t& StartRendererWithWorld() {
  StartRenderer();
  static world_t& world = Bench::LoadLargeGridWorld({shaders, kShaders / 2});
  return world;
}

// How a view finds its marking: its cluster cached in a slot, the last marking locked with
// "r_lockpvs", a new cluster each view (six in turn, one more than the slots hold), or every
// leaf with "r_novis".
enum class Marking { Cached, Locked, Remarked, NoVis };

constexpr int kMiddleRoom = Bench::kLargeRoomsPerSide / 2;
constexpr int kAllFrustumPlanes = 31;

// The views of a case, taken in turn: the middle room, or six rooms along the doors of its row.
std::vector<refdef_t> ViewsOf(Marking marking) {
  if (marking != Marking::Remarked) return {Bench::RoomView(kMiddleRoom, kMiddleRoom)};
  std::vector<refdef_t> views;
  for (int k = 0; k < 6; ++k)
    views.push_back(Bench::RoomView(kMiddleRoom - 6 + 2 * k, kMiddleRoom));
  return views;
}

void RenderView(const refdef_t& view) {
  R_InitNextFrame();
  RE_RenderScene(&view);
}

// Sets the case's cvars and starts its marking afresh: a view hiding an area the map does not
// have, then its first view twice (a changed area mask empties the slots and marks slot 0), so
// the slots hold its cluster and the area mask is no longer new.
void PrepareViews(Marking marking, const std::vector<refdef_t>& views) {
  StartRendererWithWorld();
  Cvar_Set("r_lockpvs", "0");
  Cvar_Set("r_novis", marking == Marking::NoVis ? "1" : "0");
  refdef_t hiding = views.front();
  hiding.areaMask[sizeof(hiding.areaMask) - 1] = 0x80;
  RenderView(hiding);
  RenderView(views.front());
  RenderView(views.front());
  if (marking == Marking::Locked) Cvar_Set("r_lockpvs", "1");
}

void FinishViews(benchmark::State& state, double allocationsPerView, int drawSurfs) {
  Cvar_Set("r_lockpvs", "0");
  Cvar_Set("r_novis", "0");
  state.SetItemsProcessed(state.iterations());
  state.counters["drawSurfs"] = drawSurfs;
  const world_t& world = *rendererGlobals.world;
  state.counters["nodes"] = world.numDecisionNodes;
  state.counters["leaves"] = world.numNodes - world.numDecisionNodes;
  state.counters["allocs/view"] = allocationsPerView;
}

// Whole views of the world through the scene, as the client asks for them.
void BM_WorldView(benchmark::State& state, Marking marking) {
  const std::vector<refdef_t> views = ViewsOf(marking);
  PrepareViews(marking, views);
  long long allocations = 0;
  int drawSurfs = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    long long before = TestSupport::Allocations();
    RenderView(views[next]);
    drawSurfs = rendererGlobals.refdef.numDrawSurfs;
    allocations += TestSupport::Allocations() - before;
    next = (next + 1) % views.size();
  }
  if (drawSurfs == 0) state.SkipWithError("the view drew no world");
  FinishViews(state, double(allocations) / double(state.iterations()), drawSurfs);
}
BENCHMARK_CAPTURE(BM_WorldView, cached, Marking::Cached)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WorldView, lockpvs, Marking::Locked)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WorldView, remarked, Marking::Remarked)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WorldView, novis, Marking::NoVis)->Unit(benchmark::kMicrosecond);

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

// The cached view against the locked one, in turn in each iteration so that both see the same
// load; the time is the pair's.
void BM_CachedAgainstLockedView(benchmark::State& state) {
  const std::vector<refdef_t> views = ViewsOf(Marking::Cached);
  PrepareViews(Marking::Cached, views);
  double cached = 0, locked = 0;
  long long allocations = 0;
  for (auto _ : state) {
    Cvar_Set("r_lockpvs", "0");
    long long before = TestSupport::Allocations();
    const Clock::time_point t0 = Clock::now();
    RenderView(views.front());
    const Clock::time_point t1 = Clock::now();
    allocations += TestSupport::Allocations() - before;
    Cvar_Set("r_lockpvs", "1");
    before = TestSupport::Allocations();
    const Clock::time_point t2 = Clock::now();
    RenderView(views.front());
    const Clock::time_point t3 = Clock::now();
    allocations += TestSupport::Allocations() - before;
    cached += Microseconds(t0, t1);
    locked += Microseconds(t2, t3);
    state.SetIterationTime(std::chrono::duration<double>((t1 - t0) + (t3 - t2)).count());
  }
  const double n = double(state.iterations());
  state.counters["cached us"] = cached / n;
  state.counters["locked us"] = locked / n;
  state.counters["cached/locked"] = cached / locked;
  FinishViews(state, double(allocations) / (2 * n), rendererGlobals.refdef.numDrawSurfs);
}
BENCHMARK(BM_CachedAgainstLockedView)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The nodes and leaves the current slot's last marking stamped: what the walk may visit.
int MarkedRecords(const world_t& world) {
  const VisibilitySlots& slots = R_VisibilitySlots();
  int marked = 0;
  for (int i = 0; i < world.numNodes; ++i) {
    marked += world.nodes[i].visCounts[slots.current] == slots.visitCounts[slots.current] ? 1 : 0;
  }
  return marked;
}

// The world's part of a view step by step, on the view parameters its scene left: the marking
// (R_MarkLeaves with a frustum that takes in nothing, so its walk stops at the root), the walk
// that adds the surfaces, the same walk again (its surfaces already handled in this view: the walk
// with its culling alone; the adding is the difference) and the sort of what was added. The time
// is the marking, the walk with the adding and the sort.
void BM_WorldViewParts(benchmark::State& state, Marking marking) {
  const std::vector<refdef_t> views = ViewsOf(marking);
  PrepareViews(marking, views);
  world_t& world = *rendererGlobals.world;
  std::vector<viewParameters_t> parms;
  // Six clusters over five slots: the sixth takes the first one's slot, which misses again.
  for (const refdef_t& view : views) {
    RenderView(view);
    parms.push_back(rendererGlobals.viewParms);
  }
  plane_t nothing;
  const vec3_t up = {0, 0, 1};
  R_SetPlane(nothing, up, 1e9f);
  std::vector<drawSurf_t> sorted(kMaxDrawSurfs);

  renderRefdef_t& refdef = rendererGlobals.refdef;
  double mark = 0, walkAndAdd = 0, walk = 0, sort = 0;
  long long allocations = 0;
  int drawSurfs = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    rendererGlobals.viewParms = parms[next];
    next = (next + 1) % parms.size();
    plane_t& firstPlane = rendererGlobals.viewParms.frustumSets[0][0];
    const plane_t kept = firstPlane;
    firstPlane = nothing;
    refdef.numDrawSurfs = 0;
    const long long before = TestSupport::Allocations();

    const Clock::time_point t0 = Clock::now();
    R_MarkLeaves();
    const Clock::time_point t1 = Clock::now();
    firstPlane = kept;
    // A view without the world only starts the next view stamp.
    rendererGlobals.world = nullptr;
    R_MarkLeaves();
    rendererGlobals.world = &world;
    const Clock::time_point t2 = Clock::now();
    R_WalkWorldNodes(world.nodes, kAllFrustumPlanes);
    const Clock::time_point t3 = Clock::now();
    R_WalkWorldNodes(world.nodes, kAllFrustumPlanes);
    const Clock::time_point t4 = Clock::now();
    drawSurfs = refdef.numDrawSurfs;
    std::copy_n(refdef.drawSurfs, drawSurfs, sorted.begin());
    const Clock::time_point t5 = Clock::now();
    R_SortDrawSurfs(sorted.data(), drawSurfs);
    const Clock::time_point t6 = Clock::now();

    allocations += TestSupport::Allocations() - before;
    mark += Microseconds(t0, t1);
    walkAndAdd += Microseconds(t2, t3);
    walk += Microseconds(t3, t4);
    sort += Microseconds(t5, t6);
    state.SetIterationTime(
        std::chrono::duration<double>((t1 - t0) + (t3 - t2) + (t6 - t5)).count());
  }
  if (drawSurfs == 0) state.SkipWithError("the view drew no world");
  const double n = double(state.iterations());
  state.counters["mark us"] = mark / n;
  state.counters["walk us"] = walk / n;
  state.counters["add us"] = (walkAndAdd - walk) / n;
  state.counters["sort us"] = sort / n;
  state.counters["marked"] = MarkedRecords(world);
  FinishViews(state, double(allocations) / double(state.iterations()), drawSurfs);
}
BENCHMARK_CAPTURE(BM_WorldViewParts, cached, Marking::Cached)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WorldViewParts, lockpvs, Marking::Locked)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WorldViewParts, remarked, Marking::Remarked)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WorldViewParts, novis, Marking::NoVis)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// 1023 entities lit from the map's light grid, each at a point of its own in the rooms, as a
// frame lights them.
void BM_LightEntities(benchmark::State& state) {
  world_t& world = StartRendererWithWorld();
  std::vector<frameEntity_t> entities(kMaxRefEntities);
  std::mt19937 random(39);
  std::uniform_real_distribution<float> across(0, Bench::kLargeRoomsPerSide * Bench::kCell);
  std::uniform_real_distribution<float> up(0, 128);
  for (frameEntity_t& entity : entities) {
    VectorSet(entity.e.origin, across(random), across(random), up(random));
  }
  renderRefdef_t refdef{};
  long long allocations = 0;
  for (auto _ : state) {
    const long long before = TestSupport::Allocations();
    for (frameEntity_t& entity : entities) {
      entity.lightingReady = false;
      R_LightEntity(refdef, entity);
    }
    allocations += TestSupport::Allocations() - before;
    benchmark::DoNotOptimize(entities.data());
  }
  state.SetItemsProcessed(state.iterations() * kMaxRefEntities);
  state.counters["grid points"] = world.numLightGridPoints;
  state.counters["allocs/iter"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_LightEntities)->Unit(benchmark::kMicrosecond);

}  // namespace
