// Planes: plane_t for box and side tests, and (normal, distance) vec4_t planes for construction.
#pragma once

#include <cstdint>

#include "engine/core/MathVector.h"

// Plane types up to kPlaneTypeLastAxial are axial: the normal is the unit vector of that axis.
enum PlaneType : std::uint8_t { PLANE_X = 0, PLANE_Y = 1, PLANE_Z = 2, PLANE_NON_AXIAL = 3 };
constexpr std::uint8_t kPlaneTypeLastAxial = PLANE_Z;

struct plane_t {
  vec3_t normal;
  vec_t dist;
  std::uint8_t type;      // the axis for an axial plane, larger otherwise
  std::uint8_t signbits;  // bit i set when normal[i] is negative
};

// The sides BoxOnPlaneSide reports; a box that straddles the plane gets both bits.
constexpr int kSideFront = 1;
constexpr int kSideBack = 2;

void SetPlaneSignbits(plane_t& plane);
// kSideFront, kSideBack or both. A box lying exactly in a non-axial plane gives 0.
int BoxOnPlaneSide(const vec3_t mins, const vec3_t maxs, const plane_t& plane);

// normal = normalise((c - a) x (b - a)), distance = normal . a. False for collinear points, with
// the zero normal left in place.
bool PlaneFromPoints(vec4_t plane, const vec3_t a, const vec3_t b, const vec3_t c);
// Scales normal and distance to a unit normal and returns the former length of the normal; a zero
// normal gives 0.
vec_t PlaneNormalize(vec4_t plane);
// The point the three planes share; false with the zero point when their normals are dependent.
bool PlanesGetIntersectionPoint(const vec4_t plane1, const vec4_t plane2, const vec4_t plane3,
                                vec3_t out);
// Where the line through point along direction meets the plane; false when it runs parallel.
bool PlaneIntersectRay(const vec3_t point, const vec3_t direction, const vec4_t plane, vec3_t out);
