// Decodes arbitrary bytes as KTX files; the result must be consistent, or a drop of the
// format's own.
#include <cstddef>
#include <cstdint>

#include "engine/renderer/image/ImageDecoders.h"
#include "engine/renderer/image/tests/FuzzImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ImageFuzz::SilenceLogs();
  return ImageFuzz::Check(DecodeKTX("fuzz.ktx", ImageFuzz::Bytes(data, size)), true);
}
