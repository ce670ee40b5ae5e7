// The lightmaps a map file holds in its lightmap lump: 128 x 128 RGB pages, expanded to RGBA.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

constexpr int kMaxInternalLightmaps = 256;

struct InternalLightmaps {
  std::vector<std::vector<std::uint8_t>> lightmaps;  // 128 x 128 RGBA pages
  std::vector<std::vector<std::uint8_t>> deluxeMaps;
};

// The lump's pages, at most 256 (with a warning); a lone page is given twice. With deluxe mapping
// the pages alternate as the external files do: lightmap, deluxe map, lightmap, ...
InternalLightmaps R_SplitInternalLightmaps(std::string_view lump, bool deluxeMapping);
