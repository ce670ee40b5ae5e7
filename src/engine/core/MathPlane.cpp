/*
 * Classifies boxes against planes, and builds, normalises and intersects planes. A point p lies on
 * a plane when normal . p equals the distance, and the formulas here all follow that sign. The
 * sign bits must be refreshed after a normal changes, because the box test for non-axial planes
 * picks its corners by them.
 */
#include "engine/core/MathPlane.h"

void SetPlaneSignbits(plane_t& plane) {
  std::uint8_t bits = 0;
  for (int i = 0; i < 3; ++i) {
    if (plane.normal[i] < 0) bits |= static_cast<std::uint8_t>(1 << i);
  }
  plane.signbits = bits;
}

int BoxOnPlaneSide(const vec3_t mins, const vec3_t maxs, const plane_t& plane) {
  if (plane.type <= kPlaneTypeLastAxial) {
    // An axial plane needs one comparison per side. For a box from 0 to 8, dist 0 is front, 8 is
    // back and 4 is both. A flat box lying in the plane counts as front.
    if (plane.dist <= mins[plane.type]) return kSideFront;
    if (plane.dist >= maxs[plane.type]) return kSideBack;
    return kSideFront | kSideBack;
  }
  // The corner furthest along the normal gives the largest distance, the opposite corner the
  // smallest; the sign bits say which corner that is on each axis.
  float nearest = 0, furthest = 0;
  for (int i = 0; i < 3; ++i) {
    bool negative = (plane.signbits >> i) & 1;
    furthest += plane.normal[i] * (negative ? mins[i] : maxs[i]);
    nearest += plane.normal[i] * (negative ? maxs[i] : mins[i]);
  }
  int sides = 0;
  if (plane.dist < furthest) sides |= kSideFront;
  if (plane.dist > nearest) sides |= kSideBack;
  return sides;
}

bool PlaneFromPoints(vec4_t plane, const vec3_t a, const vec3_t b, const vec3_t c) {
  vec3_t ab, ac;
  VectorSubtract(b, a, ab);
  VectorSubtract(c, a, ac);
  // The order sets the facing: a = (0, 0, 0), b = (0, 1, 0), c = (1, 0, 0) gives normal (0, 0, 1),
  // and swapping b and c flips it.
  CrossProduct(ac, ab, plane);
  if (VectorNormalize(plane) == 0) return false;
  plane[3] = DotProduct(plane, a);
  return true;
}

vec_t PlaneNormalize(vec4_t plane) {
  float lengthSquared = DotProduct(plane, plane);
  if (lengthSquared == 0) {
    VectorClear(plane);
    return 0;
  }
  float inverseLength = ApproxInverseSqrt(lengthSquared);
  for (int i = 0; i < 4; ++i) plane[i] *= inverseLength;
  // Squared length times inverse length is the length: normal (0, 0, 2) with distance 6 becomes
  // (0, 0, 1) with 3 and returns 2, as closely as ApproxInverseSqrt allows.
  return lengthSquared * inverseLength;
}

bool PlanesGetIntersectionPoint(const vec4_t plane1, const vec4_t plane2, const vec4_t plane3,
                                vec3_t out) {
  // p = (d1 (n2 x n3) + d2 (n3 x n1) + d3 (n1 x n2)) / (n1 . (n2 x n3))
  vec3_t n2n3, n3n1, n1n2;
  CrossProduct(plane2, plane3, n2n3);
  CrossProduct(plane3, plane1, n3n1);
  CrossProduct(plane1, plane2, n1n2);
  float denominator = DotProduct(plane1, n2n3);
  if (denominator == 0) {
    VectorClear(out);
    return false;
  }
  vec3_t sum;
  VectorScale(n2n3, plane1[3], sum);
  VectorMA(sum, plane2[3], n3n1, sum);
  VectorMA(sum, plane3[3], n1n2, sum);
  VectorScale(sum, 1 / denominator, out);
  return true;
}

bool PlaneIntersectRay(const vec3_t point, const vec3_t direction, const vec4_t plane, vec3_t out) {
  float along = DotProduct(plane, direction);
  if (along == 0) return false;
  // May be negative, so hits behind the point count too. From (0, 0, 5) along (0, 0, -1), the
  // plane z = 2 gives t = -3 / -1 = 3.
  float t = (plane[3] - DotProduct(plane, point)) / along;
  VectorMA(point, t, direction, out);
  return true;
}
