// A real-time light's rectangle on screen: the window pixels its volume covers in front of the
// view, by "r_lightScissors" (0 none, 1 clipped by the near plane, 2 by every view plane).
//
// Main thread only: they read the front end's current view.
#pragma once

#include "engine/core/MathPlane.h"
#include "engine/renderer/state/SceneRecords.h"

// Bit 0: a lies in front of the plane, bit 1: b does. With exactly one behind, that end moves
// onto the plane.
int R_ClipSegmentToPlane(const plane_t& plane, const vec3_t a, const vec3_t b, vec3_t clippedA,
                         vec3_t clippedB);
void R_AddLightScissorPoint(trRefLight_t& light, const vec3_t point);
void R_AddLightScissorEdge(trRefLight_t& light, const vec3_t a, const vec3_t b);

// The edges of the light's volume, within the view's viewport; a light that added no point (none
// in front, or a directional light) gets the whole viewport.
void R_SetupLightScissor(trRefLight_t& light);
