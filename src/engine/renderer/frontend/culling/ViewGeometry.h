// The front end's geometry: a view's projection and frustum, entity orientation, frustum tests of
// boxes and spheres, fog volumes for bounds, projection to clip space and window pixels, and
// frustum planes from a clip matrix with their corners.
//
// Main thread only: they read and write the front end's current view, orientation and entity.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/core/MathMatrix.h"
#include "engine/core/MathPlane.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/state/ViewRecords.h"

// World to eye axes: forward becomes -z, left -x and up +y.
constexpr matrix_t kAxisConversion = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

// The current view's near and far distances and projection matrix; infinite as asked, and also
// when the far distance comes out at 0 or less.
void R_SetupViewProjection(bool infinite);
// Frustum set 0 of a main view: four side planes and the near plane.
void R_SetupViewFrustum();
// A plane of any direction, with its type and sign bits set for the box tests.
void R_SetPlane(plane_t& plane, const vec3_t normal, float dist);

// The orientation of a model entity seen by an eye whose view matrix and origin are given.
void R_RotateEntityForView(const frameEntity_t& entity, const matrix_t viewMatrix,
                           const vec3_t viewOrigin, orientationr_t& orientation);
void R_RotateEntityForViewParms(const frameEntity_t& entity, const viewParameters_t& view,
                                orientationr_t& orientation);
// The entity's world bounds from its local bounds, by the current orientation.
void R_EntityWorldBounds(frameEntity_t& entity);

// Against planes 0..4 of the current view's frustum set 0.
cullResult_t R_CullBoxPlanes(const vec3_t bounds[2]);
// CULL_CLIP for every box with r_nocull.
cullResult_t R_CullWorldBox(const vec3_t bounds[2]);
// Bounds and centre in the current entity's space.
cullResult_t R_CullLocalBounds(const vec3_t bounds[2]);
cullResult_t R_CullLocalSphere(const vec3_t centre, float radius);

// The first fog volume of the loaded world that the box overlaps strictly; 0 for none.
int R_FogNumForBounds(const vec3_t bounds[2]);

// How much of the view's height a sphere covers, 0..1.
float R_ProjectedSize(const vec3_t point, float radius);

void R_TransformModelToClip(const vec3_t point, const matrix_t modelView, const matrix_t projection,
                            vec4_t eye, vec4_t clip);
// Through the view's viewport; the window coordinates are whole pixels. Any clip point gives a
// value, w = 0 included.
void R_TransformClipToWindow(const vec4_t clip, const viewParameters_t& view, vec4_t normalized,
                             vec4_t window);

// Left, right, bottom, top, near and far, normalised where the normal is not zero.
void R_SetupFrustumFromMatrix(const matrix_t clip, plane_t frustum[kFrustumPlanes]);
// Where planes 0 or 1, 2 or 3 and the near (4) or far (5) plane meet: (0, 3), (1, 3), (1, 2) and
// (0, 2).
void R_CalcFrustumNearCorners(const vec4_t frustum[kFrustumPlanes], vec3_t corners[4]);
void R_CalcFrustumFarCorners(const vec4_t frustum[kFrustumPlanes], vec3_t corners[4]);

// A sum of the module's rectangle fields (which may lie anywhere), taken wide and kept within int.
inline int R_SaturatedViewCoordinate(std::int64_t value) {
  return int(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}
