/*
 * Tests the exceptions first, full bright and then the model's modes, and falls back to vertex
 * light when a world surface has no usable lightmap.
 */
#include "engine/renderer/backend/tess/stagemath/LightModes.h"

LightAndDeluxeMode R_LightAndDeluxeModeFor(const LightModeSelection& selection) {
  if (selection.shaderWithoutLightmap || selection.stageType == stageKind_t::COLLAPSE_COLORMAP) {
    return {kFullBright, kNoDeluxe};
  }
  if (!selection.bspSurface || selection.stageType == stageKind_t::LIQUIDMAP) {
    return selection.model;
  }
  LightAndDeluxeMode modes = selection.world;
  bool haveLightmap = selection.lightmapNum >= 0 && selection.lightmapNum < selection.lightmapCount;
  // With 4 lightmaps, 3 is the last usable number.
  if (modes.light == kLightmap && !haveLightmap) return {kVertexLight, kNoDeluxe};
  return modes;
}
