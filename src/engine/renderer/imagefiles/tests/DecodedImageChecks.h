// What every decoder's result must satisfy, whatever the bytes were: for the truncation sweep and
// the fuzz targets.
#pragma once

#include <cstdint>
#include <string>

#include "engine/renderer/imagefiles/DecodedImage.h"
#include "engine/renderer/imagefiles/ImageBytes.h"
#include "engine/renderer/imagefiles/ImageFormats.h"

namespace ImageChecks {

inline int BlockBytes(int blockFlag) {
  return blockFlag == ImageFlags::BC1 || blockFlag == ImageFlags::BC4 ? 8 : 16;
}

// "" when the result is consistent, else what is wrong. layered: a DDS or KTX result, whose
// pictures are levels and faces.
inline std::string Problem(const DecodedImage& image, bool layered) {
  if (!image.dropMessage.empty()) return image.pixels ? "a picture with a drop" : "";
  if (!image.pixels) return "";
  if (image.width <= 0 || image.height <= 0) return "an empty picture";
  const auto width = std::uint32_t(image.width);
  const auto height = std::uint32_t(image.height);
  if (!layered) {
    if (image.pictures.size() != 1 || image.pictures[0] != 0) return "not one picture";
    return image.size == std::size_t(width) * height * 4 ? "" : "a block of the wrong size";
  }
  if (image.numMips < 1 || image.numMips > kMaxImageLevels) return "a bad level count";
  const bool volume = image.numLayers != 0 && image.numLayers != kMaxImageFaces;
  if (volume) {
    if (image.numMips != 1 || image.pictures.size() != 1) return "a volume of several pictures";
    const std::uint64_t bytes = ImageBytes::RGBALevelBytes(width, height, 0) * image.numLayers;
    return bytes <= image.size ? "" : "a volume larger than its block";
  }
  const std::size_t faces = image.numLayers == 0 ? 1 : kMaxImageFaces;
  if (image.pictures.size() != faces * std::size_t(image.numMips)) return "a bad picture count";
  for (std::size_t i = 0; i < image.pictures.size(); ++i) {
    const int level = int(i / faces);
    const std::uint64_t bytes =
        image.blockFlag == 0
            ? ImageBytes::RGBALevelBytes(width, height, level)
            : ImageBytes::BlockLevelBytes(width, height, level, BlockBytes(image.blockFlag));
    if (image.pictures[i] > image.size || image.size - image.pictures[i] < bytes) {
      return "picture " + std::to_string(i) + " past its block";
    }
  }
  return "";
}

}  // namespace ImageChecks
