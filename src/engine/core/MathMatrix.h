// 4x4 matrices on plain float arrays.
//
// Column-major: element (row r, column c) is at index c * 4 + r and the translation at 12, 13, 14.
// Products act on column vectors: out = a * b applies b first. Outputs may alias inputs.
#pragma once

#include "engine/core/MathVector.h"

using matrix_t = vec_t[16];

extern const matrix_t matrixIdentity;

void MatrixIdentity(matrix_t m);
void MatrixCopy(const matrix_t in, matrix_t out);
// Exact element-wise equality.
bool MatrixCompare(const matrix_t a, const matrix_t b);

// out = a * b
void MatrixMultiply(const matrix_t a, const matrix_t b, matrix_t out);
// m = m * b
void MatrixMultiplyInPlace(matrix_t m, const matrix_t b);
// m = m * translation(x, y, z)
void MatrixMultiplyTranslation(matrix_t m, vec_t x, vec_t y, vec_t z);
// Scales columns 0, 1, 2 by x, y, z: m = m * scale(x, y, z).
void MatrixMultiplyScale(matrix_t m, vec_t x, vec_t y, vec_t z);
// m = m * rotation about z by degrees
void MatrixMultiplyZRotation(matrix_t m, vec_t degrees);

// Rotation whose columns 0, 1, 2 are the forward, left and up axes of AngleVectors.
void MatrixFromAngles(matrix_t m, vec_t pitch, vec_t yaw, vec_t roll);
// Columns 0, 1, 2 are the axes and column 3 the origin.
void MatrixFromAxesAndOrigin(matrix_t m, const vec3_t axes[3], const vec3_t origin);

// Inverse of a rotation plus translation: the rotation transposed, the translation -R^T t.
void MatrixRigidInverse(const matrix_t in, matrix_t out);
// General inverse in place. A singular matrix gives values that are not finite.
void MatrixInverse(matrix_t m);

// The point with w 1.
void MatrixTransformPoint(const matrix_t m, const vec3_t in, vec3_t out);
// The upper 3x3 part only.
void MatrixTransformDirection(const matrix_t m, const vec3_t in, vec3_t out);
void MatrixTransformVec4(const matrix_t m, const vec4_t in, vec4_t out);
// A plane (normal, distance) through a rigid matrix.
void MatrixTransformPlane(const matrix_t m, const vec4_t in, vec4_t out);
// The axis-aligned box that encloses the transformed box.
void MatrixTransformBounds(const matrix_t m, const vec3_t mins, const vec3_t maxs, vec3_t outMins,
                           vec3_t outMaxs);

// View matrix of an eye at origin looking along forward, with up rebuilt square to it. The view
// looks down its -z axis, as the projections below expect.
void MatrixLookAt(matrix_t m, const vec3_t origin, const vec3_t forward, const vec3_t up);
// Fields of view in degrees; depth 0 at the near plane and 1 at the far plane.
void MatrixPerspectiveProjection(matrix_t m, vec_t fovX, vec_t fovY, vec_t zNear, vec_t zFar);
// Depth -1 at the near plane and 1 at the far plane.
void MatrixOrthoProjection(matrix_t m, vec_t left, vec_t right, vec_t bottom, vec_t top,
                           vec_t zNear, vec_t zFar);
// Depth 0 at the near plane and 1 at the far plane.
void MatrixOrthoProjectionZeroToOne(matrix_t m, vec_t left, vec_t right, vec_t bottom, vec_t top,
                                    vec_t zNear, vec_t zFar);
