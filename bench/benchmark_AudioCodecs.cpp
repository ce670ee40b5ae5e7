// The Ogg Vorbis and Opus readers on three minutes of stereo music, against bare decoding loops
// of the libraries over the same bytes. Goal: at most 1.1 times the bare loop.
#include <benchmark/benchmark.h>
#include <opus/opusfile.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "WavWriter.h"
#include "engine/audio/codecs/Codecs.h"
#include "engine/audio/codecs/MemoryStream.h"
#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/SearchPaths.h"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kSeconds = 180;

// Chords that change every half second, with a little noise, in both channels.
std::string Music() {
  std::string samples;
  // Two 16-bit channels make 4 bytes a frame, 31,752,000 bytes in all.
  samples.reserve(std::size_t(kRate) * kSeconds * 4);
  std::uint32_t noise = 1;
  for (std::uint32_t frame = 0; frame < kRate * kSeconds; ++frame) {
    const double t = double(frame) / kRate;
    // The root climbs from 220 Hz to about 409 Hz in seven steps, and the pattern starts over
    // after 3.5 seconds.
    const int chord = int(t * 2) % 7;
    double value = 0;
    for (double ratio : {1.0, 1.25, 1.5}) {
      value += std::sin(2 * std::numbers::pi * 220 * (1 + chord / 7.0) * ratio * t) / 4;
    }
    // A linear congruential generator that relies on unsigned wraparound. The fixed seed gives the
    // encoders the same input in every run.
    noise = noise * 1664525u + 1013904223u;
    for (int channel = 0; channel < 2; ++channel) {
      // Three sines of amplitude 1/4 stay within 0.75 and the noise below 0.02, so the product
      // with 32767 fits 16 bits without clipping.
      double sample = value * (channel == 0 ? 1.0 : 0.8) + double(noise >> 20) / 4096.0 / 50;
      std::int16_t pcm = std::int16_t(std::lround(sample * 32767));
      // Low byte first, the sample order of WAV data.
      samples += char(pcm & 0xFF);
      samples += char((pcm >> 8) & 0xFF);
    }
  }
  return samples;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a program found through PATH and waits for it. Returns its exit status, 127 when it can't
// be executed, or -1 when a signal ended it.
int Run(std::vector<std::string> args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Leaves without the exit handlers and stream flushes that the child inherited from the
    // benchmark.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The music encoded once, in a package of a temporary home path, and in memory.
struct Encoded {
  std::string ogg;
  std::string opus;

  Encoded() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvex-audiobench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    WavWriter::WavFile wav;
    wav.sampleRate = kRate;
    wav.channels = 2;
    wav.samples = Music();
    const std::string pak = root + "/home/pkg/bench_1.cvkdir";
    std::filesystem::create_directories(pak);
    std::filesystem::create_directories(root + "/lib");
    // The temporary stream closes at the end of this statement, so the encoders below read a
    // complete file.
    std::ofstream(root + "/music.wav", std::ios::binary) << WavWriter::Write(wav);
    if (Run({"oggenc", "-Q", "-o", pak + "/music.ogg", root + "/music.wav"}) != 0 ||
        Run({"opusenc", "--quiet", root + "/music.wav", pak + "/music.opus"}) != 0) {
      std::abort();
    }
    ogg = ReadAll(pak + "/music.ogg");
    opus = ReadAll(pak + "/music.opus");
    // The filesystem starts after both encoded files are in place, and the codec readers then find
    // them by name in the loaded package.
    FS::Initialize(root + "/home", root + "/lib", {root + "/home/pkg"});
    FS::PakPath::LoadPak(*FS::FindPak("bench"), std::nullopt, "", true);
  }
  ~Encoded() { std::filesystem::remove_all(root); }

  std::string root;
};

// The benchmarks call this ahead of their timed loops, so the encoding on first use isn't
// measured. The static object removes its directory at normal exit.
const Encoded& Files() {
  static Encoded encoded;
  return encoded;
}

void BM_LoadOggCodec(benchmark::State& state) {
  const Encoded& files = Files();
  for (auto _ : state) {
    Audio::AudioData data = Audio::LoadOggCodec("music.ogg");
    benchmark::DoNotOptimize(data.rawSamples.data());
    state.counters["bytes"] = double(data.size);
  }
  state.counters["file"] = double(files.ogg.size());
}
BENCHMARK(BM_LoadOggCodec)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_BareOvRead(benchmark::State& state) {
  const Encoded& files = Files();
  for (auto _ : state) {
    Audio::MemoryStream stream{files.ogg.data(), files.ogg.size(), 0};
    OggVorbis_File vorbis;
    // Without seek and tell callbacks the library treats the stream as unseekable and decodes
    // straight through; without a close callback the stream stays ours.
    ov_callbacks callbacks{Audio::OggReadCallback, nullptr, nullptr, nullptr};
    if (ov_open_callbacks(&stream, &vorbis, nullptr, 0, callbacks) != 0) std::abort();
    char buffer[4096];
    int bitstream = 0;
    long total = 0;
    // The arguments ask for little-endian, 16-bit, signed samples. The result is a byte count, and
    // the end of the stream (0) or an error (negative) stops the loop.
    for (long got; (got = ov_read(&vorbis, buffer, sizeof(buffer), 0, 2, 1, &bitstream)) > 0;) {
      total += got;
      benchmark::DoNotOptimize(buffer);
    }
    ov_clear(&vorbis);
    state.counters["bytes"] = double(total);
  }
}
BENCHMARK(BM_BareOvRead)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_LoadOpusCodec(benchmark::State& state) {
  const Encoded& files = Files();
  for (auto _ : state) {
    Audio::AudioData data = Audio::LoadOpusCodec("music.opus");
    benchmark::DoNotOptimize(data.rawSamples.data());
    state.counters["bytes"] = double(data.size);
  }
  state.counters["file"] = double(files.opus.size());
}
BENCHMARK(BM_LoadOpusCodec)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_BareOpRead(benchmark::State& state) {
  const Encoded& files = Files();
  for (auto _ : state) {
    Audio::MemoryStream stream{files.opus.data(), files.opus.size(), 0};
    OpusFileCallbacks callbacks{Audio::OpusReadCallback, nullptr, nullptr, nullptr};
    OggOpusFile* opus = op_open_callbacks(&stream, &callbacks, nullptr, 0, nullptr);
    if (opus == nullptr) std::abort();
    // 5760 frames are 120 ms at 48 kHz, the longest Opus packet, so one read can take a whole
    // packet in stereo.
    opus_int16 buffer[5760 * 2];
    long total = 0;
    for (int frames; (frames = op_read(opus, buffer, 5760 * 2, nullptr)) > 0;) {
      // op_read counts samples per channel, hence 4 bytes a frame. It decodes at 48 kHz whatever
      // the input rate, so three minutes come to about 34,560,000 bytes, more than the Vorbis
      // total.
      total += frames * 4;
      benchmark::DoNotOptimize(buffer);
    }
    op_free(opus);
    state.counters["bytes"] = double(total);
  }
}
BENCHMARK(BM_BareOpRead)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
