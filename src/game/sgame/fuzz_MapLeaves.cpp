// Reads arbitrary bytes as the game's map tree, and the same bytes laid over a valid generated map
// so that the planes, nodes and leaves are reached too. Every input must be refused or answer
// point and box queries inside its own data; nothing may crash, hang or read outside the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "MapDescription.h"
#include "engine/server/cm/tests/TwoAreaMap.h"
#include "game/sgame/MapLeaves.h"

namespace {

const std::string& ValidMap() {
  static const std::string bsp = MapWriter::WriteBsp(CmTest::TwoAreaMap());
  return bsp;
}

void TryParse(std::string_view bsp) {
  std::string error;
  std::optional<SGameWorld::MapLeaves> map = SGameWorld::MapLeaves::Parse(bsp, error);
  if (!map) return;
  const float point[3] = {-100, 0, 64};
  if (map->PointLeaf(point) >= map->NumLeaves()) __builtin_trap();
  std::vector<int> leaves;
  map->BoxLeaves({{-1e6f, -1e6f, -1e6f}, {1e6f, 1e6f, 1e6f}}, leaves);
  for (int leaf : leaves) {
    if (leaf < 0 || leaf >= map->NumLeaves()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TryParse(std::string_view(reinterpret_cast<const char*>(data), size));

  // The first four bytes place the rest over the valid map, by exclusive or.
  if (size > 4) {
    std::string bsp = ValidMap();
    const std::size_t at = (std::size_t(data[0]) | std::size_t(data[1]) << 8 |
                            std::size_t(data[2]) << 16 | std::size_t(data[3]) << 24) %
                           bsp.size();
    for (std::size_t i = 4; i < size && at + i - 4 < bsp.size(); i++) {
      bsp[at + i - 4] ^= static_cast<char>(data[i]);
    }
    TryParse(bsp);
  }
  return 0;
}
