// What the image fuzz targets share: quiet logs, and the checks on every decoder's result.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Log.h"
#include "engine/renderer/image/DecodedImage.h"
#include "engine/renderer/image/tests/DecodedImageChecks.h"

namespace ImageFuzz {

// Small, so that the size refusals are reached and no input makes a huge picture.
constexpr std::uint64_t kMaxPixels = 1 << 22;

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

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

// Aborts on an inconsistent result, or on a drop whose message does not start with dropPrefix
// (an empty prefix: the format never drops).
inline int Check(const DecodedImage& image, bool layered, std::string_view dropPrefix = {}) {
  if (!ImageChecks::Problem(image, layered).empty()) std::abort();
  if (!image.dropMessage.empty() &&
      (dropPrefix.empty() || !std::string_view(image.dropMessage).starts_with(dropPrefix))) {
    std::abort();
  }
  return 0;
}

}  // namespace ImageFuzz
