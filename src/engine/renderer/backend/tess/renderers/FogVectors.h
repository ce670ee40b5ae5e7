// The fog of a fog volume as its programs take it: the distance along the view axis and the depth
// below the fog's surface, in the back end's current entity's space.
//
// Back-end thread only.
#pragma once

#include "engine/core/MathVector.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/SceneRecords.h"

// Where the fog image's distance coordinate starts: its first column is clear.
constexpr float kFogDistanceStart = 1.0f / 512;

template <typename Program>
void R_SetFogVectors(Program& program, const bspFog_t& fog) {
  const orientationr_t& entity = backEnd.orientation;
  const orientationr_t& camera = backEnd.viewParms.camera;
  const float s = fog.tcScale;
  const float* modelView = entity.modelViewMatrix;
  vec3_t fromEye;
  VectorSubtract(entity.origin, camera.origin, fromEye);
  program.u_FogDistanceVector::SetValue(-s * modelView[2], -s * modelView[6], -s * modelView[10],
                                        DotProduct(fromEye, camera.axis[0]) * s +
                                            kFogDistanceStart);
  if (!fog.hasSurface) {
    program.u_FogDepthVector::SetValue(0.0f, 0.0f, 0.0f, 1.0f);
    program.u_FogEyeT::SetValue(1.0f);
    return;
  }
  vec3_t normal;
  for (int axis = 0; axis < 3; ++axis) normal[axis] = DotProduct(fog.surface, entity.axis[axis]);
  const float distance = DotProduct(entity.origin, fog.surface) - fog.surface[3];
  program.u_FogDepthVector::SetValue(normal[0], normal[1], normal[2], distance);
  program.u_FogEyeT::SetValue(distance + DotProduct(normal, entity.viewOrigin));
}
