// Which light and deluxe textures a lit stage reads: the map's world modes for world surfaces,
// its model modes for the rest, none for shaders without lightmaps.
#pragma once

#include "engine/renderer/shaders/records/ShaderRecords.h"

// Light modes: 0 full bright, 1 vertex, 2 light grid, 3 lightmap. Deluxe modes: 0 none, 1 grid
// deluxe, 2 deluxe map.
enum : int { kFullBright = 0, kVertexLight = 1, kGridLight = 2, kLightmap = 3 };
enum : int { kNoDeluxe = 0, kGridDeluxe = 1, kDeluxeMap = 2 };

struct LightAndDeluxeMode {
  int light;
  int deluxe;
};

struct LightModeSelection {
  stageKind_t stageType;
  // The shader has the no-lightmap surface flag and its first stage is not vertex-lit (or it has
  // no stages).
  bool shaderWithoutLightmap;
  bool bspSurface;
  int lightmapNum;  // -1 none
  int lightmapCount;
  LightAndDeluxeMode world;
  LightAndDeluxeMode model;
};

LightAndDeluxeMode R_LightAndDeluxeModeFor(const LightModeSelection& selection);
