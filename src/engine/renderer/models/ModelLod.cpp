/*
 * Turns a projected size into a level, then shifts it by the bias, clamping after each step.
 */
#include "engine/renderer/models/ModelLod.h"

#include <algorithm>

int R_LodFromProjectedSize(int numLods, float projectedSize, float lodScale, int lodBias) {
  int lod = 0;
  if (numLods > 1 && projectedSize != 0) {
    // With 4 levels, size 0.125 and scale 4, f is 0.5 and the level 2.
    const float f = 1.0f - projectedSize * std::min(lodScale, 20.0f);
    lod = std::clamp(static_cast<int>(f * static_cast<float>(numLods)), 0, numLods - 1);
  }
  lod += lodBias;
  if (lod >= numLods) lod = numLods - 1;
  return std::max(lod, 0);
}

int R_LodSizingFrame(int frame, int numFrames) {
  return frame >= 0 && frame < numFrames ? frame : 0;
}
