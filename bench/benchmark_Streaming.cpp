// Batches per second through the tessellator's streaming buffers in each mode (A plain uploads,
// B mapped ranges, C the persistent ring), on a renderer started on whatever display there is
// (SDL's offscreen driver without one). A batch is 1,000 vertices and 3,000 indexes mapped,
// written and uploaded.
#include <benchmark/benchmark.h>

#include <cstring>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/buffers/Streaming.h"
#include "engine/renderer/gl/GLConfig.h"

namespace {

constexpr uint32_t kBatchVertexes = 1000;
constexpr uint32_t kBatchIndexes = 3000;
const char* const kSwitchedOff[] = {"r_arb_map_buffer_range", "r_arb_buffer_storage", nullptr};

// The renderer in the mode, restarted when another mode ran before.
void StartRenderer(int mode) {
  static int running = -1;
  if (running == mode) return;
  if (running < 0) {
    Cvar::SetValue("com_hunkMegs", "256");
    Hunk_Init();
    Cvar_Set("r_mode", "-1");
    Cvar_Set("r_customwidth", "64");
    Cvar_Set("r_customheight", "64");
    Cvar::SetValue("r_fullscreen", "off");
  } else {
    GetRefAPI()->Shutdown(true);
    Hunk_Clear();
    if (kSwitchedOff[running] != nullptr) Cvar::SetValue(kSwitchedOff[running], "on");
  }
  if (kSwitchedOff[mode] != nullptr) Cvar::SetValue(kSwitchedOff[mode], "off");
  static GLConfig config;
  static GLConfigExt configExt;
  if (!GetRefAPI()->BeginRegistration(&config, &configExt)) std::abort();
  running = mode;
}

void BM_StreamBatch(benchmark::State& state) {
  StartRenderer(int(state.range(0)));
  static shaderVertex_t verts[kBatchVertexes];
  static glIndex_t indexes[kBatchIndexes];
  for (uint32_t i = 0; i < kBatchIndexes; ++i) indexes[i] = i % kBatchVertexes;
  TessStream& tess = tessStream;
  for (auto _ : state) {
    Tess_MapVBOs(false);
    std::memcpy(tess.verts, verts, sizeof(verts));
    std::memcpy(tess.indexes, indexes, sizeof(indexes));
    tess.numVertexes = kBatchVertexes;
    tess.numIndexes = kBatchIndexes;
    Tess_UpdateVBOs();
    tess.numVertexes = tess.numIndexes = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) == 0 ? "A" : state.range(0) == 1 ? "B" : "C");
}
BENCHMARK(BM_StreamBatch)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
