// OpenAL Soft's wave backend for an engine under test: a directory with its configuration (48 kHz
// stereo, 16-bit) and the file it writes, removed with the object.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

class WaveBackend {
 public:
  WaveBackend() {
    char pattern[] = "/tmp/corvex-wave-XXXXXX";
    if (mkdtemp(pattern) != nullptr) directory_ = pattern;
    std::ofstream(directory_ + "/alsoft.conf")
        << "[general]\nfrequency=48000\nchannels=stereo\nsample-type=int16\n[wave]\nfile="
        << WavePath() << "\n";
  }
  ~WaveBackend() { std::filesystem::remove_all(directory_); }
  WaveBackend(const WaveBackend&) = delete;
  WaveBackend& operator=(const WaveBackend&) = delete;

  std::string WavePath() const { return directory_ + "/mix.wav"; }
  // The environment of EngineProcess::Options that selects it.
  std::vector<std::pair<std::string, std::string>> Env() const {
    return {{"ALSOFT_DRIVERS", "wave"}, {"ALSOFT_CONF", directory_ + "/alsoft.conf"}};
  }

 private:
  std::string directory_;
};

}  // namespace TestSupport
