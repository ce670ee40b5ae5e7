/*
 * Composes, inverts and applies 4x4 transforms, and builds view and projection matrices. The
 * functions that extend a matrix multiply on the right, so the newest step acts first on a point.
 * Results that depend on several input elements are mostly gathered in a local and copied out
 * last, which lets a matrix be its own output. Rigid transforms have cheaper paths than general
 * ones, and these hold just for rotation plus translation.
 */
#include "engine/core/MathMatrix.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// Row 1, column 2 is index 2 * 4 + 1 = 9.
float& At(matrix_t m, int row, int column) { return m[column * 4 + row]; }

float At(const matrix_t m, int row, int column) { return m[column * 4 + row]; }

}  // namespace

const matrix_t matrixIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void MatrixIdentity(matrix_t m) { MatrixCopy(matrixIdentity, m); }

void MatrixCopy(const matrix_t in, matrix_t out) { std::copy(in, in + 16, out); }

// Compares as floats: 0 equals -0, and a matrix holding a NaN does not equal even itself.
bool MatrixCompare(const matrix_t a, const matrix_t b) { return std::equal(a, a + 16, b); }

void MatrixMultiply(const matrix_t a, const matrix_t b, matrix_t out) {
  // Each product element needs a whole row of a and column of b, so writing straight to out would
  // spoil an aliased input. MatrixMultiplyInPlace depends on this.
  matrix_t product;
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      At(product, row, column) =
          At(a, row, 0) * At(b, 0, column) + At(a, row, 1) * At(b, 1, column) +
          At(a, row, 2) * At(b, 2, column) + At(a, row, 3) * At(b, 3, column);
    }
  }
  MatrixCopy(product, out);
}

void MatrixMultiplyInPlace(matrix_t m, const matrix_t b) { MatrixMultiply(m, b, m); }

// Just column 3 changes, since the other columns of a translation matrix are those of the
// identity. Row 3 is included so that projection matrices work too.
void MatrixMultiplyTranslation(matrix_t m, vec_t x, vec_t y, vec_t z) {
  for (int row = 0; row < 4; ++row) {
    At(m, row, 3) += At(m, row, 0) * x + At(m, row, 1) * y + At(m, row, 2) * z;
  }
}

void MatrixMultiplyScale(matrix_t m, vec_t x, vec_t y, vec_t z) {
  for (int row = 0; row < 4; ++row) {
    At(m, row, 0) *= x;
    At(m, row, 1) *= y;
    At(m, row, 2) *= z;
  }
}

void MatrixMultiplyZRotation(matrix_t m, vec_t degrees) {
  double radians = degrees * kRadiansPerDegree;
  float s = static_cast<float>(std::sin(radians));
  float c = static_cast<float>(std::cos(radians));
  for (int row = 0; row < 4; ++row) {
    // Both old values are saved because each new column mixes the two. On the identity, 90 degrees
    // turns column 0 into (0, 1, 0), so x turns towards y.
    float x = At(m, row, 0);
    float y = At(m, row, 1);
    At(m, row, 0) = x * c + y * s;
    At(m, row, 1) = x * -s + y * c;
  }
}

void MatrixFromAngles(matrix_t m, vec_t pitch, vec_t yaw, vec_t roll) {
  const vec3_t angles = {pitch, yaw, roll};
  vec3_t forward, right, up;
  AngleVectors(angles, forward, right, up);
  const vec3_t origin = {0, 0, 0};
  vec3_t axes[3];
  VectorCopy(forward, axes[0]);
  // AngleVectors gives the right axis, while column 1 holds left.
  VectorNegate(right, axes[1]);
  VectorCopy(up, axes[2]);
  MatrixFromAxesAndOrigin(m, axes, origin);
}

void MatrixFromAxesAndOrigin(matrix_t m, const vec3_t axes[3], const vec3_t origin) {
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) At(m, row, column) = axes[column][row];
    At(m, 3, column) = 0;
  }
  for (int row = 0; row < 3; ++row) At(m, row, 3) = origin[row];
  At(m, 3, 3) = 1;
}

// Valid just for a rotation without scale: a scale of 2 would stay 2 under the transpose instead
// of becoming 0.5.
void MatrixRigidInverse(const matrix_t in, matrix_t out) {
  matrix_t inverse;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) At(inverse, row, column) = At(in, column, row);
    At(inverse, 3, row) = 0;
  }
  for (int row = 0; row < 3; ++row) {
    // Uses the rows already transposed above, so the rotation must be complete first. A pure
    // translation of (5, 0, 0) yields (-5, 0, 0).
    At(inverse, row, 3) = -(in[12] * At(inverse, row, 0) + in[13] * At(inverse, row, 1) +
                            in[14] * At(inverse, row, 2));
  }
  At(inverse, 3, 3) = 1;
  MatrixCopy(inverse, out);
}

void MatrixInverse(matrix_t m) {
  // Adjugate over determinant. The cofactor layout is the same for either storage order, since the
  // inverse of the transpose is the transpose of the inverse.
  matrix_t inv;
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
           m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
            m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
           m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Reuses the four cofactors that pair with m[0] to m[3]. For a scale of 2 on x, y and z, inv[0]
  // is 4 and the determinant 2 * 4 = 8, so m[0] becomes 4 / 8 = 0.5.
  float determinant = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  float inverseDeterminant = 1.0f / determinant;
  for (int i = 0; i < 16; ++i) m[i] = inv[i] * inverseDeterminant;
}

