/*
 * Builds polygons lying in a plane by starting from a very large square and cutting it down.
 * BaseWindingForPlane makes the square, ClipWinding then trims it in place with one plane after
 * another, keeping the part in front, and WindingBounds measures what is left. All state lives in
 * the caller's winding. Once ClipWinding returns false nothing remains in front, and the winding
 * still holds its points from before that cut.
 */
#include "engine/server/cm/Winding.h"

#include <cmath>

#include "engine/bsp/MapError.h"
#include "engine/core/Log.h"

namespace {

enum WindingSide { SIDE_FRONT = 0, SIDE_BACK = 1, SIDE_ON = 2 };

}  // namespace

void BaseWindingForPlane(const vec3_t normal, vec_t dist, winding_t& out) {
  // Starting below zero lets the first axis win even with a zero component; only NaN components
  // leave axis at -1.
  int axis = -1;
  vec_t largest = -kBaseWindingHalfSize;
  for (int i = 0; i < 3; i++) {
    const vec_t v = std::fabs(normal[i]);
    if (v > largest) {
      axis = i;
      largest = v;
    }
  }
  if (axis == -1) Bsp::Fail("BaseWindingForPlane: no axis found");

  // Picks an axis away from the dominant one, so up is never parallel to a unit normal and does
  // not vanish when its part along the normal is removed.
  vec3_t up = {0, 0, 0};
  if (axis == 2) {
    up[0] = 1;
  } else {
    up[2] = 1;
  }
  VectorMA(up, -DotProduct(up, normal), normal, up);
  VectorNormalize(up);

  vec3_t org;
  VectorScale(normal, dist, org);
  vec3_t right;
  CrossProduct(up, normal, right);
  VectorScale(up, kBaseWindingHalfSize, up);
  VectorScale(right, kBaseWindingHalfSize, right);

  // The corners go round the square in order, as ClipWinding treats consecutive points as edges.
  VectorSubtract(org, right, out.p[0]);
  VectorAdd(out.p[0], up, out.p[0]);
  VectorAdd(org, right, out.p[1]);
  VectorAdd(out.p[1], up, out.p[1]);
  VectorAdd(org, right, out.p[2]);
  VectorSubtract(out.p[2], up, out.p[2]);
  VectorSubtract(org, right, out.p[3]);
  VectorSubtract(out.p[3], up, out.p[3]);
  out.numpoints = 4;
}

bool ClipWinding(winding_t& w, const vec3_t normal, vec_t dist) {
  vec_t dists[kMaxPointsWorkaround + kClipExtraPoints + 1];
  int sides[kMaxPointsWorkaround + kClipExtraPoints + 1];
  int counts[3] = {0, 0, 0};

  for (int i = 0; i < w.numpoints; i++) {
    const vec_t d = DotProduct(w.p[i], normal) - dist;
    dists[i] = d;
    sides[i] = d > kClipEpsilon ? SIDE_FRONT : d < -kClipEpsilon ? SIDE_BACK : SIDE_ON;
    counts[sides[i]]++;
  }
  // Repeats the first point's values at the end so that sides[i + 1] also works for the closing
  // edge.
  sides[w.numpoints] = sides[0];
  dists[w.numpoints] = dists[0];

  // Tested first, so a winding lying entirely on the plane counts as clipped away.
  if (counts[SIDE_FRONT] == 0) return false;
  if (counts[SIDE_BACK] == 0) return true;

  const int room = w.numpoints + kClipExtraPoints;
  winding_t clipped;
  clipped.numpoints = 0;
  auto append = [&](const vec3_t point) {
    if (clipped.numpoints == room) Bsp::Fail("ClipWinding: points exceeded estimate");
    VectorCopy(point, clipped.p[clipped.numpoints++]);
  };

  for (int i = 0; i < w.numpoints; i++) {
    const vec_t* p1 = w.p[i];
    if (sides[i] == SIDE_ON) {
      append(p1);
      continue;
    }
    if (sides[i] == SIDE_FRONT) append(p1);
    // Only an edge from strictly front to strictly back, or the reverse, needs a new point. A
    // neighbour on the plane is added in its own turn.
    if (sides[i + 1] == SIDE_ON || sides[i + 1] == sides[i]) continue;

    const vec_t* p2 = w.p[(i + 1) % w.numpoints];
    // Distances of 6 and -2 give 6 / 8 = 0.75 of the way to p2. The divisor cannot be zero, as the
    // ends lie on opposite sides.
    const vec_t t = dists[i] / (dists[i] - dists[i + 1]);
    vec3_t mid;
    for (int j = 0; j < 3; j++) {
      // Exact coordinates on axial planes keep round-off out of the facets.
      if (normal[j] == 1) {
        mid[j] = dist;
      } else if (normal[j] == -1) {
        mid[j] = -dist;
      } else {
        mid[j] = p1[j] + t * (p2[j] - p1[j]);
      }
    }
    append(mid);
  }

  if (clipped.numpoints > kMaxPointsOnWinding) {
    Log::Debug(
        "ClipWinding: MAX_POINTS_ON_WINDING, %d > %d, please fix Corvex#169, applying workaround "
        "just for you",
        clipped.numpoints, kMaxPointsOnWinding);
  }
  if (clipped.numpoints > kMaxPointsWorkaround) {
    Bsp::Fail(
        "ClipWinding: MAX_POINTS_ON_WINDING, can't workaround more, %d > %d, maybe that's an issue "
        "on map side?",
        clipped.numpoints, kMaxPointsWorkaround);
  }
  // Written back only after the size checks, since w is read throughout the loop and must not
  // receive more points than the limit.
  CopyWinding(clipped, w);
  return true;
}

// Starts with the bounds inside out, so an empty winding returns mins above maxs.
void WindingBounds(const winding_t& w, vec3_t mins, vec3_t maxs) {
  VectorSet(mins, kBaseWindingHalfSize, kBaseWindingHalfSize, kBaseWindingHalfSize);
  VectorSet(maxs, -kBaseWindingHalfSize, -kBaseWindingHalfSize, -kBaseWindingHalfSize);
  for (int i = 0; i < w.numpoints; i++) {
    for (int j = 0; j < 3; j++) {
      const vec_t v = w.p[i][j];
      if (v < mins[j]) mins[j] = v;
      if (v > maxs[j]) maxs[j] = v;
    }
  }
}

void CopyWinding(const winding_t& from, winding_t& to) {
  to.numpoints = from.numpoints;
  for (int i = 0; i < from.numpoints; i++) VectorCopy(from.p[i], to.p[i]);
}
