// What a finder or creator of images is asked for: the image flags (ImageFlags.h), the filter
// and wraps, and the dimension limits of the material.
#pragma once

#include <cstdint>

#include "engine/renderer/gl/Image.h"
#include "engine/renderer/imagefiles/ImageFlags.h"

struct imageParams_t {
  uint32_t flags = 0;
  FilterType filter = FilterType::DEFAULT;
  WrapType wrapS = WrapType::REPEAT;
  WrapType wrapT = WrapType::REPEAT;
  // 0 or less: none.
  int32_t minDimension = 0;
  int32_t maxDimension = 0;
};
