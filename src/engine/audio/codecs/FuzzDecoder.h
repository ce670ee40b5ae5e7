// What the fuzz targets of the readers share: quiet logs and the checks on every result.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/audio/al/AudioData.h"
#include "engine/core/Log.h"

namespace Audio::Fuzz {

// A small cap, so that the refusal of large outputs is reached.
constexpr std::size_t kFuzzMaxBytes = 1 << 20;

inline void SilenceLogs() {
  class DiscardTarget : public Log::Target {
   public:
    bool Process(const std::vector<std::string>&) override { return true; }
  };
  static DiscardTarget discard;
  static const bool silenced = [] {
    for (Log::TargetSlot slot : {Log::GRAPHICAL, Log::TTY, Log::LOGFILE}) {
      Log::RegisterTarget(slot, &discard);
    }
    return true;
  }();
  (void)silenced;
}

// Either the empty result or whole frames of a format OpenAL has, within the cap.
inline void CheckResult(const AudioData& data) {
  if (data.IsEmpty()) return;
  const bool valid = data.sampleRate > 0 && (data.byteDepth == 1 || data.byteDepth == 2) &&
                     (data.numberOfChannels == 1 || data.numberOfChannels == 2) && data.size > 0 &&
                     std::size_t(data.size) == data.rawSamples.size() &&
                     std::size_t(data.size) <= kFuzzMaxBytes &&
                     data.size % (data.byteDepth * data.numberOfChannels) == 0;
  if (!valid) std::abort();
}

}  // namespace Audio::Fuzz
