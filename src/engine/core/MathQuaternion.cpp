/*
 * Converts rotations between angles, matrices and quaternions stored as x, y, z, w, and combines
 * or applies them. Angles reach a quaternion by way of a matrix, so the angle convention stays in
 * MatrixFromAngles. Rotating a vector and building a matrix assume a unit quaternion and do not
 * normalise it themselves.
 */
#include "engine/core/MathQuaternion.h"

#include <cmath>

namespace {

// Takes its values as copies, so callers may pass elements of q itself; aliased outputs in
// QuatMultiply and QuatConjugate rely on that.
void QuatSet(quat_t q, float x, float y, float z, float w) {
  q[0] = x;
  q[1] = y;
  q[2] = z;
  q[3] = w;
}

// Starts from whichever of w, x, y, z has the largest square, read off the trace or a diagonal
// element, so the division stays well away from zero.
void QuatFromMatrix(quat_t q, const matrix_t m) {
  float trace = m[0] + m[5] + m[10];
  if (trace > 0) {
    // For a rotation, trace + 1 is 4w², so s is 1 / (4w), and the differences of mirrored elements
    // are 4xw, 4yw and 4zw. The identity has trace 3, s = 0.25 and w = 1.
    float s = 0.5f / std::sqrt(trace + 1.0f);
    QuatSet(q, (m[6] - m[9]) * s, (m[8] - m[2]) * s, (m[1] - m[4]) * s, 0.25f / s);
  } else if (m[0] > m[5] && m[0] > m[10]) {
    float s = 2.0f * std::sqrt(1.0f + m[0] - m[5] - m[10]);
    QuatSet(q, 0.25f * s, (m[4] + m[1]) / s, (m[8] + m[2]) / s, (m[6] - m[9]) / s);
  } else if (m[5] > m[10]) {
    float s = 2.0f * std::sqrt(1.0f + m[5] - m[0] - m[10]);
    QuatSet(q, (m[4] + m[1]) / s, 0.25f * s, (m[9] + m[6]) / s, (m[8] - m[2]) / s);
  } else {
    // Here s is 4z. A half turn about z has diagonal (-1, -1, 1), which gives s = 4 and z = 1.
    float s = 2.0f * std::sqrt(1.0f + m[10] - m[0] - m[5]);
    QuatSet(q, (m[8] + m[2]) / s, (m[9] + m[6]) / s, 0.25f * s, (m[1] - m[4]) / s);
  }
  QuatNormalize(q);
}

}  // namespace

void QuatNormalize(quat_t q) {
  float lengthSquared = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  // A zero quaternion has no direction and is left as it is.
  if (lengthSquared == 0) return;
  float inverseLength = ApproxInverseSqrt(lengthSquared);
  for (int i = 0; i < 4; ++i) q[i] *= inverseLength;
}

// The product applies b first and then a, as matrix products do.
void QuatMultiply(const quat_t a, const quat_t b, quat_t out) {
  QuatSet(out, a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
          a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
          a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]);
}

// For a unit quaternion this is the inverse rotation.
void QuatConjugate(const quat_t in, quat_t out) { QuatSet(out, -in[0], -in[1], -in[2], in[3]); }

void QuatRotateVector(const quat_t q, const vec3_t v, vec3_t out) {
  vec3_t t, qCrossT;
  CrossProduct(q, v, t);
  // With t = 2 (q x v), the result is v + w t + q x t, which avoids building a matrix. A quarter
  // turn about z takes (1, 0, 0) to t = (0, 1.414, 0) and then to (0, 1, 0).
  VectorScale(t, 2, t);
  CrossProduct(q, t, qCrossT);
  VectorSet(out, v[0] + q[3] * t[0] + qCrossT[0], v[1] + q[3] * t[1] + qCrossT[1],
            v[2] + q[3] * t[2] + qCrossT[2]);
}

void MatrixFromQuat(matrix_t m, const quat_t q) {
  float xx = q[0] * q[0], xy = q[0] * q[1], xz = q[0] * q[2], xw = q[0] * q[3];
  float yy = q[1] * q[1], yz = q[1] * q[2], yw = q[1] * q[3];
  float zz = q[2] * q[2], zw = q[2] * q[3];
  // Listed in storage order, so each group of four values is a column, not a row.
  const matrix_t rotation = {1 - 2 * (yy + zz),
                             2 * (xy + zw),
                             2 * (xz - yw),
                             0,
                             2 * (xy - zw),
                             1 - 2 * (xx + zz),
                             2 * (yz + xw),
                             0,
                             2 * (xz + yw),
                             2 * (yz - xw),
                             1 - 2 * (xx + yy),
                             0,
                             0,
                             0,
                             0,
                             1};
  MatrixCopy(rotation, m);
}

void QuatToAxis(const quat_t q, vec3_t axis[3]) {
  matrix_t m;
  MatrixFromQuat(m, q);
  // Column c starts at index c * 4, and its first three floats are the rotated axis c.
  for (int column = 0; column < 3; ++column) VectorCopy(m + column * 4, axis[column]);
}

void QuatFromAngles(quat_t q, vec_t pitch, vec_t yaw, vec_t roll) {
  matrix_t m;
  MatrixFromAngles(m, pitch, yaw, roll);
  QuatFromMatrix(q, m);
}