// Row 3 is ignored and nothing is divided by w, so projections need MatrixTransformVec4 and a
// divide by the caller.
void MatrixTransformPoint(const matrix_t m, const vec3_t in, vec3_t out) {
  VectorSet(out, m[0] * in[0] + m[4] * in[1] + m[8] * in[2] + m[12],
            m[1] * in[0] + m[5] * in[1] + m[9] * in[2] + m[13],
            m[2] * in[0] + m[6] * in[1] + m[10] * in[2] + m[14]);
}

void MatrixTransformDirection(const matrix_t m, const vec3_t in, vec3_t out) {
  VectorSet(out, m[0] * in[0] + m[4] * in[1] + m[8] * in[2],
            m[1] * in[0] + m[5] * in[1] + m[9] * in[2],
            m[2] * in[0] + m[6] * in[1] + m[10] * in[2]);
}

void MatrixTransformVec4(const matrix_t m, const vec4_t in, vec4_t out) {
  vec4_t result;
  for (int row = 0; row < 4; ++row) {
    result[row] = At(m, row, 0) * in[0] + At(m, row, 1) * in[1] + At(m, row, 2) * in[2] +
                  At(m, row, 3) * in[3];
  }
  std::copy(result, result + 4, out);
}

void MatrixTransformPlane(const matrix_t m, const vec4_t in, vec4_t out) {
  const vec3_t translation = {m[12], m[13], m[14]};
  float distance = in[3];
  MatrixTransformDirection(m, in, out);
  // A point p on the plane moves to Rp + t, and its distance along the turned normal grows by
  // normal . t. The plane z = 3 moved by (0, 0, 2) gets distance 5.
  out[3] = distance + DotProduct(translation, out);
}

// Needs mins <= maxs on each axis: a box fresh from ClearBounds would come out as a huge one
// instead of staying empty.
void MatrixTransformBounds(const matrix_t m, const vec3_t mins, const vec3_t maxs, vec3_t outMins,
                           vec3_t outMaxs) {
  // Each output coordinate is the translation plus, per input axis, the smaller (for the minimum)
  // or larger (for the maximum) of that axis's two contributions.
  vec3_t low, high;
  for (int row = 0; row < 3; ++row) {
    low[row] = high[row] = At(m, row, 3);
    for (int column = 0; column < 3; ++column) {
      float a = At(m, row, column) * mins[column];
      float b = At(m, row, column) * maxs[column];
      // With a factor of -1, mins -1 and maxs 3 contribute 1 and -3, so low takes -3 and high
      // takes 1.
      low[row] += std::min(a, b);
      high[row] += std::max(a, b);
    }
  }
  VectorCopy(low, outMins);
  VectorCopy(high, outMaxs);
}

// Forward need not have unit length but must not be parallel to up, because their cross product
// would then be zero and give no side axis.
void MatrixLookAt(matrix_t m, const vec3_t origin, const vec3_t forward, const vec3_t up) {
  vec3_t side, newUp, direction;
  CrossProduct(forward, up, side);
  VectorNormalize(side);
  CrossProduct(side, forward, newUp);
  VectorNormalize(newUp);
  VectorCopy(forward, direction);
  VectorNormalize(direction);
  const float* rows[3] = {side, newUp, direction};
  for (int row = 0; row < 3; ++row) {
    // Row 2 is negated so that forward maps to -z.
    float sign = row == 2 ? -1.0f : 1.0f;
    for (int column = 0; column < 3; ++column) At(m, row, column) = sign * rows[row][column];
    // Moves the eye to the view's origin. An eye at (0, 0, 5) looking along (0, 0, -1) gets -5
    // here in row 2, so the world origin lies at z = -5, in front of it.
    At(m, row, 3) = -sign * DotProduct(rows[row], origin);
    At(m, 3, row) = 0;
  }
  At(m, 3, 3) = 1;
}

void MatrixPerspectiveProjection(matrix_t m, vec_t fovX, vec_t fovY, vec_t zNear, vec_t zFar) {
  std::fill(m, m + 16, 0.0f);
  m[0] = static_cast<float>(1.0 / std::tan(fovX * 0.5 * kRadiansPerDegree));
  m[5] = static_cast<float>(1.0 / std::tan(fovY * 0.5 * kRadiansPerDegree));
  // With m[11] = -1, w becomes -z, the distance ahead of the eye. For near 1 and far 4, m[10] and
  // m[14] are both -4/3: z = -1 gives 0 / 1 = 0, and z = -4 gives 4 / 4 = 1. Near and far must
  // differ.
  m[10] = zFar / (zNear - zFar);
  m[11] = -1;
  m[14] = zNear * zFar / (zNear - zFar);
}

void MatrixOrthoProjection(matrix_t m, vec_t left, vec_t right, vec_t bottom, vec_t top,
                           vec_t zNear, vec_t zFar) {
  std::fill(m, m + 16, 0.0f);
  m[0] = 2 / (right - left);
  m[5] = 2 / (top - bottom);
  m[10] = -2 / (zFar - zNear);
  // Centres the range: left 0 and right 4 give scale 0.5 and offset -1, so x = 0 maps to -1 and x
  // = 4 to 1. Opposite sides must differ, or the divisions fail.
  m[12] = (right + left) / (left - right);
  m[13] = (top + bottom) / (bottom - top);
  m[14] = (zFar + zNear) / (zNear - zFar);
  m[15] = 1;
}

void MatrixOrthoProjectionZeroToOne(matrix_t m, vec_t left, vec_t right, vec_t bottom, vec_t top,
                                    vec_t zNear, vec_t zFar) {
  MatrixOrthoProjection(m, left, right, bottom, top, zNear, zFar);
  // Only the depth terms differ from the -1 to 1 version. For near 1 and far 3 both are -0.5, so z
  // = -1 gives 0 and z = -3 gives 1.
  m[10] = 1 / (zNear - zFar);
  m[14] = zNear / (zNear - zFar);
}
