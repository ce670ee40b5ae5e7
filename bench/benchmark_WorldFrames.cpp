// Worlds drawn by the started renderer on SDL's offscreen driver (llvmpipe), 1280 x 720:
// - a frame of the demo map from the build's packages, from the player start towards the door,
//   mirror and portal, with and without merged leaf records (draw calls, frame time with the GPU's
//   work finished);
// - a view across the large generated map (every cluster visible) whose world surfaces are index
//   ranges of the world buffers or copied vertex by vertex, without merged leaf records: the back
//   end's CPU time (goal: with the buffers at most half that of the copies) and its heap calls
//   (none wanted); and the same view from the buffers with merged records, as a game draws it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string>

#include "HeapCallCounter.h"
#include "LargeGridMap.h"
#include "MapDescription.h"
#include "RendererBench.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/filesystem/BasePaks.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/filesystem/tests/ZipWriter.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/SceneRecords.h"

namespace {

using Bench::countingHeapCalls;
using Bench::heapCalls;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr const char* kSwitches[] = {"r_vboFaces", "r_vboCurves", "r_vboTriangles"};

// Rooms in three materials, patches in a fourth, all with the lightmap stage.
std::string LargeMapShaders() {
  std::string script;
  for (const char* name : {"wall0", "wall1", "wall2", "curve"}) {
    script += std::string("textures/bench/") + name +
              " { {\nmap $whiteimage\nrgbGen vertex\n}\n{\nmap $lightmap\nblendfunc filter\n} }\n";
  }
  return script;
}

MapWriter::MapDescription LargeMap() {
  MapWriter::MapDescription map = Bench::LargeGridMap();
  for (std::size_t i = 0; i < map.rooms.size(); ++i) {
    map.rooms[i].shader = "textures/bench/wall" + std::to_string(i % 3);
  }
  for (MapWriter::Patch& patch : map.patches) patch.shader = "textures/bench/curve";
  return map;
}

// A home path of its own beside the build's packages (the demo's), holding the large map's.
void StartFilesystem() {
  const std::string& home = Bench::TemporaryHome();
  const std::string build = CORVEX_BINARY_DIR;
  FS::Initialize(home, build, {build + "/pkg", home + "/pkg"});
  if (!FsTest::WriteZipFile(home + "/pkg/largegrid_1.cvk",
                            {{"scripts/bench.shader", LargeMapShaders()},
                             {"maps/largegrid.bsp", MapWriter::WriteBsp(LargeMap())}})) {
    std::abort();
  }
  FS::RefreshPaks();
  for (const char* pak : {"testgame", "map-demo", "largegrid"}) {
    if (!FS_LoadPak(pak)) std::abort();
  }
}

// The renderer started anew for the map with that merge setting, which takes effect at a start.
bool StartWorld(const char* map, int merge) {
  static bool started = false;
  static std::string loadedMap;
  static int loadedMerge = -1;
  if (started && loadedMap == map && loadedMerge == merge) return true;
  if (!started) {
    unsetenv("DISPLAY");
    Cvar::SetValue("com_hunkMegs", "512");
    Hunk_Init();
    StartFilesystem();
    Cvar_Set("r_mode", "-1");
    Cvar_Set("r_customwidth", std::to_string(kWidth).c_str());
    Cvar_Set("r_customheight", std::to_string(kHeight).c_str());
    Cvar::SetValue("r_fullscreen", "off");
    std::atexit([] { GetRefAPI()->Shutdown(true); });
  } else {
    GetRefAPI()->Shutdown(false);
    Hunk_Clear();
  }
  Cvar_Set("r_mergeLeafSurfaces", std::to_string(merge).c_str());
  static GLConfig config;
  static GLConfigExt configExt;
  started = GetRefAPI()->BeginRegistration(&config, &configExt);
  if (!started) return false;
  GetRefAPI()->LoadWorld(map);
  loadedMap = map;
  loadedMerge = merge;
  return true;
}

refdef_t ViewFrom(float x, float y, float z, float yawDegrees) {
  return Bench::ViewFrom(kWidth, kHeight, x, y, z, yawDegrees);
}

// The portal entities the test game's cgame adds for the demo map: the mirror, and the portal onto
// the camera in room C (angles 10 180 0).
std::array<refEntity_t, 2> DemoPortals() {
  static std::array<refEntity_t, 2> portals{};
  for (refEntity_t& portal : portals) portal.reType = RT_PORTALSURFACE;
  refEntity_t& mirror = portals[0];
  VectorSet(mirror.origin, -17, -76, 56);
  VectorCopy(mirror.origin, mirror.previousOrigin);
  for (int i = 0; i < 3; ++i) mirror.axis[i][i] = 1;
  refEntity_t& camera = portals[1];
  VectorSet(camera.origin, -17, 76, 56);
  VectorSet(camera.previousOrigin, 496, 0, 64);
  const float pitch = 10 * float(M_PI) / 180;
  VectorSet(camera.axis[0], -std::cos(pitch), 0, -std::sin(pitch));
  VectorSet(camera.axis[1], 0, -1, 0);
  VectorSet(camera.axis[2], -std::sin(pitch), 0, std::cos(pitch));
  return portals;
}

// Two frames of the view first: the programs its surfaces need are built on their first use.
void WarmUp(const refdef_t& view, std::span<const refEntity_t> entities = {}) {
  const refexport_t& re = *GetRefAPI();
  for (int frame = 0; frame < 2; ++frame) {
    re.BeginFrame();
    re.ClearScene();
    for (const refEntity_t& entity : entities) re.AddRefEntityToScene(&entity);
    re.RenderScene(&view);
    re.EndFrame(nullptr, nullptr);
  }
  glFinish();
}

// What the back end drew, per frame.
struct DrawCounts {
  BackEndCounters before{};
  long drawCalls = 0, ranges = 0, batches = 0, surfaces = 0, copiedVertexes = 0;
  void Add(const BackEndCounters& after) {
    drawCalls += after.drawElements - before.drawElements + after.multiDrawElements -
                 before.multiDrawElements;
    ranges += after.multiDrawPrimitives - before.multiDrawPrimitives;
    batches += after.batches - before.batches;
    surfaces += after.surfaces - before.surfaces;
    copiedVertexes += after.vertexes - before.vertexes;
  }
  void Report(benchmark::State& state) const {
    using benchmark::Counter;
    state.counters["draw calls"] = Counter(double(drawCalls), Counter::kAvgIterations);
    state.counters["ranges"] = Counter(double(ranges), Counter::kAvgIterations);
    state.counters["batches"] = Counter(double(batches), Counter::kAvgIterations);
    state.counters["surfaces"] = Counter(double(surfaces), Counter::kAvgIterations);
    state.counters["copied vertexes"] = Counter(double(copiedVertexes), Counter::kAvgIterations);
  }
};

void BM_DemoMapFrame(benchmark::State& state) {
  const int merge = int(state.range(0));
  if (!StartWorld("maps/demo.bsp", merge)) {
    state.SkipWithError("the renderer did not start");
    return;
  }
  const refexport_t& re = *GetRefAPI();
  // The player's eye at the start, towards the door with the mirror and the portal beside it.
  const refdef_t view = ViewFrom(-144, 0, 50, 0);
  const std::array<refEntity_t, 2> portals = DemoPortals();
  WarmUp(view, portals);
  DrawCounts counts;
  for (auto _ : state) {
    re.BeginFrame();
    re.ClearScene();
    for (const refEntity_t& portal : portals) re.AddRefEntityToScene(&portal);
    R_SyncRenderThread();
    counts.before = backEnd.pc;
    re.RenderScene(&view);
    R_SyncRenderThread();
    counts.Add(backEnd.pc);
    re.EndFrame(nullptr, nullptr);
    glFinish();
  }
  counts.Report(state);
}
BENCHMARK(BM_DemoMapFrame)->ArgName("merge")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_LargeMapViewBackEnd(benchmark::State& state) {
  const bool buffers = state.range(0) != 0;
  // Without merged leaf records the switches decide for every surface; with them (the default)
  // the merged records are ranges whatever the switches say.
  const int merge = int(state.range(1));
  if (!StartWorld("maps/largegrid.bsp", merge)) {
    state.SkipWithError("the renderer did not start");
    return;
  }
  for (const char* name : kSwitches) Cvar_Set(name, buffers ? "1" : "0");
  Cvar_Set("r_novis", "1");
  const refexport_t& re = *GetRefAPI();
  // From the corner room across the grid of rooms: without the visibility data the frustum
  // alone culls, and the depth test hides what lies behind the first walls.
  const refdef_t view = ViewFrom(Bench::kRoomSize / 2, Bench::kRoomSize / 2, 64, 45);
  WarmUp(view);
  DrawCounts counts;
  double cpuSeconds = 0;
  heapCalls = 0;
  for (auto _ : state) {
    re.BeginFrame();
    re.ClearScene();
    R_SyncRenderThread();
    counts.before = backEnd.pc;
    re.RenderScene(&view);
    // The back end runs here, on this thread (r_smp 0).
    countingHeapCalls = true;
    const double cpuStart = Bench::ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    R_SyncRenderThread();
    const auto end = std::chrono::steady_clock::now();
    cpuSeconds += Bench::ThreadCpuSeconds() - cpuStart;
    countingHeapCalls = false;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    counts.Add(backEnd.pc);
    re.EndFrame(nullptr, nullptr);
    glFinish();
  }
  for (const char* name : kSwitches) Cvar_Set(name, "1");
  Cvar_Set("r_novis", "0");
  counts.Report(state);
  state.counters["back end thread CPU ms"] =
      benchmark::Counter(1000 * cpuSeconds, benchmark::Counter::kAvgIterations);
  state.counters["heap calls per frame"] =
      benchmark::Counter(double(heapCalls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LargeMapViewBackEnd)
    ->ArgNames({"buffers", "merge"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
