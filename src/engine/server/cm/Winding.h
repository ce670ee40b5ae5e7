// Convex polygons on a plane, used while building facets. A winding lives on the stack with room
// for the most points a clip may leave before the builder refuses the surface, so no clip
// allocates.
#pragma once

#include "engine/core/MathVector.h"

// Past this many points a clip logs a debug line and goes on.
constexpr int kMaxPointsOnWinding = 64;
// Past this many points a clip refuses the surface.
constexpr int kMaxPointsWorkaround = 256;
// A clip of n points has room for n + kClipExtraPoints.
constexpr int kClipExtraPoints = 4;
// Half the side of the square that BaseWindingForPlane lays on a plane.
constexpr vec_t kBaseWindingHalfSize = 65535;
constexpr vec_t kClipEpsilon = 0.1f;

struct winding_t {
  int numpoints;
  vec3_t p[kMaxPointsWorkaround + kClipExtraPoints];
};

// A square of four points on the plane. A normal without a largest component (NaN) throws.
void BaseWindingForPlane(const vec3_t normal, vec_t dist, winding_t& out);
// Keeps the part of w in front of the plane; false when nothing is left.
bool ClipWinding(winding_t& w, const vec3_t normal, vec_t dist);
// Bounds starting from mins 65535 and maxs -65535.
void WindingBounds(const winding_t& w, vec3_t mins, vec3_t maxs);
// Copies the points in use.
void CopyWinding(const winding_t& from, winding_t& to);
