// Fixtures of the audio tests: OpenAL Soft's null or wave backend set up for the test process
// alone, packages of sound files in a temporary home path, and the reference encoders.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "WavWriter.h"
#include "engine/core/CvarRegistry.h"
#include "engine/filesystem/tests/FsTestSupport.h"

namespace AudioTest {

// WAVE_AND_PULSE plays to the wave backend and captures from a PulseAudio server (PULSE_SERVER).
enum class Backend { NONE, NULL_OUTPUT, WAVE, WAVE_AND_PULSE };

// The directory of this process's OpenAL Soft configuration and wave output.
// Never destroyed, so that the exit handler that removes it can still name it.
inline const std::string& ProcessDirectory() {
  static const std::string* directory = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvex-audio-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    std::atexit([] { std::filesystem::remove_all(ProcessDirectory()); });
    return new std::string(pattern);
  }();
  return *directory;
}

inline std::string WaveFilePath() { return ProcessDirectory() + "/mix.wav"; }

// OpenAL Soft reads its configuration once per process: call this from a namespace-scope
// initializer of the test program. The wave backend writes stereo int16 at 48 kHz, the null
// backend mixes mono at 8 kHz; NONE names a backend that does not exist.
// extraGeneral goes into the configuration's [general] section.
inline bool UseBackend(Backend backend, const std::string& extraGeneral = "") {
  const std::string& directory = ProcessDirectory();
  const bool wave = backend == Backend::WAVE || backend == Backend::WAVE_AND_PULSE;
  std::string config = wave ? "[general]\nfrequency=48000\nchannels=stereo\nsample-type=int16\n"
                              "[wave]\nfile=" +
                                  WaveFilePath() + "\n"
                            : "[general]\nfrequency=8000\nchannels=mono\n" + extraGeneral;
  std::ofstream(directory + "/alsoft.conf") << config;
  setenv("HOME", directory.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (directory + "/config").c_str(), 1);
  setenv("ALSOFT_CONF", (directory + "/alsoft.conf").c_str(), 1);
  const char* drivers = backend == Backend::WAVE             ? "wave"
                        : backend == Backend::WAVE_AND_PULSE ? "wave,pulse"
                        : backend == Backend::NULL_OUTPUT    ? "null"
                                                             : "nosuch";
  setenv("ALSOFT_DRIVERS", drivers, 1);
  return true;
}

// Runs a program with arguments; its exit status, -1 when it could not run.
inline int Run(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The WAV bytes encoded by oggenc ("ogg") or opusenc ("opus"), from files in directory.
inline std::string Encode(const std::string& directory, const std::string& wav,
                          const std::string& codec) {
  const std::string input = directory + "/encoder-input.wav";
  const std::string output = directory + "/encoder-output." + codec;
  FsTest::WriteFile(input, wav);
  std::vector<std::string> args =
      codec == "ogg" ? std::vector<std::string>{"oggenc", "-Q", "-q", "4", "-o", output, input}
                     : std::vector<std::string>{"opusenc", "--quiet", input, output};
  EXPECT_EQ(Run(args), 0) << codec << " encoder (the test set of tools/install-deps)";
  return FsTest::ReadDiskFile(output);
}

// Interleaved 16-bit samples from raw little-endian bytes.
inline std::vector<std::int16_t> Samples16(const std::vector<char>& bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = std::int16_t(static_cast<unsigned char>(bytes[2 * i]) |
                              static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  return samples;
}

// Normalised correlation of one channel of two signals over their common length, after shifting
// b by offset frames (decoders may add a delay).
inline double Correlation(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b,
                          int channels, std::size_t offset) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t frame = 0; (frame + offset) * channels < b.size() && frame * channels < a.size();
       ++frame) {
    double x = a[frame * channels];
    double y = b[(frame + offset) * channels];
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The best correlation over the first shifts.
inline double BestCorrelation(const std::vector<std::int16_t>& a,
                              const std::vector<std::int16_t>& b, int channels, int maxShift) {
  double best = 0;
  for (int shift = 0; shift <= maxShift; ++shift) {
    best = std::max(best, Correlation(a, b, channels, std::size_t(shift)));
  }
  return best;
}

// The strongest frequency of a mono signal between low and high in steps of step Hz.
inline double DominantFrequency(const std::vector<double>& signal, double sampleRate, double low,
                                double high, double step) {
  double best = 0, bestPower = -1;
  for (double frequency = low; frequency <= high; frequency += step) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < signal.size(); ++i) {
      double phase = 2 * M_PI * frequency * double(i) / sampleRate;
      re += signal[i] * std::cos(phase);
      im += signal[i] * std::sin(phase);
    }
    if (re * re + im * im > bestPower) {
      bestPower = re * re + im * im;
      best = frequency;
    }
  }
  return best;
}

// A temporary home path with packages of sound files; every log line of the audio logger kept.
class AudioPakTest : public FsTest::FilesystemTest {
 protected:
  void SetUp() override {
    FsTest::FilesystemTest::SetUp();
    Cvar::SetValue("logs.level.audio", "debug");
  }
  void TearDown() override {
    Cvar::SetValue("logs.level.audio", "warning");
    FsTest::FilesystemTest::TearDown();
  }

  // A directory package name_1 in the home path.
  void AddPak(const std::string& name,
              const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [path, contents] : files) {
      FsTest::WriteFile(HomePak(name + "_1.cvkdir/" + path), contents);
    }
  }
  // Rescans and loads the packages in this order, the first being the earliest.
  void LoadPaks(const std::vector<std::string>& names) {
    FS::PakPath::UnloadAll();
    Initialize();
    for (const std::string& name : names) {
      std::error_code err;
      Load(name, err);
      ASSERT_FALSE(err) << name << ": " << err.message();
    }
  }
};

// The silent default sample as the build writes it.
inline std::string SilentWav() {
  WavWriter::WavFile silence;
  silence.samples = std::string(2 * 2205, '\0');
  return WavWriter::Write(silence);
}

}  // namespace AudioTest
