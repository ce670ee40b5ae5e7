// Frame pacing of the real engine loop at "common.framerate.max" 125: how far the frame times
// stray from 8 ms. Goal: a median deviation of at most 0.5 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/CvarRegistry.h"
#include "engine/filesystem/SearchPaths.h"

namespace {

constexpr double kTargetFrameMsec = 8.0;

std::string home;

void RemoveHome() {
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

// The engine initialised once for the whole program, with a home path of its own.
void InitializeEngine() {
  if (!home.empty()) return;
  home = (std::filesystem::temp_directory_path() / "corvex-bench-XXXXXX").string();
  if (mkdtemp(home.data()) == nullptr) std::abort();
  std::atexit(RemoveHome);
  FS::Initialize(home, home, {});
  Cvar::SetValue("com_hunkMegs", "256");
  Cvar::SetValue("net_enabled", "0");
  Cvar::SetValue("common.framerate.max", "125");
  Application::GetApp().Initialize();
}

void BM_FramePacing(benchmark::State& state) {
  InitializeEngine();
  Application::Application& app = Application::GetApp();
  using Clock = std::chrono::steady_clock;
  std::vector<double> frameMsec;
  frameMsec.reserve(std::size_t(state.max_iterations));
  app.Frame();
  Clock::time_point last = Clock::now();
  for (auto _ : state) {
    app.Frame();
    Clock::time_point now = Clock::now();
    frameMsec.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  }
  std::vector<double> deviation;
  for (double msec : frameMsec) deviation.push_back(std::fabs(msec - kTargetFrameMsec));
  std::sort(deviation.begin(), deviation.end());
  std::sort(frameMsec.begin(), frameMsec.end());
  state.counters["median_frame_ms"] = frameMsec[frameMsec.size() / 2];
  state.counters["median_deviation_ms"] = deviation[deviation.size() / 2];
  state.counters["worst_deviation_ms"] = deviation.back();
}

// 375 frames of 8 ms: three seconds of the loop.
BENCHMARK(BM_FramePacing)->Iterations(375)->Unit(benchmark::kMillisecond);

}  // namespace
