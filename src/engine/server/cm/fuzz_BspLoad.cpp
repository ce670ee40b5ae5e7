// Loads arbitrary bytes as a map. Every input must load or be refused; nothing may crash, hang,
// leak or read outside the file. The seeds are small valid maps of the map writer, so that the
// mutations reach the deeper lumps, the patches and the soups.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/bsp/MapError.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/MapLoader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    CM::LoadMapFromBytes("fuzz", std::string_view(reinterpret_cast<const char*>(data), size), "");
  } catch (const Bsp::MapError&) {
  }
  CM_ClearMap();
  return 0;
}
