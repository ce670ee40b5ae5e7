// WebP through libwebp, to RGBA.
#include <webp/decode.h>

#include "engine/core/Log.h"
#include "engine/renderer/imagefiles/ImageDecoders.h"
#include "engine/renderer/imagefiles/ImageReaders.h"

DecodedImage DecodeWebP(std::string_view name, std::string_view data, std::uint64_t maxPixels) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  int width = 0;
  int height = 0;
  if (!WebPGetInfo(bytes, data.size(), &width, &height)) {
    Log::Warn("WebP image '%s' has an invalid format", name);
    return {};
  }
  // WebPGetInfo has read only the header, so the limit is applied before any picture memory is
  // allocated. Widening both factors to 64 bits keeps the product from overflowing int, and >=
  // also refuses a picture of exactly the limit.
  if (std::uint64_t(width) * std::uint64_t(height) >= std::min(maxPixels, kMaxPicturePixels)) {
    Log::Warn("WebP image '%s' has an invalid size %dx%d", name, width, height);
    return {};
  }
  DecodedImage image = AllocateRGBA(width, height);
  // libwebp writes straight into the block with a stride of width * 4, so rows are packed without
  // padding; it returns null on failure.
  if (!WebPDecodeRGBAInto(bytes, data.size(), image.pixels.get(), image.size, width * 4)) {
    Log::Warn("WebP image '%s' has bad header or data", name);
    return {};
  }
  return image;
}

void LoadWebP(std::string_view name, std::uint8_t** pic, int* width, int* height, int* numLayers,
              int* numMips, int* bits, std::uint8_t) {
  std::optional<std::string> data = ReadImageFile(name, false);
  if (!data) return;
  DeliverImage(DecodeWebP(name, *data), pic, width, height, numLayers, numMips, bits);
}
