// Program cache files for the tests, the fuzz target and its seeds: a header for a program of
// three macros and a binary of any length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/renderer/glsl/ShaderCache.h"

namespace GLSLTest {

// What the checks expect of the files.
inline ShaderCacheHeader CacheKey() {
  ShaderCacheHeader header;
  header.sourceChecksum = 0x12345678;
  header.driverChecksum = 0x9abcdef0;
  header.macroCount = 3;
  header.macroTypes = {3, 4, 13};
  return header;
}

// A file that passes the checks.
inline std::string CacheFile(std::size_t binaryLength) {
  ShaderCacheHeader header = CacheKey();
  header.binaryFormat = 0x8d00;
  header.binaryLength = std::uint32_t(binaryLength);
  std::vector<std::uint8_t> binary(binaryLength, 0xab);
  return GLSL_ShaderCacheFile(header, binary);
}

}  // namespace GLSLTest
