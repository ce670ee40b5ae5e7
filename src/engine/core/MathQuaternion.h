// Rotation quaternions (x, y, z, w) on plain float arrays. Outputs may alias inputs.
#pragma once

#include "engine/core/MathMatrix.h"
#include "engine/core/MathVector.h"

using quat_t = vec_t[4];

// Normalises with the approximate inverse square root; a zero quaternion is left alone.
void QuatNormalize(quat_t q);
// out = a * b: rotating by out rotates by b, then by a.
void QuatMultiply(const quat_t a, const quat_t b, quat_t out);
// The inverse rotation of a unit quaternion.
void QuatConjugate(const quat_t in, quat_t out);
// v + w t + q x t with t = 2 (q x v), q standing for the vector part.
void QuatRotateVector(const quat_t q, const vec3_t v, vec3_t out);

// The rotation matrix of a unit quaternion.
void MatrixFromQuat(matrix_t m, const quat_t q);
// Its three axes (forward, left, up: the matrix's columns 0, 1, 2).
void QuatToAxis(const quat_t q, vec3_t axis[3]);
// The normalised quaternion of MatrixFromAngles(pitch, yaw, roll).
void QuatFromAngles(quat_t q, vec_t pitch, vec_t yaw, vec_t roll);
