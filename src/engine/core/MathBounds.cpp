/*
 * Builds and measures axis-aligned boxes. A box is cleared first and then grown by points or other
 * boxes; the tests and measures read it without changing it.
 */
#include "engine/core/MathBounds.h"

#include <algorithm>
#include <cmath>

void ClearBounds(vec3_t mins, vec3_t maxs) {
  // The box starts inside out, so the first point replaces both limits. This holds for coordinates
  // within -99999 to 99999.
  VectorSet(mins, kEmptyBoundsMin, kEmptyBoundsMin, kEmptyBoundsMin);
  VectorSet(maxs, kEmptyBoundsMax, kEmptyBoundsMax, kEmptyBoundsMax);
}

void AddPointToBounds(const vec3_t point, vec3_t mins, vec3_t maxs) {
  for (int i = 0; i < 3; ++i) {
    mins[i] = std::min(mins[i], point[i]);
    maxs[i] = std::max(maxs[i], point[i]);
  }
}

void BoundsAdd(vec3_t mins, vec3_t maxs, const vec3_t mins2, const vec3_t maxs2) {
  for (int i = 0; i < 3; ++i) {
    mins[i] = std::min(mins[i], mins2[i]);
    maxs[i] = std::max(maxs[i], maxs2[i]);
  }
}

bool BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2, const vec3_t maxs2) {
  for (int i = 0; i < 3; ++i) {
    // A gap on one axis is enough to separate the boxes.
    if (maxs[i] < mins2[i] || mins[i] > maxs2[i]) return false;
  }
  return true;
}

vec_t BoundsMaxExtent(const vec3_t mins, const vec3_t maxs) {
  vec_t extent = 0;
  for (int i = 0; i < 3; ++i) extent = std::max({extent, std::fabs(mins[i]), std::fabs(maxs[i])});
  return extent;
}

vec_t RadiusFromBounds(const vec3_t mins, const vec3_t maxs) {
  vec3_t corner;
  // Mins (-3, -1, 0) and maxs (2, 4, 0) give the corner (3, 4, 0) and radius 5, where
  // BoundsMaxExtent gives 4.
  for (int i = 0; i < 3; ++i) corner[i] = std::max(std::fabs(mins[i]), std::fabs(maxs[i]));
  return VectorLength(corner);
}
