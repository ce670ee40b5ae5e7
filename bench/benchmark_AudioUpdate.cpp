// The audio system's frame on OpenAL Soft's null backend, idle and busy (every source playing an
// entity loop among 1000 that the game keeps asking for, on moving entities), against the bare
// OpenAL calls that set as many gains and positions. Goals: no heap call per frame (counted on this
// program's operator new, over the game's calls and the update), and a busy update at most twice
// the bare calls.
#include <AL/al.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "HeapCallCounter.h"
#include "WavWriter.h"
#include "engine/audio/Audio.h"
#include "engine/audio/playback/Sources.h"
#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/SearchPaths.h"

namespace {

using Bench::countingHeapCalls;
using Bench::heapCalls;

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
  countingHeapCalls = true;
  for (auto _ : state) Audio::Update();
  countingHeapCalls = false;
  state.counters["heap calls per frame"] =
      benchmark::Counter(double(heapCalls), benchmark::Counter::kAvgIterations);
  Audio::Shutdown();
}
BENCHMARK(BM_IdleUpdate);

constexpr int kLoops = 1000;
constexpr int kListener = 4000;

// What the game sends before each frame: every entity moved and its loop asked for again.
void GameFrame(int frame) {
  for (int entity = 0; entity < kLoops; ++entity) {
    const float position[3] = {float(entity % 40) * 50, float(entity / 40) * 50, float(frame % 7)};
    Audio::UpdateEntityPosition(entity, position);
    Audio::AddEntityLoopingSound(entity, 0);
  }
}

void StartBusy() {
  LoadBasePackage();
  if (!Audio::Init()) std::abort();
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Audio::UpdateListener(kListener, axis);
  for (int frame = 0; frame < 3; ++frame) {
    GameFrame(frame);
    Audio::Update();
  }
}

void BM_BusyUpdate(benchmark::State& state) {
  StartBusy();
  int active = 0;
  for (int slot = 0; slot < Audio::kNumSources; ++slot) active += Audio::GetSourceSlot(slot).active;
  int frame = 0;
  heapCalls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    countingHeapCalls = true;
    GameFrame(++frame);
    state.ResumeTiming();
    Audio::Update();
    countingHeapCalls = false;
  }
  state.counters["heap calls per frame"] =
      benchmark::Counter(double(heapCalls), benchmark::Counter::kAvgIterations);
  state.counters["playing sources"] = active;
  Audio::Shutdown();
}
BENCHMARK(BM_BusyUpdate);

// One gain and two vectors on each of the 128 sources, as the busy update sets them.
void BM_BareSourceCalls(benchmark::State& state) {
  StartBusy();
  float step = 0;
  for (auto _ : state) {
    step += 1;
    for (int slot = 0; slot < Audio::kNumSources; ++slot) {
      const ALuint source = Audio::GetSourceSlot(slot).source.Name();
      alSourcef(source, AL_GAIN, 0.5f);
      alSource3f(source, AL_POSITION, step, 0, 0);
      alSource3f(source, AL_VELOCITY, 0, 0, 0);
    }
  }
  Audio::Shutdown();
}
BENCHMARK(BM_BareSourceCalls);

}  // namespace
