// Checks arbitrary bytes as a program cache file, as they are checked before the binary is handed
// to the driver. Input: the file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/renderer/glsl/ShaderCache.h"
#include "engine/renderer/glsl/tests/CacheFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> file(data, size);
  CachedBinary cached = GLSL_CheckShaderCache(file, GLSLTest::CacheKey());
  // A usable binary is the whole rest of the file, after the header.
  if (cached.verdict == ShaderCacheVerdict::USABLE &&
      (cached.binary.data() != data + kShaderCacheHeaderSize ||
       cached.binary.size() != size - kShaderCacheHeaderSize)) {
    __builtin_trap();
  }
  if (cached.verdict != ShaderCacheVerdict::USABLE && !cached.binary.empty()) __builtin_trap();
  return 0;
}
