// A frame of the demo map from the player start on SDL's offscreen driver (llvmpipe), lit by 32
// omni lights through the forward renderer with shadow maps (exponential shadow maps, "cg_shadows"
// 2), against the same frame without lights in the same run: the back end's CPU time per frame
// (the render thread's share, r_smp 0) and the draws of each light's shadow sides.
#include <benchmark/benchmark.h>

#include <vector>

#include "StartedRenderer.h"
#include "engine/renderer/state/BackEndState.h"

namespace {

constexpr int kLights = 32;

// Four rows of eight across rooms A and B, each reaching the floor, walls and the pillar.
std::vector<std::array<float, 3>> LightOrigins() {
  std::vector<std::array<float, 3>> origins;
  for (int n = 0; n < kLights; ++n) {
    origins.push_back({-240 + float(n % 8) * 60, -96 + float(n / 8) * 64, 64});
  }
  return origins;
}

struct FrameCosts {
  double backEndSeconds = 0;
  long draws = 0, shadowSides = 0, shadowDraws = 0;
};

FrameCosts DrawFrame(const refdef_t& view, bool lights) {
  static const std::vector<std::array<float, 3>> origins = LightOrigins();
  const refexport_t& re = *GetRefAPI();
  re.BeginFrame();
  re.ClearScene();
  if (lights) {
    for (const auto& origin : origins) re.AddLightToScene(origin.data(), 128, 1, 1, 1, 1, 0, 0);
  }
  R_SyncRenderThread();
  const BackEndCounters before = backEnd.pc;
  re.RenderScene(&view);
  const double start = Bench::ThreadCpuSeconds();
  R_SyncRenderThread();
  FrameCosts costs;
  costs.backEndSeconds = Bench::ThreadCpuSeconds() - start;
  const BackEndCounters& after = backEnd.pc;
  costs.draws =
      after.drawElements - before.drawElements + after.multiDrawElements - before.multiDrawElements;
  costs.shadowSides = after.shadowSides - before.shadowSides;
  costs.shadowDraws = after.shadowDraws - before.shadowDraws;
  re.EndFrame(nullptr, nullptr);
  glFinish();
  return costs;
}

void BM_ShadowedOmniLights(benchmark::State& state) {
  if (!Bench::StartWorld("maps/demo.bsp",
                         {{"r_realtimeLightingRenderer", "0"}, {"cg_shadows", "2"}})) {
    state.SkipWithError("the renderer did not start");
    return;
  }
  const refdef_t view = Bench::ViewFrom(-144, 0, 50, 0);
  Bench::WarmUp(view);
  DrawFrame(view, true);
  FrameCosts without, with;
  for (auto _ : state) {
    const FrameCosts plain = DrawFrame(view, false);
    const FrameCosts lit = DrawFrame(view, true);
    without.backEndSeconds += plain.backEndSeconds;
    without.draws += plain.draws;
    with.backEndSeconds += lit.backEndSeconds;
    with.draws += lit.draws;
    with.shadowSides += lit.shadowSides;
    with.shadowDraws += lit.shadowDraws;
  }
  if (with.shadowSides == 0) state.SkipWithError("no shadow side was drawn");
  using benchmark::Counter;
  state.counters["back end ms, no lights"] =
      Counter(1000 * without.backEndSeconds, Counter::kAvgIterations);
  state.counters["back end ms, lights"] =
      Counter(1000 * with.backEndSeconds, Counter::kAvgIterations);
  state.counters["draws, no lights"] = Counter(double(without.draws), Counter::kAvgIterations);
  state.counters["draws, lights"] = Counter(double(with.draws), Counter::kAvgIterations);
  state.counters["shadow sides"] = Counter(double(with.shadowSides), Counter::kAvgIterations);
  state.counters["draws per shadow side"] =
      double(with.shadowDraws) / double(std::max(with.shadowSides, 1L));
}
BENCHMARK(BM_ShadowedOmniLights)->Unit(benchmark::kMillisecond);

}  // namespace
