// The render command queue and the state cache's hits, without GL.
// Goals: filling a frame's command area with pictures takes at most three times a memcpy of the
// same bytes, and no heap allocation (counted on this program's operator new); a GL_State or
// GL_BindToTMU call that changes nothing makes no GL call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/core/tests/AllocationCounter.h"
#include "engine/renderer/commands/FrontEnd2D.h"
#include "engine/renderer/commands/tests/QueueWithoutGL.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"

namespace {

// As many pictures as one area holds: 43,690 on amd64.
constexpr int kPictures = (kCommandAreaSize - kEndOfListReserve) / int(sizeof(StretchPicCommand));

void RegisterRenderer() {
  static const bool ready = [] {
    static shader_t defaultShader{};
    TestSupport::StartQueueWithoutGL(defaultShader);
    return true;
  }();
  (void)ready;
}

void BM_FillCommandAreaWithPictures(benchmark::State& state) {
  RegisterRenderer();
  RenderCommandList& list = backEndData[0]->commands;
  long long allocations = 0;
  for (auto _ : state) {
    list.used = 0;
    long long before = TestSupport::Allocations();
    for (int i = 0; i < kPictures; ++i) RE_StretchPic(float(i), 0, 8, 8, 0, 0, 1, 1, 0);
    allocations += TestSupport::Allocations() - before;
    benchmark::DoNotOptimize(list.cmds);
  }
  if (list.used != kPictures * int(sizeof(StretchPicCommand))) state.SkipWithError("not full");
  state.SetItemsProcessed(state.iterations() * kPictures);
  state.SetBytesProcessed(state.iterations() * list.used);
  state.counters["pictures"] = kPictures;
  state.counters["allocs/iter"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_FillCommandAreaWithPictures)->Unit(benchmark::kMicrosecond);

// The same bytes copied: the floor the queue is measured against.
void BM_CopyCommandAreaBytes(benchmark::State& state) {
  std::size_t bytes = std::size_t(kPictures) * sizeof(StretchPicCommand);
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPictures);
  state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_CopyCommandAreaBytes)->Unit(benchmark::kMicrosecond);

void BM_GLStateHit(benchmark::State& state) {
  glState.glStateBits = GLS_DEFAULT | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
  uint32_t bits = glState.glStateBits;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bits);
    GL_State(bits);
  }
}
BENCHMARK(BM_GLStateHit);

void BM_BindToTMUHit(benchmark::State& state) {
  glConfigExt.maxTextureUnits = 16;
  glConfigExt.usingBindlessTextures = false;
  rendererGlobals.currentTextures.assign(16, 0);
  image_t image{};
  image.glTexture = 7;
  rendererGlobals.currentTextures[5] = image.glTexture;
  for (auto _ : state) benchmark::DoNotOptimize(GL_BindToTMU(5, &image));
}
BENCHMARK(BM_BindToTMUHit);

}  // namespace
