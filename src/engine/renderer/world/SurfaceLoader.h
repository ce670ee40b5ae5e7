// The world's surfaces from the surfaces, vertices and indexes lumps: planar faces, triangle soups
// and foliage, flares and curved patches.
#pragma once

#include "engine/bsp/BspFile.h"
#include "engine/renderer/world/EntityText.h"

struct world_t;

// Fills world.surfaces; numFogRecords bounds the surfaces' fog numbers. Throws Bsp::MapError.
void R_LoadSurfaces(world_t& world, const Bsp::BspFile& file, const WorldLoadSettings& settings,
                    int numFogRecords);
