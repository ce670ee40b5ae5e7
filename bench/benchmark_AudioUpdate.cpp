// The audio system's frame while nothing plays, on OpenAL Soft's null backend. Goal: no heap call
// per frame (counted on this program's operator new).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "WavWriter.h"
#include "engine/audio/Audio.h"
#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/SearchPaths.h"

namespace {

thread_local bool counting = false;
std::atomic<long> heapCalls{0};

// OpenAL Soft reads its configuration at its first use: the null backend, 8 kHz mono.
const std::string kRoot = [] {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "corvex-audiobench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  std::ofstream(pattern + "/alsoft.conf") << "[general]\nfrequency=8000\nchannels=mono\n";
  setenv("ALSOFT_CONF", (pattern + "/alsoft.conf").c_str(), 1);
  setenv("ALSOFT_DRIVERS", "null", 1);
  setenv("HOME", pattern.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
  return pattern;
}();

// The default sound in a package of a temporary home path, once for every run.
void LoadBasePackage() {
  static const bool loaded = [] {
    WavWriter::WavFile silence;
    silence.samples = std::string(400, '\0');
    std::filesystem::create_directories(kRoot + "/home/pkg/base_1.cvkdir/sound");
    std::filesystem::create_directories(kRoot + "/lib");
    std::ofstream(kRoot + "/home/pkg/base_1.cvkdir/sound/null.wav", std::ios::binary)
        << WavWriter::Write(silence);
    FS::Initialize(kRoot + "/home", kRoot + "/lib", {kRoot + "/home/pkg"});
    FS::PakPath::LoadPak(*FS::FindPak("base"), std::nullopt, "", true);
    std::atexit([] { std::filesystem::remove_all(kRoot); });
    return true;
  }();
  (void)loaded;
}

void BM_IdleUpdate(benchmark::State& state) {
  LoadBasePackage();
  if (!Audio::Init()) std::abort();
  Audio::Update();
  heapCalls = 0;
  counting = true;
  for (auto _ : state) Audio::Update();
  counting = false;
  state.counters["heap calls per frame"] =
      benchmark::Counter(double(heapCalls), benchmark::Counter::kAvgIterations);
  Audio::Shutdown();
}
BENCHMARK(BM_IdleUpdate);

}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++heapCalls;
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}
// The replacement pair allocates with malloc, so free is the matching release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept {
  if (counting && block != nullptr) ++heapCalls;
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
