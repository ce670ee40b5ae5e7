// Decodes arbitrary bytes as PNG files through libpng; the result must be consistent, or a drop of
// the format's own.
#include <cstddef>
#include <cstdint>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/imagefiles/ImageDecoders.h"
#include "engine/renderer/imagefiles/tests/FuzzImage.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ImageFuzz::Check(
      DecodePNG("fuzz.png", ImageFuzz::Bytes(data, size), 255, ImageFuzz::kMaxPixels), false);
}
