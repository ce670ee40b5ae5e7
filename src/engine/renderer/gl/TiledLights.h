// Whether the tiled light renderer draws this run's real-time lights: the start-up choice of the
// GL and the cvar together decide which buffers, targets and passes exist.
#pragma once

#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/settings/Settings.h"

inline bool R_TiledLightsInUse() {
  return glConfigExt.realtimeLighting && r_realtimeLightingRenderer.Get() == kTiledLightRenderer;
}
