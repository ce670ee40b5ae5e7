// The world's lightmaps and deluxe maps: from the map's lightmap lump, or from the image files or
// RGBE ".hdr" files of the directory named after the map, into the renderer's two lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/renderer/world/EntityText.h"

struct world_t;

// Character by character, letters without case and ':' and '\' as '/'; a prefix comes first.
bool LightmapNameLess(std::string_view a, std::string_view b);

// The image files of the directory (not its sub-directories) of the first extension that has any,
// in the order ".png", ".tga", ".webp", ".crn", ".jpg", ".jpeg", sorted with LightmapNameLess.
std::vector<std::string> R_GetLightmapFiles(std::string_view directory);

// Sets the world's lightmapping flag and fills rendererGlobals.lightmaps and deluxemaps; a missing
// directory only warns and turns lightmapping off. A broken RGBE file throws Bsp::MapError.
void R_LoadLightmaps(const world_t& world, std::string_view lump,
                     const WorldLoadSettings& settings);
