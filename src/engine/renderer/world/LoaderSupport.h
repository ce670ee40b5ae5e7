// What the world loader's steps share: arrays in the hunk and the kinds of planes.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/core/Hunk.h"
#include "engine/core/MathPlane.h"
#include "engine/core/MathVector.h"

// count zeroed records in the hunk; counts come from lumps, so the bytes fit an int.
template <typename T>
T* HunkArray(std::int64_t count) {
  return static_cast<T*>(Hunk_Alloc(int(count * std::int64_t(sizeof(T)))));
}

// The plane's type (an axis, 4 for the zero normal, else non-axial) and sign bits.
inline void SetWorldPlaneType(plane_t& plane) {
  const vec3_t& n = plane.normal;
  if (n[0] == 1) {
    plane.type = PLANE_X;
  } else if (n[1] == 1) {
    plane.type = PLANE_Y;
  } else if (n[2] == 1) {
    plane.type = PLANE_Z;
  } else if (n[0] == 0 && n[1] == 0 && n[2] == 0) {
    plane.type = 4;
  } else {
    plane.type = PLANE_NON_AXIAL;
  }
  SetPlaneSignbits(plane);
}

// The sphere round the box: its centre and the distance to a corner.
inline void BoundsToSphere(const vec3_t bounds[2], vec3_t origin, float& radius) {
  float length = 0;
  for (int k = 0; k < 3; ++k) {
    origin[k] = (bounds[0][k] + bounds[1][k]) * 0.5f;
    const float d = bounds[1][k] - origin[k];
    length += d * d;
  }
  radius = std::sqrt(length);
}
