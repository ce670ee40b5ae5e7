/*
 * Cuts a map's lightmap lump into square pages, widens their RGB texels to RGBA with full alpha,
 * and sorts them into lightmaps and, for deluxe maps, direction pages.
 */
#include "engine/renderer/world/InternalLightmaps.h"

#include <algorithm>

#include "engine/bsp/BspFormat.h"
#include "engine/core/Log.h"

namespace {

Log::Logger lightmapLog("renderer.world");

constexpr int kTexels = Bsp::kLightmapSide * Bsp::kLightmapSide;

}  // namespace

InternalLightmaps R_SplitInternalLightmaps(std::string_view lump, bool deluxeMapping) {
  InternalLightmaps result;
  std::size_t pages = lump.size() / Bsp::kLightmapSize;
  if (lump.size() >= std::size_t(kMaxInternalLightmaps) * Bsp::kLightmapSize) {
    lightmapLog.Warn("number of lightmaps > MAX_LIGHTMAPS");
    pages = kMaxInternalLightmaps;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(lump.data());
  // A lone page is given twice; the second reads the first's texels, never past the lump.
  const std::size_t count = pages == 1 ? 2 : pages;
  // With deluxe mapping, even pages are lightmaps and odd ones deluxe maps, so a doubled lone page
  // gives one of each. An empty lump gives a count of 0, so pages - 1 is never evaluated.
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* in = bytes + std::min(i, pages - 1) * Bsp::kLightmapSize;
    std::vector<std::uint8_t> rgba(4 * kTexels);
    for (int t = 0; t < kTexels; ++t) {
      std::copy_n(in + 3 * t, 3, rgba.data() + 4 * t);
      rgba[4 * t + 3] = 255;
    }
    (deluxeMapping && i % 2 == 1 ? result.deluxeMaps : result.lightmaps).push_back(std::move(rgba));
  }
  return result;
}
