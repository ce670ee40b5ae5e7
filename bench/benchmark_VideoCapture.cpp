// A raw video frame of a 1920 x 1080 window (the read-back and the B, G, R rows padded to 4)
// against a bare glReadPixels of the same pixels, on SDL's offscreen driver (llvmpipe). Goals: at
// most 1.5 times the bare read, no heap call per frame (counted on this program's operator new).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "HeapCallCounter.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/commands/VideoFrames.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLLoader.h"

namespace {

using Bench::countingHeapCalls;
using Bench::heapCalls;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

long framesWritten = 0;

// The renderer on an offscreen window of the frame's size, with a capture that takes every frame
// and keeps nothing: the client's part is not measured.
void StartRenderer() {
  static bool started = [] {
    unsetenv("DISPLAY");
    Cvar::SetValue("com_hunkMegs", "256");
    Hunk_Init();
    Cvar_Set("r_mode", "-1");
    Cvar_Set("r_customwidth", std::to_string(kWidth).c_str());
    Cvar_Set("r_customheight", std::to_string(kHeight).c_str());
    Cvar::SetValue("r_fullscreen", "off");
    static GLConfig config;
    static GLConfigExt configExt;
    if (!GetRefAPI()->BeginRegistration(&config, &configExt)) std::abort();
    R_SetVideoHooks({[] { return true; }, [](const uint8_t*, int) { ++framesWritten; }});
    std::atexit([] { GetRefAPI()->Shutdown(true); });
    return true;
  }();
  (void)started;
}

void BM_RawVideoFrame(benchmark::State& state) {
  StartRenderer();
  std::vector<uint8_t> captureBuffer(std::size_t((kWidth * 3 + 7) / 8 * 8) * kHeight + 7);
  std::vector<uint8_t> encodeBuffer(std::size_t((kWidth * 3 + 3) / 4 * 4) * kHeight);
  framesWritten = 0;
  heapCalls = 0;
  countingHeapCalls = true;
  for (auto _ : state) {
    GetRefAPI()->TakeVideoFrame(kWidth, kHeight, captureBuffer.data(), encodeBuffer.data(), false);
    R_SyncRenderThread();
  }
  countingHeapCalls = false;
  if (framesWritten != long(state.iterations())) state.SkipWithError("a frame did not arrive");
  state.counters["heap calls per frame"] =
      benchmark::Counter(double(heapCalls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RawVideoFrame)->Unit(benchmark::kMillisecond);

// The floor: the GL's read of the same pixels into the same buffer.
void BM_BareReadPixels(benchmark::State& state) {
  StartRenderer();
  std::vector<uint8_t> captureBuffer(std::size_t((kWidth * 3 + 7) / 8 * 8) * kHeight + 7);
  for (auto _ : state) {
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, captureBuffer.data());
    benchmark::DoNotOptimize(captureBuffer.data());
  }
}
BENCHMARK(BM_BareReadPixels)->Unit(benchmark::kMillisecond);

}  // namespace
