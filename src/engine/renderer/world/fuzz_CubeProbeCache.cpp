// Reads arbitrary bytes as a saved reflection probe index for a fixed grid: each is taken or
// refused with a notice, and a taken one names only probes it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/world/CubeProbeCache.h"
#include "engine/renderer/world/tests/CubeProbeIndexFixture.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto index = R_ReadCubeProbeIndex(
      std::string_view(reinterpret_cast<const char*>(data), size), CubeProbeFixture::kKey, "fuzz");
  if (!index) return 0;
  if (index->cells.size() != 2) std::abort();
  for (std::uint32_t cell : index->cells) {
    if (cell > index->origins.size()) std::abort();
  }
  return 0;
}
