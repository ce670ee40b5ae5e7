// What the export table hands the cgame module of the BSP world.
#pragma once

#include <cstdint>

// Keeps vis, the visibility rows (after their header) the next RE_LoadWorldMap copies in place of
// the lump's; null lets the world use its own.
void RE_SetWorldVisData(const uint8_t* vis);

// Loads the world from the map file name ("maps/x.bsp"); a missing or broken map drops. A second
// load before the renderer restarts drops too.
void RE_LoadWorldMap(const char* name);
