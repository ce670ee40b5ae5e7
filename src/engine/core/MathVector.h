// Vectors and angles on plain float arrays.
//
// Angles are degrees in the order pitch, yaw, roll. Normalising operations use the approximate
// inverse square root below, so their results differ slightly from an exact normalisation; the
// collision model and the renderer rely on these exact results.
#pragma once

#include <cmath>

using vec_t = float;
using vec2_t = vec_t[2];
using vec3_t = vec_t[3];
using vec4_t = vec_t[4];

enum AngleIndex { PITCH = 0, YAW = 1, ROLL = 2 };

// The bit-trick estimate refined by two Newton steps. Undefined for 0: callers test first.
float ApproxInverseSqrt(float x);

inline vec_t DotProduct(const vec3_t a, const vec3_t b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void CrossProduct(const vec3_t a, const vec3_t b, vec3_t out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

inline void VectorSet(vec3_t v, vec_t x, vec_t y, vec_t z) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

inline void VectorClear(vec3_t v) { VectorSet(v, 0, 0, 0); }

inline void VectorCopy(const vec3_t in, vec3_t out) { VectorSet(out, in[0], in[1], in[2]); }

inline void VectorAdd(const vec3_t a, const vec3_t b, vec3_t out) {
  VectorSet(out, a[0] + b[0], a[1] + b[1], a[2] + b[2]);
}

inline void VectorSubtract(const vec3_t a, const vec3_t b, vec3_t out) {
  VectorSet(out, a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

inline void VectorScale(const vec3_t in, vec_t scale, vec3_t out) {
  VectorSet(out, in[0] * scale, in[1] * scale, in[2] * scale);
}

// out = a + scale * b
inline void VectorMA(const vec3_t a, vec_t scale, const vec3_t b, vec3_t out) {
  VectorSet(out, a[0] + scale * b[0], a[1] + scale * b[1], a[2] + scale * b[2]);
}

inline void VectorNegate(const vec3_t in, vec3_t out) { VectorSet(out, -in[0], -in[1], -in[2]); }

inline bool VectorCompare(const vec3_t a, const vec3_t b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

inline vec_t VectorLengthSquared(const vec3_t v) { return DotProduct(v, v); }

// Exact, through sqrt.
inline vec_t VectorLength(const vec3_t v) { return std::sqrt(VectorLengthSquared(v)); }

// Normalises v in place and returns its former length; a zero vector is left alone and 0 returned.
vec_t VectorNormalize(vec3_t v);
// VectorNormalize without the zero test, for vectors known not to be zero.
void VectorNormalizeFast(vec3_t v);

// Exact Euclidean distance.
vec_t Distance(const vec3_t a, const vec3_t b);

// The forward, right and up axes of a view with these angles. right may be null.
void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up);

// Pitch, yaw and roll (0) that look along the direction. Yaw lies in [0, 360) and pitch in
// (-360, 0]: straight up is -90, straight down -270.
void VectorToAngles(const vec3_t direction, vec3_t angles);

// Angles of the axes forward, left, up, with the ranges of VectorToAngles and roll in [0, 360).
void AxisToAngles(const vec3_t axis[3], vec3_t angles);

// A unit vector perpendicular to the unit vector src.
void PerpendicularVector(vec3_t dst, const vec3_t src);

// Rotates point about the unit axis by degrees, counter-clockwise by the right-hand rule.
void RotatePointAroundVector(vec3_t dst, const vec3_t axis, const vec3_t point, float degrees);

// Clamps to the range of a signed byte.
signed char ClampChar(int value);
