// Reads arbitrary bytes as the game's map tree. Every input must be refused or answer point and
// box queries inside its own data; nothing may crash, hang or read outside the file. The seeds are
// small valid maps of the map writer, so that the mutations reach the planes, nodes and leaves.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/sgame/MapLeaves.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  std::optional<SGameWorld::MapLeaves> map = SGameWorld::MapLeaves::Parse(
      std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (!map) return 0;
  const float point[3] = {-100, 0, 64};
  if (map->PointLeaf(point) >= map->NumLeaves()) __builtin_trap();
  std::vector<int> leaves;
  map->BoxLeaves({{-1e6f, -1e6f, -1e6f}, {1e6f, 1e6f, 1e6f}}, leaves);
  for (int leaf : leaves) {
    if (leaf < 0 || leaf >= map->NumLeaves()) __builtin_trap();
  }
  return 0;
}
