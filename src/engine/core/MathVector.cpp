/*
 * Converts between angles, direction vectors and axes, and normalises and rotates vectors. Angles
 * go through the degree helpers, which compute in double and round to float at the end. Both
 * conversions to angles first split off vertical directions, for which yaw is undefined, and share
 * the yaw and pitch rules for the rest. Normalisation rests on the approximate inverse square
 * root, while distances use the exact one.
 */
#include "engine/core/MathVector.h"

#include <bit>
#include <cstdint>
#include <numbers>

namespace {

// Trigonometry runs in double and is rounded once, so angles such as 90 or 45 come out exact.
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

void SinCosDegrees(float degrees, float& sine, float& cosine) {
  double radians = degrees * kRadiansPerDegree;
  sine = static_cast<float>(std::sin(radians));
  cosine = static_cast<float>(std::cos(radians));
}

float Atan2Degrees(float y, float x) {
  return static_cast<float>(std::atan2(double{y}, double{x}) * kDegreesPerRadian);
}

// The yaw and pitch rules shared by VectorToAngles and AxisToAngles, for a direction that is not
// straight up or down.
void YawAndPitch(const vec3_t direction, float& yaw, float& pitch) {
  if (direction[0] != 0) {
    yaw = Atan2Degrees(direction[1], direction[0]);
    if (yaw < 0) yaw += 360;
  } else {
    // Callers have ruled out vertical directions, so y is not zero here.
    yaw = direction[1] > 0 ? 90 : 270;
  }
  float horizontal = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1]);
  float elevation = Atan2Degrees(direction[2], horizontal);
  // Pitch is negative upwards and never positive: an elevation of 45 gives -45, and an elevation
  // of -45 gives -315.
  pitch = elevation < 0 ? -(elevation + 360) : -elevation;
}

bool IsVertical(const vec3_t direction) { return direction[0] == 0 && direction[1] == 0; }

float VerticalPitch(const vec3_t direction) { return direction[2] > 0 ? -90.0f : -270.0f; }

}  // namespace

float ApproxInverseSqrt(float x) {
  constexpr std::uint32_t kMagic = 0x5f3759df;
  float halfX = 0.5f * x;
  // Shifting the bits right halves the exponent and subtracting negates it, which gives a first
  // guess at x to the power -1/2. The Newton steps then converge on it: for x = 4, y = 0.5 is the
  // fixed point, as 0.5 * (1.5 - 2 * 0.25) = 0.5.
  float y = std::bit_cast<float>(kMagic - (std::bit_cast<std::uint32_t>(x) >> 1));
  y = y * (1.5f - halfX * y * y);
  y = y * (1.5f - halfX * y * y);
  return y;
}

vec_t VectorNormalize(vec3_t v) {
  float lengthSquared = DotProduct(v, v);
  if (lengthSquared == 0) return 0;
  float inverseLength = ApproxInverseSqrt(lengthSquared);
  VectorScale(v, inverseLength, v);
  // Squared length times inverse length is the length, with no sqrt: (3, 4, 0) gives about 25 *
  // 0.2 = 5.
  return lengthSquared * inverseLength;
}

void VectorNormalizeFast(vec3_t v) { VectorScale(v, ApproxInverseSqrt(DotProduct(v, v)), v); }

vec_t Distance(const vec3_t a, const vec3_t b) {
  vec3_t delta;
  VectorSubtract(a, b, delta);
  return VectorLength(delta);
}

void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up) {
  float sp, cp, sy, cy, sr, cr;
  SinCosDegrees(angles[PITCH], sp, cp);
  SinCosDegrees(angles[YAW], sy, cy);
  SinCosDegrees(angles[ROLL], sr, cr);
  // Positive pitch points forward down. Zero angles give forward (1, 0, 0), right (0, -1, 0) and
  // up (0, 0, 1).
  VectorSet(forward, cp * cy, cp * sy, -sp);
  if (right != nullptr) {
    VectorSet(right, -sr * sp * cy + cr * sy, -sr * sp * sy - cr * cy, -sr * cp);
  }
  VectorSet(up, cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp);
}

void VectorToAngles(const vec3_t direction, vec3_t angles) {
  if (IsVertical(direction)) {
    VectorSet(angles, VerticalPitch(direction), 0, 0);
    return;
  }
  float yaw, pitch;
  YawAndPitch(direction, yaw, pitch);
  VectorSet(angles, pitch, yaw, 0);
}

void AxisToAngles(const vec3_t axis[3], vec3_t angles) {
  const float* forward = axis[0];
  if (IsVertical(forward)) {
    VectorSet(angles, VerticalPitch(forward), 0, 0);
    return;
  }
  float yaw, pitch;
  YawAndPitch(forward, yaw, pitch);
  // The z components of left and up are sin(roll) and cos(roll), both times cos(pitch). That
  // factor is positive for a forward axis that is not vertical, so it drops out of the arctangent.
  float roll = Atan2Degrees(axis[1][2], axis[2][2]);
  if (roll < 0) roll += 360;
  VectorSet(angles, pitch, yaw, roll);
}

// Removes from a coordinate axis its part along src. The axis where src is smallest is used
// because it is furthest from parallel: for a unit src that component is at most about 0.58, so
// the remainder is never close to zero. For src (0, 0, 1) the x axis is chosen and returned.
void PerpendicularVector(vec3_t dst, const vec3_t src) {
  int axis = 0;
  float smallest = 1.0f;
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(src[i]) < smallest) {
      axis = i;
      smallest = std::fabs(src[i]);
    }
  }
  vec3_t unitAxis = {0, 0, 0};
  unitAxis[axis] = 1.0f;
  VectorMA(unitAxis, -DotProduct(src, unitAxis), src, dst);
  VectorNormalize(dst);
}

void RotatePointAroundVector(vec3_t dst, const vec3_t axis, const vec3_t point, float degrees) {
  float s, c;
  SinCosDegrees(degrees, s, c);
  vec3_t cross;
  CrossProduct(axis, point, cross);
  // Rodrigues' formula: the part of point along the axis is kept and the rest turns. Turning (1,
  // 0, 0) by 90 about (0, 0, 1) gives about (0, 1, 0).
  float along = DotProduct(axis, point) * (1 - c);
  vec3_t rotated;
  for (int i = 0; i < 3; ++i) rotated[i] = point[i] * c + cross[i] * s + axis[i] * along;
  VectorCopy(rotated, dst);
}

signed char ClampChar(int value) {
  if (value < -128) return -128;
  if (value > 127) return 127;
  return static_cast<signed char>(value);
}
