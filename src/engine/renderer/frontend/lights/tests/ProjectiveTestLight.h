// A projective light for the tests of its volume and its shadow map: at (100, -50, 20) turned a
// quarter about z (light-space +x is world +y), 200 units along its target with 60 and 40 to the
// sides, and with a start at 50 and an end at 200 when asked; set up as a view would.
#pragma once

#include <cmath>

#include "engine/renderer/frontend/lights/LightVolume.h"

namespace LightTest {

// rightSign -1 turns the frustum into its mirror image.
inline trRefLight_t ProjectiveTestLight(bool withStart, float rightSign = 1) {
  trRefLight_t light{};
  light.type = RL_PROJ;
  VectorSet(light.origin, 100, -50, 20);
  light.rotation[2] = std::sin(float(M_PI) / 4);
  light.rotation[3] = std::cos(float(M_PI) / 4);
  VectorSet(light.projTarget, 200, 10, 0);
  VectorSet(light.projRight, 0, 60 * rightSign, 0);
  VectorSet(light.projUp, 0, 0, 40);
  if (withStart) {
    VectorSet(light.projStart, 50, 0, 0);
    VectorSet(light.projEnd, 200, 0, 0);
  }
  R_SetupLightView(light);
  R_SetupLightProjection(light);
  R_SetupLightLocalBounds(light);
  R_SetupLightWorldBounds(light);
  R_SetupLightFrustum(light);
  return light;
}

}  // namespace LightTest
