// The loader's core and its steps, shared between the lump loader and the surface loader.
#pragma once

#include <string>
#include <string_view>

#include "engine/bsp/BspFile.h"

namespace CM {

// Loads a BSP file's bytes into cm, with entityText (the ".ent" file) replacing the file's own
// entity lump when it is not empty. Throws Bsp::MapError on the first thing wrong, leaving cm
// holding a partial map for the caller to clear.
void LoadMapFromBytes(const std::string& mapName, std::string_view bsp,
                      std::string_view entityText);

// Builds cm.surfaces: the collision facets of patches and, when the map or "cm_forceTriangles"
// asks, of triangle soups.
void LoadSurfaces(const Bsp::BspFile& file);

// Throws unless first..first+count lies within 0..total.
void CheckRange(const Bsp::BspFile& file, const char* what, int record, const char* target,
                std::int64_t first, std::int64_t count, std::int64_t total);

}  // namespace CM
