// A frame of the large generated map (in the material benchmarks' materials) drawn through the
// material system against the classic path, in one run, r_smp 0, from two views: an enclosed one
// in a room in the middle of the grid with the visibility data, and an open one across the grid
// from its corner without it, where thousands of surfaces are in view. Per frame: the CPU time of
// the thread that runs the front end and the back end, the draw calls and compute dispatches
// (counted at GLEW's entry points), the surfaces the back end drew itself, and on the material
// path its ratio to the classic path's figures of the same view. The classic runs come first;
// the material path needs bindless textures (zink: LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=zink)
// and is skipped elsewhere.
#include <benchmark/benchmark.h>

#include "MaterialGridMap.h"
#include "StartedRenderer.h"
#include "engine/renderer/material/tests/DrawCallCounter.h"
#include "engine/renderer/state/BackEndState.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

enum class View { Enclosed, Open };

struct FrameCosts {
  double cpuSeconds = 0;
  long draws = 0, dispatches = 0, surfaces = 0, frames = 0;
  double PerFrame(double total) const { return total / double(std::max(frames, 1L)); }
};

// The classic path's figures per view, for the material path's ratios.
FrameCosts classicCosts[2];

refdef_t ViewOf(View view) {
  if (view == View::Open) {
    return Bench::ViewFrom(Bench::kRoomSize / 2, Bench::kRoomSize / 2, 64, 45, kWidth, kHeight);
  }
  // Along the middle row, towards the door into the next room.
  const float middle = float(Bench::kRoomsPerSide / 2) * Bench::kCell + Bench::kRoomSize / 2;
  return Bench::ViewFrom(middle, middle, 64, 0, kWidth, kHeight);
}

FrameCosts DrawFrame(const refdef_t& view) {
  const refexport_t& re = *GetRefAPI();
  re.BeginFrame();
  re.ClearScene();
  R_SyncRenderThread();
  const BackEndCounters before = backEnd.pc;
  FrameCosts costs;
  {
    TestSupport::DrawCallCounter calls;
    const double start = Bench::ThreadCpuSeconds();
    re.RenderScene(&view);
    // The back end runs here, on this thread.
    R_SyncRenderThread();
    costs.cpuSeconds = Bench::ThreadCpuSeconds() - start;
    costs.draws = calls.draws;
    costs.dispatches = calls.dispatches;
  }
  costs.surfaces = backEnd.pc.surfaces - before.surfaces;
  costs.frames = 1;
  re.EndFrame(nullptr, nullptr);
  glFinish();
  return costs;
}

void BM_MaterialAgainstClassic(benchmark::State& state, bool material, View view) {
  const Bench::StartSettings settings = {{"r_materialSystem", material ? "1" : "0"},
                                         {"r_smp", "0"},
                                         {"r_customwidth", std::to_string(kWidth)},
                                         {"r_customheight", std::to_string(kHeight)}};
  if (!Bench::StartWorld("maps/large.bsp", settings, Bench::MaterialGridPak)) {
    state.SkipWithError("the renderer did not start");
    return;
  }
  if (material && !glConfigExt.usingMaterialSystem) {
    state.SkipWithError("no material system on this GL");
    return;
  }
  Cvar_Set("r_novis", view == View::Open ? "1" : "0");
  const refdef_t refdef = ViewOf(view);
  // The material path generates its materials at the first frame and draws a view's culling
  // from the frame after.
  Bench::WarmUp(refdef);
  DrawFrame(refdef);
  FrameCosts total;
  for (auto _ : state) {
    const FrameCosts frame = DrawFrame(refdef);
    state.SetIterationTime(frame.cpuSeconds);
    total.cpuSeconds += frame.cpuSeconds;
    total.draws += frame.draws;
    total.dispatches += frame.dispatches;
    total.surfaces += frame.surfaces;
    ++total.frames;
  }
  Cvar_Set("r_novis", "0");
  state.counters["CPU ms"] = 1000 * total.PerFrame(total.cpuSeconds);
  state.counters["draws"] = total.PerFrame(double(total.draws));
  state.counters["dispatches"] = total.PerFrame(double(total.dispatches));
  state.counters["surfaces"] = total.PerFrame(double(total.surfaces));
  FrameCosts& classic = classicCosts[int(view)];
  if (!material) {
    classic = total;
    return;
  }
  if (classic.frames == 0) return;
  state.counters["CPU ratio"] =
      total.PerFrame(total.cpuSeconds) / classic.PerFrame(classic.cpuSeconds);
  state.counters["calls ratio"] = total.PerFrame(double(total.draws + total.dispatches)) /
                                  classic.PerFrame(double(classic.draws + classic.dispatches));
}
// The GPU draws each frame in software: a fixed count keeps the run short.
void FixedFrames(benchmark::internal::Benchmark* benchmark) {
  benchmark->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(BM_MaterialAgainstClassic, classic_enclosed, false, View::Enclosed)
    ->Apply(FixedFrames);
BENCHMARK_CAPTURE(BM_MaterialAgainstClassic, classic_open, false, View::Open)->Apply(FixedFrames);
BENCHMARK_CAPTURE(BM_MaterialAgainstClassic, material_enclosed, true, View::Enclosed)
    ->Apply(FixedFrames);
BENCHMARK_CAPTURE(BM_MaterialAgainstClassic, material_open, true, View::Open)->Apply(FixedFrames);

}  // namespace
