// Filling the tessellator's batch: quad stamps appended until the batch is full and index ranges
// of a static buffer pair merged, against copying the same vertex and index bytes (the goal: at
// most twice the copy), with the heap calls per batch (none wanted). On a renderer started on
// whatever display there is (SDL's offscreen driver without one).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "HeapCallCounter.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/backend/tess/QuadStamps.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/buffers/Streaming.h"
#include "engine/renderer/buffers/VertexBuffers.h"
#include "engine/renderer/buffers/VertexLayout.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLConfig.h"

namespace {

using Bench::countingHeapCalls;
using Bench::heapCalls;

constexpr int kQuadsPerBatch = (kMaxBatchVertexes - 1) / 4;
constexpr int kRangesPerBatch = kMaxMultiDrawPrimitives;

void StartRenderer() {
  static bool started = false;
  if (started) return;
  Cvar::SetValue("com_hunkMegs", "256");
  Hunk_Init();
  Cvar_Set("r_mode", "-1");
  Cvar_Set("r_customwidth", "64");
  Cvar_Set("r_customheight", "64");
  Cvar::SetValue("r_fullscreen", "off");
  static GLConfig config;
  static GLConfigExt configExt;
  if (!GetRefAPI()->BeginRegistration(&config, &configExt)) std::abort();
  R_SyncRenderThread();
  started = true;
}

int batchesDrawn = 0;
int rangesDrawn = 0;
void CountingIterator() {
  ++batchesDrawn;
  rangesDrawn += tess.multiDrawPrimitives;
}

void ReportHeapCalls(benchmark::State& state) {
  state.counters["heap calls per batch"] =
      benchmark::Counter(double(heapCalls.load()) / double(state.iterations()));
}

void BM_QuadStamps(benchmark::State& state) {
  StartRenderer();
  const vec4_t quad[4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
  const vec4_t color = {1, 0.5f, 0.25f, 1};
  heapCalls = 0;
  countingHeapCalls = true;
  for (auto _ : state) {
    Tess_Begin(CountingIterator, nullptr, nullptr, true, -1, 0);
    for (int q = 0; q < kQuadsPerBatch; ++q) Tess_AddQuadStampExt2(quad, color);
    benchmark::DoNotOptimize(tessStream.verts[0]);
    Tess_Clear();
  }
  countingHeapCalls = false;
  ReportHeapCalls(state);
  state.SetItemsProcessed(state.iterations() * kQuadsPerBatch);
}
BENCHMARK(BM_QuadStamps)->Unit(benchmark::kMicrosecond);

// Camera-facing stamps, as autosprites and sprites append them.
void BM_CameraFacingQuadStamps(benchmark::State& state) {
  StartRenderer();
  const vec3_t origin = {0, 0, 0}, left = {0, 1, 0}, up = {0, 0, 1};
  const vec4_t color = {1, 0.5f, 0.25f, 1};
  heapCalls = 0;
  countingHeapCalls = true;
  for (auto _ : state) {
    Tess_Begin(CountingIterator, nullptr, nullptr, true, -1, 0);
    for (int q = 0; q < kQuadsPerBatch; ++q) Tess_AddQuadStampExt(origin, left, up, color);
    benchmark::DoNotOptimize(tessStream.verts[0]);
    Tess_Clear();
  }
  countingHeapCalls = false;
  ReportHeapCalls(state);
  state.SetItemsProcessed(state.iterations() * kQuadsPerBatch);
}
BENCHMARK(BM_CameraFacingQuadStamps)->Unit(benchmark::kMicrosecond);

// The same bytes a full batch of quad stamps writes, copied into the same window.
void BM_CopyQuadBytes(benchmark::State& state) {
  StartRenderer();
  std::vector<shaderVertex_t> verts(size_t(4 * kQuadsPerBatch));
  std::vector<glIndex_t> indexes(size_t(6 * kQuadsPerBatch));
  for (auto _ : state) {
    Tess_Begin(CountingIterator, nullptr, nullptr, true, -1, 0);
    std::memcpy(tessStream.verts, verts.data(), verts.size() * sizeof(verts[0]));
    std::memcpy(tessStream.indexes, indexes.data(), indexes.size() * sizeof(indexes[0]));
    benchmark::DoNotOptimize(tessStream.verts[0]);
    Tess_Clear();
  }
  state.SetItemsProcessed(state.iterations() * kQuadsPerBatch);
}
BENCHMARK(BM_CopyQuadBytes)->Unit(benchmark::kMicrosecond);

// Adjacent ranges of one pair merge into one multi-draw range, however many come.
void BM_MergeAdjacentRanges(benchmark::State& state) {
  StartRenderer();
  static std::vector<float> positions(3 * 6 * kRangesPerBatch);
  static std::vector<glIndex_t> indexes(6 * kRangesPerBatch);
  for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = glIndex_t(i);
  const attributeSource_t sources[] = {
      {ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, positions.data(), 3, 12, 0}};
  static VBO* vbo = R_CreateStaticVBO("bench_VBO", sources, uint32_t(indexes.size()), 1);
  static IBO* ibo = R_CreateStaticIBO("bench_IBO", indexes.data(), uint32_t(indexes.size()));
  batchesDrawn = rangesDrawn = 0;
  heapCalls = 0;
  countingHeapCalls = true;
  for (auto _ : state) {
    Tess_Begin(CountingIterator, nullptr, nullptr, true, -1, 0);
    for (int r = 0; r < kRangesPerBatch; ++r) Tess_AddMultiDrawRange(vbo, ibo, 6, 6 * r);
    Tess_End();
  }
  countingHeapCalls = false;
  ReportHeapCalls(state);
  state.counters["draws per batch"] =
      benchmark::Counter(double(rangesDrawn) / double(state.iterations()));
  state.SetItemsProcessed(state.iterations() * kRangesPerBatch);
}
BENCHMARK(BM_MergeAdjacentRanges)->Unit(benchmark::kMicrosecond);

}  // namespace
