// A real-time light's volume for the current view: its orientation, texture projection, bounds,
// world-space frustum, and the tests of boxes against its planes and its shadow cube's faces.
//
// Main thread only: they read the front end's current view.
#pragma once

#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/state/ViewRecords.h"

// Origin and axes from the light's rotation; the model-view matrix puts light space into the
// view's eye space.
void R_RotateLightForViewParms(const trRefLight_t& light, const viewParameters_t& view,
                               orientationr_t& orientation);

// The transform, world position, direction and view matrix; drops on a bad type.
void R_SetupLightView(trRefLight_t& light);
// The projection matrix (with a projective light's light-space planes and falloff); drops on a
// bad type.
void R_SetupLightProjection(trRefLight_t& light);
// Local bounds and bounding radius.
void R_SetupLightLocalBounds(trRefLight_t& light);
// World bounds and the six world planes, facing into the volume.
void R_SetupLightWorldBounds(trRefLight_t& light);
void R_SetupLightFrustum(trRefLight_t& light);
// -1 for a light without shadows or an omni light within 1 unit of its bounds, else 0..4 by its
// size on screen, or -1 past 4.
void R_SetupLightShadowLod(trRefLight_t& light);

// The corners of a projective light's frustum in world space: near then far, or the apex in
// every near corner when it has no start. Corners run around each face as the scissor walks them.
void R_ProjectiveLightCorners(const trRefLight_t& light, vec3_t nearCorners[4],
                              vec3_t farCorners[4]);
bool R_ProjectiveLightHasNearFace(const trRefLight_t& light);

// CULL_OUT when the box lies behind one of the light's planes; CULL_CLIP always with r_nocull.
cullResult_t R_CullBoxLightPlanes(const trRefLight_t& light, const vec3_t bounds[2]);
// Bit i: face i of an omni light's shadow cube sees the box; 63 where the cube is not used.
int R_LightCubeSideBits(const trRefLight_t& light, const vec3_t bounds[2]);
