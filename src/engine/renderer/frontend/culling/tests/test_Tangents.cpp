// Face normals, tangents and packed tangent frames of triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/renderer/frontend/culling/Tangents.h"

namespace {

// Compares each component within an absolute 1e-4, a tolerance suited to the unit and zero vectors
// expected here.
void ExpectVector(const vec3_t actual, float x, float y, float z) {
  EXPECT_NEAR(actual[0], x, 1e-4f);
  EXPECT_NEAR(actual[1], y, 1e-4f);
  EXPECT_NEAR(actual[2], z, 1e-4f);
}

// The normal points against the right-hand cross product: (4,0,0) x (0,3,0) is (0,0,12), yet
// (0,0,-1) is expected. Swapping p1 and p2 flips it, and the legs of 4 and 3 show that the length
// is divided out.
TEST(Tangents, FaceNormalIsUnitAndFollowsTheWinding) {
  const vec3_t p0 = {0, 0, 0}, p1 = {4, 0, 0}, p2 = {0, 3, 0};
  vec3_t normal;
  R_CalcFaceNormal(normal, p0, p1, p2);
  ExpectVector(normal, 0, 0, -1);
  R_CalcFaceNormal(normal, p0, p2, p1);
  ExpectVector(normal, 0, 0, 1);
}

// The points lie on one line, so the edges (1,1,1) and (2,2,2) have a zero cross product, and
// equal texture coordinates give no s or t direction. The results must be zero vectors, not NaN
// from a division by zero.
TEST(Tangents, DegenerateTrianglesGiveZeroVectors) {
  const vec3_t p0 = {1, 1, 1}, p1 = {2, 2, 2}, p2 = {3, 3, 3};
  const vec2_t t0 = {0, 0}, t1 = {0, 0}, t2 = {0, 0};
  vec3_t normal, tangent, binormal;
  R_CalcFaceNormal(normal, p0, p1, p2);
  ExpectVector(normal, 0, 0, 0);
  R_CalcTangents(tangent, binormal, p0, p1, p2, t0, t1, t2);
  ExpectVector(tangent, 0, 0, 0);
  ExpectVector(binormal, 0, 0, 0);
}

// The tangent points where s grows and the binormal where t grows. In the swapped case t goes from
// 0 to 1 along p1, which lies on +x, so the binormal is (1,0,0) and the tangent (0,1,0).
TEST(Tangents, TangentsFollowTheTextureAxesWhateverTheirOrientation) {
  const vec3_t p0 = {0, 0, 0}, p1 = {2, 0, 0}, p2 = {0, 2, 0};
  struct Case {
    vec2_t t1, t2;
    vec3_t tangent, binormal;
  } cases[] = {
      {{1, 0}, {0, 1}, {1, 0, 0}, {0, 1, 0}},
      // s mirrored.
      {{-1, 0}, {0, 1}, {-1, 0, 0}, {0, 1, 0}},
      // s and t swapped.
      {{0, 1}, {1, 0}, {0, 1, 0}, {1, 0, 0}},
  };
  const vec2_t t0 = {0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.t1[0] << "," << c.t1[1]);
    vec3_t tangent, binormal;
    R_CalcTangents(tangent, binormal, p0, p1, p2, t0, c.t1, c.t2);
    ExpectVector(tangent, c.tangent[0], c.tangent[1], c.tangent[2]);
    ExpectVector(binormal, c.binormal[0], c.binormal[1], c.binormal[2]);
  }
}

TEST(Tangents, QTangentsOfTheIdentityFrameAndItsMirror) {
  const vec3_t t = {1, 0, 0}, b = {0, 1, 0}, n = {0, 0, 1}, minusB = {0, -1, 0};
  int16_t q[4];
  R_TBNToQTangents(t, b, n, q);
  EXPECT_EQ(q[0], 0);
  EXPECT_EQ(q[1], 0);
  EXPECT_EQ(q[2], 0);
  // The identity rotation is the quaternion (0, 0, 0, 1), with 1 stored as 32767.
  EXPECT_EQ(q[3], 32767);
  R_TBNToQTangents(t, minusB, n, q);
  EXPECT_LT(q[3], 0);
}

// A map's NaN or huge normal packs to a defined quaternion instead of an out-of-range conversion.
TEST(Tangents, NonFiniteFramesPackToDefinedValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const vec3_t t = {1, 0, 0}, b = {0, 1, 0}, n = {nan, nan, nan};
  int16_t q[4];
  R_TBNToQTangents(t, b, n, q);
  // The sign of w tells a mirrored frame from a plain one, so w must not pack to 0 even here.
  EXPECT_NE(q[3], 0);
  const vec3_t huge = {1e30f, -1e30f, 1e30f};
  R_TBNToQTangents(huge, huge, huge, q);
  EXPECT_NE(q[3], 0);
}

// Decoding the packed quaternion gives back the frame (for unit, orthogonal frames).
TEST(Tangents, QTangentsRoundTripRotatedFrames) {
  // The angles near half a turn bring w close to zero, where its sign is hardest to keep: at 3.1,
  // w is cos(1.55), about 0.02 or 681 of 32767.
  const float angles[] = {0.3f, 1.2f, 2.5f, -2.9f, 3.1f};
  for (float angle : angles) {
    for (bool mirrored : {false, true}) {
      SCOPED_TRACE(testing::Message() << angle << (mirrored ? " mirrored" : ""));
      float c = std::cos(angle), s = std::sin(angle);
      // A rotation about (1, 1, 1) / sqrt(3) by angle, column by column.
      vec3_t axis = {1, 1, 1};
      VectorNormalize(axis);
      vec3_t columns[3];
      for (int j = 0; j < 3; ++j) {
        vec3_t e = {0, 0, 0};
        e[j] = 1;
        vec3_t cross;
        CrossProduct(axis, e, cross);
        for (int i = 0; i < 3; ++i)
          columns[j][i] = e[i] * c + cross[i] * s + axis[i] * DotProduct(axis, e) * (1 - c);
      }
      vec3_t binormal;
      // Only the binormal flips, so tangent and normal still come from the same rotation.
      VectorScale(columns[1], mirrored ? -1.0f : 1.0f, binormal);
      int16_t q[4];
      R_TBNToQTangents(columns[0], binormal, columns[2], q);
      EXPECT_EQ(q[3] < 0, mirrored);
      float x = q[0] / 32767.0f, y = q[1] / 32767.0f, z = q[2] / 32767.0f, w = q[3] / 32767.0f;
      // A quaternion and its negation describe one rotation, which leaves the sign free to carry
      // the mirroring.
      if (mirrored) x = -x, y = -y, z = -z, w = -w;
      // The normal is the rotation's third column.
      vec3_t normal = {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
      ExpectVector(normal, columns[2][0], columns[2][1], columns[2][2]);
    }
  }
}

// Missing or parallel axes must still give a quaternion of length 32767, within 40 units to allow
// for rounding to integers.
TEST(Tangents, QTangentsOfDegenerateInputStayUnit) {
  const vec3_t zero = {0, 0, 0}, n = {0, 0, 1}, t = {1, 0, 0};
  struct Case {
    const float *tangent, *binormal, *normal;
  } cases[] = {{zero, zero, n}, {t, zero, n}, {zero, t, n}, {n, n, n}};
  for (const Case& c : cases) {
    int16_t q[4];
    R_TBNToQTangents(c.tangent, c.binormal, c.normal, q);
    double length = 0;
    for (int16_t v : q) length += double(v) * v;
    EXPECT_NEAR(std::sqrt(length), 32767, 40);
  }
}

}  // namespace
