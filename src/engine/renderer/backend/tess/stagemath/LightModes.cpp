#include "engine/renderer/backend/tess/stagemath/LightModes.h"

namespace {
constexpr int kLightModeLightmap = 3;
constexpr int kLightModeVertex = 1;
}  // namespace

LightAndDeluxeMode R_LightAndDeluxeModeFor(const LightModeSelection& selection) {
  if (selection.shaderWithoutLightmap || selection.stageType == stageKind_t::COLLAPSE_COLORMAP) {
    return {0, 0};
  }
  if (!selection.bspSurface || selection.stageType == stageKind_t::LIQUIDMAP) {
    return selection.model;
  }
  LightAndDeluxeMode modes = selection.world;
  bool haveLightmap = selection.lightmapNum >= 0 && selection.lightmapNum < selection.lightmapCount;
  if (modes.light == kLightModeLightmap && !haveLightmap) return {kLightModeVertex, 0};
  return modes;
}
