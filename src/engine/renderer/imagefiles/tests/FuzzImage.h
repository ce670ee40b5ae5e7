// What the image fuzz targets share: the checks on every decoder's result.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/renderer/imagefiles/DecodedImage.h"
#include "engine/renderer/imagefiles/tests/DecodedImageChecks.h"

namespace ImageFuzz {

// Small, so that the size refusals are reached and no input makes a huge picture.
constexpr std::uint64_t kMaxPixels = 1 << 22;

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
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
