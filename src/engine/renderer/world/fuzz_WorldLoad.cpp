// Loads arbitrary bytes as a world. Every input must load or be refused; nothing may crash, hang,
// leak or read outside the file. The seeds are the collision model's, small valid maps of the map
// writer. The core takes no shader registry, so no GL is needed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/bsp/MapError.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/world/WorldLoader.h"
#include "engine/renderer/world/tests/WorldStart.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WorldTest::StartRenderer();
  static world_t world;
  try {
    R_LoadWorldFromBytes(world, "maps/fuzz.bsp",
                         std::string_view(reinterpret_cast<const char*>(data), size), "",
                         WorldTest::kSettings, nullptr);
  } catch (const Bsp::MapError&) {
  }
  return 0;
}
