/*
 * Exercises the engine's math functions on small inputs whose results can be worked out by hand,
 * and compares within a tolerance or exactly where the result must be reproducible. The vector
 * tests fix the angle conventions: x is forward, y is left, z is up, and angles are in degrees.
 * The matrix, quaternion and transform tests build on these, often computing one result by two
 * routes and comparing them. Bounds and plane tests concentrate on touching, parallel and
 * degenerate input. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/core/Math.h"

namespace {

constexpr float kTolerance = 1e-5f;

// The array parameter is really a pointer, which lets callers pass a matrix column such as m + 4.
// A tolerance of 0 demands exact equality.
void ExpectVec3Near(const vec3_t actual, float x, float y, float z, float tolerance = kTolerance) {
  EXPECT_NEAR(actual[0], x, tolerance);
  EXPECT_NEAR(actual[1], y, tolerance);
  EXPECT_NEAR(actual[2], z, tolerance);
}

// Elements are stored column by column, so a reported element 13 is column 3, row 1.
void ExpectMatrixNear(const matrix_t actual, const matrix_t expected, float tolerance = 1e-5f) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

// Comparing bit patterns leaves no room for rounding differences, and it even tells 0 from -0.
std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

TEST(MathVector, ApproxInverseSqrtIsTheTwoStepEstimate) {
  // The collision model and renderer depend on these exact results, not on a true 1/sqrt.
  struct Case {
    float x;
    std::uint32_t bits;
  };
  // The first row lies 0x49 = 73 float steps below 1.0f, about 0.9999956. A true inverse square
  // root would give exactly 1 and fail.
  const Case cases[] = {{1.0f, 0x3f7fffb7},
                        {2.0f, 0x3f3504f1},
                        {25.0f, 0x3e4ccc9c},
                        {0.01f, 0x411fffd0},
                        {1e10f, 0x3727c58c}};
  for (const Case& c : cases) EXPECT_EQ(Bits(ApproxInverseSqrt(c.x)), c.bits) << c.x;
}

TEST(MathVector, VectorNormalizeUsesTheApproximation) {
  vec3_t v = {3, 4, 0};
  float length = VectorNormalize(v);
  // This is 38 float steps below 5, the same relative error as the estimate for 25 in the test
  // above.
  EXPECT_EQ(Bits(length), 0x409fffdau);  // about 5
  EXPECT_EQ(Bits(v[0]), 0x3f199975u);    // about 0.6
  // Four times the estimate for 25 (0x3e4ccc9c): the mantissa is the same and the exponent is two
  // higher.
  EXPECT_EQ(Bits(v[1]), 0x3f4ccc9cu);    // about 0.8
  EXPECT_EQ(v[2], 0.0f);

  vec3_t fast = {3, 4, 0};
  VectorNormalizeFast(fast);
  EXPECT_TRUE(VectorCompare(fast, v));

  // A zero vector has no direction. It must stay zero and report length 0 rather than turn into
  // NaN.
  vec3_t zero = {0, 0, 0};
  EXPECT_EQ(VectorNormalize(zero), 0.0f);
  ExpectVec3Near(zero, 0, 0, 0, 0);
}

TEST(MathVector, DistanceIsExact) {
  // The differences are 3, 4 and 0. The approximate length of about 4.99998 would fail the exact
  // comparison below.
  const vec3_t a = {1, 1, 1}, b = {4, 5, 1};
  EXPECT_EQ(Distance(a, b), 5.0f);
}

TEST(MathVector, VectorToAnglesRanges) {
  struct Case {
    vec3_t direction;
    float pitch, yaw;
  };
  // Pitch is negative when looking up and is kept in (-360, 0], so 45 degrees down reads -315, not
  // 45. Yaw is kept in [0, 360), and is 0 for the vertical directions, where it is undefined. The
  // length of the direction has no influence.
  const Case cases[] = {
      {{0, 0, 1}, -90, 0},    {{0, 0, -1}, -270, 0}, {{1, 0, -1}, -315, 0}, {{1, 0, 1}, -45, 0},
      {{0, 1, 0}, 0, 90},     {{0, -1, 0}, 0, 270},  {{-1, 0, 0}, 0, 180},  {{1, -1, 0}, 0, 315},
      {{0, 2, -2}, -315, 90}, {{3, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    vec3_t angles;
    VectorToAngles(c.direction, angles);
    // The tolerance is wider than the default because neighbouring floats near 315 are already
    // about 3e-5 apart.
    EXPECT_NEAR(angles[PITCH], c.pitch, 1e-4f)
        << c.direction[0] << c.direction[1] << c.direction[2];
    EXPECT_NEAR(angles[YAW], c.yaw, 1e-4f);
    EXPECT_EQ(angles[ROLL], 0.0f);
  }
}

TEST(MathVector, AngleVectorsAxes) {
  vec3_t forward, right, up;
  const vec3_t level = {0, 0, 0};
  AngleVectors(level, forward, right, up);
  ExpectVec3Near(forward, 1, 0, 0);
  // Right is -y because the y axis points left.
  ExpectVec3Near(right, 0, -1, 0);
  ExpectVec3Near(up, 0, 0, 1);

  const vec3_t turned = {0, 90, 0};
  AngleVectors(turned, forward, right, up);
  ExpectVec3Near(forward, 0, 1, 0);
  ExpectVec3Near(right, 1, 0, 0);

  // Positive pitch looks down.
  const vec3_t down = {90, 0, 0};
  // A null pointer skips an output that the caller does not need.
  AngleVectors(down, forward, nullptr, up);
  ExpectVec3Near(forward, 0, 0, -1);
  ExpectVec3Near(up, 1, 0, 0);

  // Positive roll tips the right side down.
  const vec3_t rolled = {0, 0, 90};
  AngleVectors(rolled, forward, right, up);
  ExpectVec3Near(right, 0, 0, -1);
  ExpectVec3Near(up, 0, -1, 0);
}

TEST(MathVector, AnglesSurviveARoundTrip) {
  // The third case pitches past vertical: {-100, 10, 0} comes back as pitch -80, yaw 190, roll
  // 180, which describes the same upside-down view.
  const vec3_t cases[] = {{-30, 45, 20}, {-330, 200, 300}, {-100, 10, 0}, {-45, 315, 181}};
  for (const vec3_t& angles : cases) {
    vec3_t forward, right, up;
    AngleVectors(angles, forward, right, up);
    vec3_t direction;
    VectorToAngles(forward, direction);
    vec3_t axis[3];
    VectorCopy(forward, axis[0]);
    // The second row of an axis is left, not right, hence the negation. Copying right unchanged
    // would give a mirrored frame that no set of angles can describe.
    VectorNegate(right, axis[1]);
    VectorCopy(up, axis[2]);
    vec3_t fromAxis;
    AxisToAngles(axis, fromAxis);
    // The same view comes back, though not always as the same angles.
    vec3_t forward2, right2, up2;
    AngleVectors(fromAxis, forward2, right2, up2);
    ExpectVec3Near(forward2, forward[0], forward[1], forward[2], 1e-4f);
    ExpectVec3Near(right2, right[0], right[1], right[2], 1e-4f);
    ExpectVec3Near(up2, up[0], up[1], up[2], 1e-4f);
    // Both conversions promise the same pitch and yaw ranges. Roll is checked separately because a
    // lone direction carries no roll.
    for (const float* result :
         {static_cast<const float*>(direction), static_cast<const float*>(fromAxis)}) {
      EXPECT_GT(result[PITCH], -360);
      EXPECT_LE(result[PITCH], 0);
      EXPECT_GE(result[YAW], 0);
      EXPECT_LT(result[YAW], 360);
    }
    EXPECT_GE(fromAxis[ROLL], 0);
    EXPECT_LT(fromAxis[ROLL], 360);
    EXPECT_NEAR(direction[YAW], fromAxis[YAW], 1e-3f);
  }

  // With forward vertical, yaw and roll turn about the same line and cannot be told apart. The
  // expected answer puts both at 0 and leaves everything to pitch.
  const vec3_t straightDown[3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
  vec3_t angles;
  AxisToAngles(straightDown, angles);
  ExpectVec3Near(angles, -270, 0, 0, 0);
}

TEST(MathVector, PerpendicularVector) {
  vec3_t dst;
  const vec3_t x = {1, 0, 0};
  PerpendicularVector(dst, x);
  ExpectVec3Near(dst, 0, 1, 0);  // ties keep the lower axis
  const vec3_t z = {0, 0, 1};
  PerpendicularVector(dst, z);
  ExpectVec3Near(dst, 1, 0, 0);
  // Many vectors are perpendicular to a slanted one, so the test checks the two defining
  // properties, a zero dot product and unit length, instead of fixed components.
  vec3_t slanted = {1, 2, 3};
  VectorNormalize(slanted);
  PerpendicularVector(dst, slanted);
  EXPECT_NEAR(DotProduct(dst, slanted), 0, kTolerance);
  EXPECT_NEAR(VectorLength(dst), 1, kTolerance);
}

TEST(MathVector, RotatePointAroundVectorIsCounterClockwise) {
  const vec3_t axis = {0, 0, 1};
  vec3_t point = {1, 0, 5};
  // The point is both input and output, so the function has to cope with aliasing. The height of 5
  // lies along the axis and must survive the turn.
  RotatePointAroundVector(point, axis, point, 90);
  ExpectVec3Near(point, 0, 1, 5);
}

TEST(MathVector, ClampChar) {
  // Values sit on both limits and just outside them. A plain narrowing cast would turn 128 into
  // -128 and 100000 into -96 instead of 127.
  const int cases[][2] = {{-129, -128}, {-128, -128}, {0, 0},
                          {127, 127},   {128, 127},   {100000, 127}};
  for (const auto& c : cases) EXPECT_EQ(ClampChar(c[0]), c[1]) << c[0];
}

TEST(MathMatrix, ProductsApplyTheRightOperandFirst) {
  matrix_t translate, rotate, product;
  MatrixIdentity(translate);
  MatrixMultiplyTranslation(translate, 10, 0, 0);
  MatrixIdentity(rotate);
  MatrixMultiplyZRotation(rotate, 90);
  MatrixMultiply(translate, rotate, product);
  const vec3_t point = {1, 0, 0};
  vec3_t out;
  MatrixTransformPoint(product, point, out);
  ExpectVec3Near(out, 10, 1, 0);  // rotated, then translated

  // The left operand receives rotate * translate. The point moves to (11, 0, 0) first and then
  // turns to (0, 11, 0).
  MatrixMultiplyInPlace(rotate, translate);
  MatrixTransformPoint(rotate, point, out);
  ExpectVec3Near(out, 0, 11, 0);  // translated, then rotated
}

TEST(MathMatrix, MultiplyHelpersMatchFullProducts) {
  matrix_t base;
  // The base has both a rotation and a translation, so a helper that multiplied on the wrong side
  // would give a different matrix.
  MatrixFromAngles(base, 10, 20, 30);
  MatrixMultiplyTranslation(base, 1, 2, 3);

  matrix_t scaled, scale;
  MatrixCopy(base, scaled);
  MatrixMultiplyScale(scaled, 2, 3, 4);
  MatrixIdentity(scale);
  // Elements 0, 5 and 10 form the diagonal of the upper 3x3 block.
  scale[0] = 2;
  scale[5] = 3;
  scale[10] = 4;
  matrix_t expected;
  MatrixMultiply(base, scale, expected);
  ExpectMatrixNear(scaled, expected);

  matrix_t translated, translation;
  MatrixCopy(base, translated);
  MatrixMultiplyTranslation(translated, 5, 6, 7);
  MatrixIdentity(translation);
  // Translation occupies elements 12 to 14, the fourth column.
  translation[12] = 5;
  translation[13] = 6;
  translation[14] = 7;
  MatrixMultiply(base, translation, expected);
  ExpectMatrixNear(translated, expected);
}

TEST(MathMatrix, FromAnglesColumnsAreForwardLeftUp) {
  const vec3_t angles = {-20, 135, 40};
  vec3_t forward, right, up;
  AngleVectors(angles, forward, right, up);
  matrix_t m;
  MatrixFromAngles(m, angles[0], angles[1], angles[2]);
  ExpectVec3Near(m, forward[0], forward[1], forward[2]);
  // The second column is left, so it is compared with the negated right vector.
  ExpectVec3Near(m + 4, -right[0], -right[1], -right[2]);
  ExpectVec3Near(m + 8, up[0], up[1], up[2]);
  ExpectVec3Near(m + 12, 0, 0, 0, 0);
  EXPECT_EQ(m[15], 1.0f);
}

TEST(MathMatrix, Inverses) {
  matrix_t rigid;
  MatrixFromAngles(rigid, 30, -60, 15);
  MatrixMultiplyTranslation(rigid, 4, -5, 6);

  matrix_t rigidInverse, general, product;
  MatrixRigidInverse(rigid, rigidInverse);
  // MatrixInverse overwrites its argument, so it works on a copy and the original stays available
  // for the product below.
  MatrixCopy(rigid, general);
  MatrixInverse(general);
  // The rigid shortcut holds only for rotation plus translation. On such a matrix it must agree
  // with the general inverse.
  ExpectMatrixNear(rigidInverse, general);
  MatrixMultiply(rigid, rigidInverse, product);
  ExpectMatrixNear(product, matrixIdentity);

  matrix_t projection, projectionInverse;
  // A projection is not rigid, so it tests the general inverse on its own. The angles match a 4:3
  // view, since tan(36.87) is about 0.75.
  MatrixPerspectiveProjection(projection, 90, 73.74f, 1, 1000);
  MatrixCopy(projection, projectionInverse);
  MatrixInverse(projectionInverse);
  MatrixMultiply(projectionInverse, projection, product);
  ExpectMatrixNear(product, matrixIdentity, 1e-4f);

  EXPECT_TRUE(MatrixCompare(matrixIdentity, matrixIdentity));
  // By now general holds the inverse of rigid, which is a clearly different matrix.
  EXPECT_FALSE(MatrixCompare(rigid, general));
}

TEST(MathMatrix, ProjectionsMapTheNearAndFarPlanes) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, so builders with different
    // parameter lists can share one loop.
    void (*build)(matrix_t);
    float nearDepth, farDepth;
  };
  const Case cases[] = {
      {"perspective", [](matrix_t m) { MatrixPerspectiveProjection(m, 90, 60, 4, 4096); }, 0, 1},
      {"ortho", [](matrix_t m) { MatrixOrthoProjection(m, -2, 6, -1, 3, 4, 4096); }, -1, 1},
      {"ortho 0..1", [](matrix_t m) { MatrixOrthoProjectionZeroToOne(m, -2, 6, -1, 3, 4, 4096); },
       0, 1},
  };
  for (const Case& c : cases) {
    matrix_t m;
    c.build(m);
    // The view looks down negative z, so the near plane at distance 4 is z = -4.
    for (auto [z, depth] : {std::pair{-4.0f, c.nearDepth}, std::pair{-4096.0f, c.farDepth}}) {
      const vec4_t point = {0, 0, z, 1};
      vec4_t clip;
      MatrixTransformVec4(m, point, clip);
      // Dividing by w matters for the perspective case, where w equals the distance. The
      // orthographic matrices leave w at 1.
      EXPECT_NEAR(clip[2] / clip[3], depth, 1e-5f) << c.name << " z " << z;
    }
  }

  matrix_t ortho;
  MatrixOrthoProjection(ortho, -2, 6, -1, 3, 4, 4096);
  // Right edge, bottom edge and near plane, which map to 1, -1 and -1.
  const vec3_t corner = {6, -1, -4};
  vec3_t clip;
  MatrixTransformPoint(ortho, corner, clip);
  ExpectVec3Near(clip, 1, -1, -1);

  matrix_t perspective;
  MatrixPerspectiveProjection(perspective, 90, 90, 1, 100);
  EXPECT_NEAR(perspective[0], 1, kTolerance);
  // With -1 here and 0 in element 15, w becomes -z, which produces the perspective divide.
  EXPECT_EQ(perspective[11], -1.0f);
  EXPECT_EQ(perspective[15], 0.0f);
}

TEST(MathMatrix, LookAtLooksDownNegativeZ) {
  const vec3_t eye = {10, 20, 30}, forward = {1, 0, 0}, up = {0, 0, 1};
  matrix_t view;
  MatrixLookAt(view, eye, forward, up);
  // The points lie 5 ahead, 2 above and 3 to the left of the eye. In view space those become z =
  // -5, y = 2 and x = -3.
  const vec3_t ahead = {15, 20, 30}, above = {10, 20, 32}, left = {10, 23, 30};
  vec3_t out;
  MatrixTransformPoint(view, ahead, out);
  ExpectVec3Near(out, 0, 0, -5, 1e-4f);
  MatrixTransformPoint(view, above, out);
  ExpectVec3Near(out, 0, 2, 0, 1e-4f);
  MatrixTransformPoint(view, left, out);
  ExpectVec3Near(out, -3, 0, 0, 1e-4f);
}

TEST(MathMatrix, TransformBoundsAndPlanes) {
  matrix_t m;
  MatrixIdentity(m);
  MatrixMultiplyTranslation(m, 100, 0, 0);
  MatrixMultiplyZRotation(m, 90);
  const vec3_t mins = {0, 0, 0}, maxs = {1, 2, 3};
  vec3_t outMins, outMaxs;
  // The turn maps x to -y and y to x, so x spans -2 to 0 before the shift and 98 to 100 after it.
  // Transforming just the two given corners would leave min and max swapped on x.
  MatrixTransformBounds(m, mins, maxs, outMins, outMaxs);
  ExpectVec3Near(outMins, 98, 0, 0);
  ExpectVec3Near(outMaxs, 100, 1, 3);

  // The plane x = 1 turned to y = 1, then moved 100 along x: still y = 1.
  vec4_t plane = {1, 0, 0, 1};
  // Input and output are the same plane, so this also covers in-place use.
  MatrixTransformPlane(m, plane, plane);
  ExpectVec3Near(plane, 0, 1, 0);
  EXPECT_NEAR(plane[3], 1, kTolerance);

  matrix_t lift;
  MatrixIdentity(lift);
  MatrixMultiplyTranslation(lift, 0, 0, 5);
  vec4_t floor = {0, 0, 1, 1};
  MatrixTransformPlane(lift, floor, floor);
  // A plane holds the points whose dot product with the normal equals the fourth value, so lifting
  // z = 1 by 5 gives 6.
  EXPECT_EQ(floor[3], 6.0f);

  const vec3_t axes[3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  const vec3_t origin = {7, 8, 9};
  matrix_t frame;
  MatrixFromAxesAndOrigin(frame, axes, origin);
  const vec3_t point = {1, 0, 0};
  vec3_t out;
  MatrixTransformPoint(frame, point, out);
  ExpectVec3Near(out, 7, 9, 9);
  // A direction ignores the origin, so the same input yields (0, 1, 0) without the (7, 8, 9)
  // offset.
  MatrixTransformDirection(frame, point, out);
  ExpectVec3Near(out, 0, 1, 0);
}

TEST(MathQuaternion, AgreesWithMatrices) {
  // Besides the identity and ordinary angles, the cases include half turns, where the scalar part
  // of the quaternion is close to 0.
  const vec3_t cases[] = {{0, 0, 0}, {30, 45, 60}, {-80, 190, 10}, {0, 180, 0}, {179, 0, 179}};
  for (const vec3_t& angles : cases) {
    quat_t q;
    QuatFromAngles(q, angles[0], angles[1], angles[2]);
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1, 1e-5f);
    matrix_t fromAngles, fromQuat;
    MatrixFromAngles(fromAngles, angles[0], angles[1], angles[2]);
    MatrixFromQuat(fromQuat, q);
    ExpectMatrixNear(fromQuat, fromAngles, 1e-4f);

    vec3_t axis[3];
    QuatToAxis(q, axis);
    for (int i = 0; i < 3; ++i) {
      // Row i of the axis equals column i of the matrix, which starts at element i * 4.
      ExpectVec3Near(axis[i], fromAngles[i * 4], fromAngles[i * 4 + 1], fromAngles[i * 4 + 2],
                     1e-4f);
    }

    const vec3_t v = {1, -2, 3};
    vec3_t byQuat, byMatrix;
    QuatRotateVector(q, v, byQuat);
    MatrixTransformDirection(fromAngles, v, byMatrix);
    ExpectVec3Near(byQuat, byMatrix[0], byMatrix[1], byMatrix[2], 1e-4f);
  }

  // Dividing by the zero length would give NaN, which never compares equal to 0.
  quat_t zero = {0, 0, 0, 0};
  QuatNormalize(zero);
  EXPECT_EQ(zero[3], 0.0f);
}

TEST(MathTransform, ConcatInverseAndAccumulate) {
  transform_t first, second;
  quat_t q1, q2;
  QuatFromAngles(q1, 10, 70, -20);
  QuatFromAngles(q2, -35, 5, 90);
  TransformFromQuat(first, q1);
  const vec3_t t1 = {1, 2, 3};
  TransformScale(first, 2);
  TransformTranslate(first, t1);
  TransformFromQuat(second, q2);
  TransformScale(second, 0.5f);
  const vec3_t t2 = {-4, 0, 8};
  TransformTranslate(second, t2);

  const vec3_t p = {3, -1, 2};
  vec3_t once, twice, combined;
  TransformPoint(first, p, once);
  TransformPoint(second, once, twice);
  transform_t both;
  // The transform applied first is the first argument, the reverse of MatrixMultiply, where the
  // right operand acts first.
  TransformConcat(first, second, both);
  TransformPoint(both, p, combined);
  ExpectVec3Near(combined, twice[0], twice[1], twice[2], 1e-4f);

  transform_t inverse;
  TransformInverse(both, inverse);
  vec3_t back;
  TransformPoint(inverse, combined, back);
  ExpectVec3Near(back, p[0], p[1], p[2], 1e-4f);

  // TransformRotate acts after the transform.
  transform_t rotated = first;
  TransformRotate(rotated, q2);
  vec3_t expected;
  // The rotation is applied to the finished point, so TransformRotate must turn the existing
  // translation too, not just the rotation part.
  QuatRotateVector(q2, once, expected);
  vec3_t actual;
  TransformPoint(rotated, p, actual);
  ExpectVec3Near(actual, expected[0], expected[1], expected[2], 1e-4f);

  // -q is the same rotation: it is subtracted so that it blends like q.
  transform_t accumulator{};
  TransformAccumulateWeighted(first, 0.5f, accumulator);
  transform_t flipped = first;
  // Only the rotation changes sign. Half of q minus half of -q gives q back, whereas plain
  // addition would cancel to zero.
  for (float& component : flipped.rot) component = -component;
  TransformAccumulateWeighted(flipped, 0.5f, accumulator);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(accumulator.rot[i], first.rot[i], 1e-6f);
  ExpectVec3Near(accumulator.trans, first.trans[0], first.trans[1], first.trans[2], 1e-6f);
  EXPECT_NEAR(accumulator.scale, first.scale, 1e-6f);
}

TEST(MathBounds, GrowAndIntersect) {
  vec3_t mins, maxs;
  // The cleared box is inside out, so the first point added replaces both corners.
  ClearBounds(mins, maxs);
  ExpectVec3Near(mins, 99999, 99999, 99999, 0);
  ExpectVec3Near(maxs, -99999, -99999, -99999, 0);
  const vec3_t a = {1, -2, 3}, b = {-4, 5, 0};
  AddPointToBounds(a, mins, maxs);
  AddPointToBounds(b, mins, maxs);
  ExpectVec3Near(mins, -4, -2, 0, 0);
  ExpectVec3Near(maxs, 1, 5, 3, 0);
  // This is the largest distance of a coordinate from the origin, max(4, 2, 0, 1, 5, 3) = 5. The
  // longest side of the box would be 7.
  EXPECT_EQ(BoundsMaxExtent(mins, maxs), 5.0f);
  // The farthest reach from the origin on the three axes is 4, 5 and 3.
  EXPECT_FLOAT_EQ(RadiusFromBounds(mins, maxs), std::sqrt(16.0f + 25.0f + 9.0f));

  const vec3_t mins2 = {-10, 0, 0}, maxs2 = {-8, 1, 1};
  // The first box grows in place to enclose the second.
  BoundsAdd(mins, maxs, mins2, maxs2);
  ExpectVec3Near(mins, -10, -2, 0, 0);

  const vec3_t zero = {0, 0, 0}, one = {1, 1, 1}, two = {2, 2, 2}, justOver = {1.001f, 0, 0};
  EXPECT_TRUE(BoundsIntersect(zero, one, one, two)) << "touching counts";
  // The boxes are apart on x alone, and one separated axis is enough. The next two checks put the
  // gap on either side of the argument order.
  vec3_t apartMins = {1.001f, 1, 1};
  EXPECT_FALSE(BoundsIntersect(zero, one, apartMins, two));
  EXPECT_FALSE(BoundsIntersect(justOver, two, zero, one));
}

TEST(MathPlane, BoxOnPlaneSide) {
  struct Case {
    vec3_t mins, maxs;
    float dist;
    std::uint8_t type;
    int side;
  };
  // A box that merely touches the plane counts as being on one side, not both. A flat box in the
  // plane gives 0 on the general path but front on the axial path, so callers must accept either.
  const Case cases[] = {
      {{0, 0, 0}, {1, 1, 1}, 1, PLANE_X, kSideBack},
      {{0, 0, 0}, {1, 1, 1}, 0, PLANE_X, kSideFront},
      {{0, 0, 0}, {1, 1, 1}, 0.5f, PLANE_X, kSideFront | kSideBack},
      {{0, 0, 0}, {1, 1, 1}, 1, PLANE_NON_AXIAL, kSideBack},
      {{0, 0, 0}, {1, 1, 1}, 0, PLANE_NON_AXIAL, kSideFront},
      {{0, 0, 0}, {1, 1, 1}, 0.5f, PLANE_NON_AXIAL, kSideFront | kSideBack},
      {{0, 0, 0}, {0, 1, 1}, 0, PLANE_NON_AXIAL, 0},  // lying in the plane
      {{0, 0, 0}, {0, 1, 1}, 0, PLANE_X, kSideFront},
  };
  for (const Case& c : cases) {
    // Sign bits of 0 are correct here because the normal has no negative component.
    plane_t plane{{1, 0, 0}, c.dist, c.type, 0};
    EXPECT_EQ(BoxOnPlaneSide(c.mins, c.maxs, plane), c.side)
        << "dist " << c.dist << " type " << int{c.type};
  }

  // Sign bits pick the corners of a slanted plane.
  plane_t slanted{{-0.6f, 0, 0.8f}, 0, PLANE_NON_AXIAL, 0};
  SetPlaneSignbits(slanted);
  // Bit 0 stands for a negative x. The zero y component sets no bit.
  EXPECT_EQ(slanted.signbits, 1);
  // The corner nearest the back is (0, 1), giving -0.6 * 0 + 0.8 * 1 = 0.8, so the box is in
  // front. For the second box the extremes are -1.4 and 1.4.
  const vec3_t above[2] = {{-1, -1, 1}, {0, 1, 2}};
  const vec3_t across[2] = {{-1, -1, -1}, {1, 1, 1}};
  EXPECT_EQ(BoxOnPlaneSide(above[0], above[1], slanted), kSideFront);
  EXPECT_EQ(BoxOnPlaneSide(across[0], across[1], slanted), kSideFront | kSideBack);

  plane_t allNegative{{-1, -1, -1}, 0, PLANE_NON_AXIAL, 0};
  SetPlaneSignbits(allNegative);
  EXPECT_EQ(allNegative.signbits, 7);
}

TEST(MathPlane, PlaneFromPointsAndNormalize) {
  const vec3_t a = {0, 0, 5}, b = {1, 0, 5}, c = {0, 1, 5}, collinear = {2, 0, 5};
  vec4_t plane;
  ASSERT_TRUE(PlaneFromPoints(plane, a, b, c));
  ExpectVec3Near(plane, 0, 0, -1);  // (c - a) x (b - a)
  EXPECT_NEAR(plane[3], -5, 1e-4f);
  EXPECT_FALSE(PlaneFromPoints(plane, a, b, collinear));
  // Failure still writes the output: the normal is zeroed, so the earlier plane is lost.
  ExpectVec3Near(plane, 0, 0, 0, 0);

  vec4_t scaled = {0, 0, 2, 4};
  // The return value is the old length of the normal, and the distance is divided along with it: 4
  // / 2 = 2.
  EXPECT_NEAR(PlaneNormalize(scaled), 2, kTolerance);
  ExpectVec3Near(scaled, 0, 0, 1);
  EXPECT_NEAR(scaled[3], 2, kTolerance);
  vec4_t degenerate = {0, 0, 0, 3};
  EXPECT_EQ(PlaneNormalize(degenerate), 0.0f);
}

TEST(MathPlane, Intersections) {
  // Normals need not have unit length: 2y = 4 gives y = 2. With the slanted plane, x = 1 and x + y
  // = 5 give y = 4.
  const vec4_t x = {1, 0, 0, 1}, y = {0, 2, 0, 4}, z = {0, 0, 1, 3}, slanted = {1, 1, 0, 5};
  vec3_t point;
  ASSERT_TRUE(PlanesGetIntersectionPoint(x, y, z, point));
  ExpectVec3Near(point, 1, 2, 3);
  ASSERT_TRUE(PlanesGetIntersectionPoint(x, slanted, z, point));
  ExpectVec3Near(point, 1, 4, 3);
  const vec4_t parallel = {2, 0, 0, 7};
  // A stale value makes it visible that failure clears the point.
  point[0] = 9;
  EXPECT_FALSE(PlanesGetIntersectionPoint(x, parallel, z, point));
  ExpectVec3Near(point, 0, 0, 0, 0);

  // The ray direction need not be normalized. From height 10 it takes 3.5 steps of -2 to reach 3.
  const vec3_t start = {0, 0, 10}, down = {0, 0, -2}, sideways = {1, 0, 0};
  const vec4_t floor = {0, 0, 1, 3};
  vec3_t hit;
  ASSERT_TRUE(PlaneIntersectRay(start, down, floor, hit));
  ExpectVec3Near(hit, 0, 0, 3);
  EXPECT_FALSE(PlaneIntersectRay(start, sideways, floor, hit));
}

}  // namespace
