// Loads arbitrary bytes as a map, and the same bytes laid over a valid generated map so that the
// deeper lumps, the patches and the soups are reached too. Every input must load or be refused;
// nothing may crash, hang, leak or read outside the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "MapDescription.h"
#include "engine/core/Log.h"
#include "engine/server/cm/BspFile.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/MapError.h"
#include "engine/server/cm/MapLoader.h"
#include "engine/server/cm/tests/TwoAreaMap.h"

namespace {

class DiscardTarget : public Log::Target {
 public:
  bool Process(const std::vector<std::string>&) override { return true; }
};

std::string& ValidMap() {
  static std::string bsp = [] {
    MapWriter::MapDescription map = CmTest::TwoAreaMap();
    map.worldspawn = {{"perPolyCollision", "1"}};
    return MapWriter::WriteBsp(map);
  }();
  return bsp;
}

// The header and the lumps before the lightmaps: everything the collision model reads but the
// visibility, which the raw inputs reach.
std::size_t CollisionBytes() {
  static const std::size_t end = static_cast<std::size_t>(CM::ReadInt(
      reinterpret_cast<const std::uint8_t*>(ValidMap().data()) + 8 + 8 * Bsp::LUMP_LIGHTMAPS));
  return end;
}

void TryLoad(std::string_view bsp) {
  try {
    CM::LoadMapFromBytes("fuzz", bsp, "");
  } catch (const CM::MapError&) {
  }
  CM_ClearMap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static DiscardTarget discard;
  for (int slot = 0; slot < Log::kTargetSlots; slot++) {
    Log::RegisterTarget(static_cast<Log::TargetSlot>(slot), &discard);
  }
  CollisionBytes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TryLoad(std::string_view(reinterpret_cast<const char*>(data), size));

  // The first four bytes place the rest over the valid map, by exclusive or.
  if (size > 4) {
    std::string bsp = ValidMap();
    const std::size_t at = (std::size_t(data[0]) | std::size_t(data[1]) << 8 |
                            std::size_t(data[2]) << 16 | std::size_t(data[3]) << 24) %
                           CollisionBytes();
    for (std::size_t i = 4; i < size && at + i - 4 < bsp.size(); i++) {
      bsp[at + i - 4] ^= static_cast<char>(data[i]);
    }
    TryLoad(bsp);
  }
  return 0;
}
