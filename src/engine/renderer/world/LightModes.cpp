/*
 * Picks the lighting by starting from the requested mode with the rest off, then turning on what
 * the world's data supports.
 */
#include "engine/renderer/world/LightModes.h"

#include <cmath>

WorldLightModes R_ChooseWorldLightModes(int lightMode, const WorldLighting& world) {
  WorldLightModes modes{lightMode, 0, 0, 0, 1.0f};
  if (lightMode == 0) return modes;
  // A mode the world cannot serve falls back on its vertex colours.
  if (lightMode == 3) {
    if (!world.lightMapping) {
      modes.worldLightMode = 1;
    } else if (world.deluxeMapping) {
      modes.worldDeluxeMode = 2;
    }
  } else if (lightMode == 2 && !world.gridImage1) {
    modes.worldLightMode = 1;
  }
  if (world.gridImage1) modes.modelLightMode = 2;
  if (world.deluxeAvailable && world.gridImage2) modes.modelDeluxeMode = 1;
  // This is 2 to the power overBrightBits, so 2 bits multiply by 4.
  if (!world.overbrightClamping) modes.mapLightFactor = std::ldexp(1.0f, world.overBrightBits);
  return modes;
}
