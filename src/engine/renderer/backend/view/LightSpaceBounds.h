// Where a sun split's shadow casters and receivers lie in the light's clip space, and the crop
// that fits the split's shadow map to what it needs to hold.
//
// Back-end thread only for RB_LightSpaceBounds; the crop is pure.
#pragma once

#include "engine/core/MathMatrix.h"
#include "engine/renderer/state/SceneRecords.h"

// A box in clip space: mins then maxs.
struct ClipBox {
  vec3_t mins, maxs;
};

// Empties the box: mins 99999, maxs -99999.
void RB_ClearClipBox(ClipBox& box);
// Grows the box by the points through the matrix, with the perspective divide.
void RB_AddClipPoints(const matrix_t clip, const vec3_t* points, int count, ClipBox& box);
// The same for the eight corners of the bounds.
void RB_AddBoundsCorners(const matrix_t clip, const vec3_t bounds[2], ClipBox& box);

// The box of the world surfaces among the light's interactions from first on that cast a shadow
// (casters) or are lit (receivers), each surface in front of every plane of the clip matrix
// (casters may lie before its near plane), through the matrix with the perspective divide.
// Returns the casters counted, 0 for receivers; an empty box has mins 99999 and maxs -99999.
int RB_LightSpaceBounds(const matrix_t clip, const interaction_t* first, ClipBox& bounds,
                        bool casters);

// The part of the split frustum's box that casters and receivers occupy: x and y within all
// three, depth from the nearer of casters and split to the nearer far side of receivers and
// split. Without casters, or where that leaves no room, the split's box as it is.
ClipBox RB_ShadowCropBox(const ClipBox& split, const ClipBox& casters, const ClipBox& receivers,
                         int casterCount);
// The matrix that maps the box onto x and y -1..1 and depth 0..1.
void RB_ShadowCropMatrix(const ClipBox& box, matrix_t crop);
