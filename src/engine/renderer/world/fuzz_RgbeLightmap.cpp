// Reads arbitrary bytes as an RGBE lightmap file: each is read or refused, never past its end.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/bsp/MapError.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/world/RgbeLightmap.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    R_ParseRgbeLightmap("fuzz.hdr", std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const Bsp::MapError&) {
  }
  return 0;
}
