// A renderer start that builds every permutation at once (r_lazyShaders 0), on SDL's offscreen
// driver (llvmpipe), with an empty program cache and with the cache that start wrote, Mesa's own
// shader cache off so that cold is cold. Goal: the warm start takes at most a quarter of the cold
// one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/gl/GLConfig.h"

namespace {

// The home path the cache lives in, under a directory of this run.
const std::string& Root() {
  static const std::string root = [] {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    unsetenv("DISPLAY");
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvex-bench-cache-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::create_directories(pattern + "/home");
    std::filesystem::create_directories(pattern + "/lib");
    FS::Initialize(pattern + "/home", pattern + "/lib", {});
    Hunk_Init();
    Cvar_Set("r_mode", "-1");
    Cvar_Set("r_customwidth", "64");
    Cvar_Set("r_customheight", "64");
    Cvar_Set("r_lazyShaders", "0");
    std::atexit([] { std::filesystem::remove_all(Root()); });
    return pattern;
  }();
  return root;
}

void StartAndStop() {
  static GLConfig config;
  static GLConfigExt configExt;
  if (!GetRefAPI()->BeginRegistration(&config, &configExt)) std::abort();
  GetRefAPI()->Shutdown(true);
}

void BM_ColdStart(benchmark::State& state) {
  const std::string& root = Root();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(root + "/home/glsl");
    state.ResumeTiming();
    StartAndStop();
  }
}

void BM_WarmStart(benchmark::State& state) {
  const std::string& root = Root();
  // The cache a cold start leaves.
  if (!std::filesystem::exists(root + "/home/glsl")) StartAndStop();
  for (auto _ : state) StartAndStop();
}

}  // namespace

BENCHMARK(BM_ColdStart)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_WarmStart)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
