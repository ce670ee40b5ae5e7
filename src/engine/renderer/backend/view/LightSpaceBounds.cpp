/*
 * Measures world surfaces in a light's clip space and derives a crop matrix from the result.
 * RB_LightSpaceBounds gathers a box for casters or receivers, RB_ShadowCropBox combines those with
 * the split's own box, and RB_ShadowCropMatrix turns the outcome into a scale and offset.
 */
#include "engine/renderer/backend/view/LightSpaceBounds.h"

#include <algorithm>

#include "engine/core/MathPlane.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/state/WorldSurfaces.h"

namespace {

// An inverted start lets the first point set both sides, provided its coordinates lie within
// -99999..99999.
constexpr float kEmptyBound = 99999;
constexpr int kNearPlane = 4;
// Bits of an interaction's type: a value of 3 counts in both passes.
constexpr int kCasts = 2, kLit = 1;

bool InFront(const vec3_t bounds[2], const plane_t frustum[kFrustumPlanes], bool casters) {
  for (int i = 0; i < kFrustumPlanes; ++i) {
    // A caster before the near plane still shades what lies behind it.
    if (casters && i == kNearPlane) continue;
    // Only a box wholly behind one plane is rejected; one that straddles a plane stays.
    if (BoxOnPlaneSide(bounds[0], bounds[1], frustum[i]) == kSideBack) return false;
  }
  return true;
}

}  // namespace

void RB_ClearClipBox(ClipBox& box) {
  VectorSet(box.mins, kEmptyBound, kEmptyBound, kEmptyBound);
  VectorSet(box.maxs, -kEmptyBound, -kEmptyBound, -kEmptyBound);
}

void RB_AddClipPoints(const matrix_t clip, const vec3_t* points, int count, ClipBox& box) {
  for (int i = 0; i < count; ++i) {
    const vec4_t point = {points[i][0], points[i][1], points[i][2], 1};
    vec4_t transformed;
    MatrixTransformVec4(clip, point, transformed);
    // A w of 0 is taken as 1 to avoid dividing by zero; otherwise (2, 4, 6) with w = 2 gives (1,
    // 2, 3).
    const float w = transformed[3] != 0 ? transformed[3] : 1;
    for (int k = 0; k < 3; ++k) {
      box.mins[k] = std::min(box.mins[k], transformed[k] / w);
      box.maxs[k] = std::max(box.maxs[k], transformed[k] / w);
    }
  }
}

void RB_AddBoundsCorners(const matrix_t clip, const vec3_t bounds[2], ClipBox& box) {
  vec3_t corners[8];
  for (int corner = 0; corner < 8; ++corner) {
    // Each bit of corner picks min or max on one axis: corner 5, binary 101, is max x, min y, max
    // z.
    for (int k = 0; k < 3; ++k) corners[corner][k] = bounds[(corner >> k) & 1][k];
  }
  RB_AddClipPoints(clip, corners, 8, box);
}

int RB_LightSpaceBounds(const matrix_t clip, const interaction_t* first, ClipBox& bounds,
                        bool casters) {
  RB_ClearClipBox(bounds);
  plane_t frustum[kFrustumPlanes];
  R_SetupFrustumFromMatrix(clip, frustum);
  const int wanted = casters ? kCasts : kLit;
  int count = 0;
  for (const interaction_t* i = first; i != nullptr; i = i->next) {
    if ((i->type & wanted) == 0) continue;
    const vec3_t* surfaceBounds = R_WorldSurfaceBounds(i->surface);
    // Surfaces without world bounds add nothing and are not counted.
    if (surfaceBounds == nullptr || !InFront(surfaceBounds, frustum, casters)) continue;
    RB_AddBoundsCorners(clip, surfaceBounds, bounds);
    if (casters) ++count;
  }
  return count;
}

ClipBox RB_ShadowCropBox(const ClipBox& split, const ClipBox& casters, const ClipBox& receivers,
                         int casterCount) {
  if (casterCount == 0) return split;
  ClipBox crop;
  for (int k = 0; k < 2; ++k) {
    // A split of -1..1, casters at -0.5..2 and receivers at -3..0.25 leave -0.5..0.25.
    crop.mins[k] = std::max({casters.mins[k], receivers.mins[k], split.mins[k]});
    crop.maxs[k] = std::min({casters.maxs[k], receivers.maxs[k], split.maxs[k]});
  }
  // Depth reaches back to casters in front of the split, yet ends at the last receiver, since
  // nothing beyond it needs shading.
  crop.mins[2] = std::min(casters.mins[2], split.mins[2]);
  crop.maxs[2] = std::min(receivers.maxs[2], split.maxs[2]);
  // Casters and receivers apart leave nothing between them: an empty or flat box would invert
  // or divide the map by zero.
  for (int k = 0; k < 3; ++k) {
    // Written as a negation so that a NaN also falls back to the split.
    if (!(crop.maxs[k] > crop.mins[k])) return split;
  }
  return crop;
}

// Every side of the box must have a positive length. For x in -0.5..0.25 the scale is 2.667 and
// the offset 0.333, taking the ends to -1 and 1.
void RB_ShadowCropMatrix(const ClipBox& box, matrix_t crop) {
  MatrixIdentity(crop);
  for (int k = 0; k < 2; ++k) {
    const float scale = 2 / (box.maxs[k] - box.mins[k]);
    crop[k * 5] = scale;
    crop[12 + k] = -0.5f * (box.maxs[k] + box.mins[k]) * scale;
  }
  const float depthScale = 1 / (box.maxs[2] - box.mins[2]);
  // Depth -0.2..0.7 gets scale 1.111 and offset 0.222, which maps its ends to 0 and 1.
  crop[10] = depthScale;
  crop[14] = -box.mins[2] * depthScale;
}
