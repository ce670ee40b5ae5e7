// The light interactions of a view of the large generated map (about 50,000 nodes): 100 omni
// lights of radius 300 in the rooms ahead of the eye that its row's doors join, with shadows,
// against the same view without them.
// Goals: the lights cost at most 0.25 times the view's world walk each ("perLight/view"), and
// a frame of them makes no heap allocation (counted on this program's operator new).
#include <benchmark/benchmark.h>

#include <chrono>

#include "LargeGridWorld.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/tests/AllocationCounter.h"
#include "engine/renderer/frontend/lights/LightInteractions.h"
#include "engine/renderer/frontend/scene/Scene.h"
#include "engine/renderer/frontend/views/LightInteractionHook.h"
#include "engine/renderer/gl/GLConfig.h"

namespace {

constexpr int kLights = 100;
constexpr float kLightRadius = 300;
constexpr int kShaders = 8;
constexpr int kEyeRoom = Bench::kLargeRoomsPerSide / 2;

shader_t shaders[kShaders];

void StartRenderer() {
  static const bool ready = [] {
    static shader_t defaultShader{};
    for (shader_t& shader : shaders) shader.sort = 3;
    Bench::StartFrontEndWithoutGL(defaultShader, shaders);
    Bench::LoadLargeGridWorld(shaders);
    R_SetLightInteractionBuilder(R_AddLightInteractions);
    glConfigExt.realtimeLighting = true;
    glConfigExt.shadowMapping = true;
    Cvar_Set("r_realtimeLightingRenderer", "0");
    return true;
  }();
  (void)ready;
}

double RenderSeconds(const refdef_t& view, bool lights) {
  const auto start = std::chrono::steady_clock::now();
  R_InitNextFrame();
  if (lights) {
    // Twenty in each of the eye's room and the four the doors ahead join it to.
    for (int n = 0; n < kLights; ++n) {
      vec3_t origin;
      Bench::RoomCentre(kEyeRoom + n / 20, kEyeRoom, origin);
      origin[0] += float(n % 5) * 36 - 72;
      origin[1] += float(n / 5 % 4) * 36 - 54;
      RE_AddDynamicLightToScene(origin, kLightRadius, 1, 1, 1, 1, 0, 0);
    }
  }
  RE_RenderScene(&view);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LightsAgainstTheWorldWalk(benchmark::State& state) {
  StartRenderer();
  const refdef_t view = Bench::RoomView(kEyeRoom, kEyeRoom);
  double withoutLights = 0, withLights = 0;
  long long allocations = 0;
  int interactions = 0;
  for (auto _ : state) {
    withoutLights += RenderSeconds(view, false);
    const long long before = TestSupport::Allocations();
    withLights += RenderSeconds(view, true);
    allocations += TestSupport::Allocations() - before;
    interactions = rendererGlobals.refdef.numInteractions;
  }
  if (interactions == 0) state.SkipWithError("the lights reached nothing");
  const double perLight = (withLights - withoutLights) / kLights;
  state.counters["perLight/view"] = perLight / withoutLights;
  state.counters["view_us"] = 1e6 * withoutLights / double(state.iterations());
  state.counters["light_us"] = 1e6 * perLight / double(state.iterations());
  state.counters["interactions"] = interactions;
  state.counters["allocs/iter"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_LightsAgainstTheWorldWalk)->Unit(benchmark::kMicrosecond);

}  // namespace
