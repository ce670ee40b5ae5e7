// A light's volume on its own: the projective light's texture matrix, planes and bounds, the
// shadow cube's faces, the shadow level, segment clipping and the bad-type drops.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/core/CvarRegistry.h"
#include "engine/core/MathBounds.h"
#include "engine/core/MathMatrix.h"
#include "engine/core/tests/DropMessage.h"
#include "engine/renderer/frontend/lights/LightScissor.h"
#include "engine/renderer/frontend/lights/LightVolume.h"
#include "engine/renderer/frontend/lights/tests/ProjectiveTestLight.h"
#include "engine/renderer/frontend/scene/tests/SceneFixture.h"
#include "engine/renderer/gl/GLConfig.h"

namespace {

class LightVolume : public TestSupport::SceneTest {
 protected:
  void TearDown() override {
    Cvar_Reset("r_shadowLodBias");
    Cvar_Reset("r_noShadowPyramids");
    glConfigExt.shadowMapping = false;
    SceneTest::TearDown();
  }

  static trRefLight_t Omni(float radius) {
    trRefLight_t light{};
    light.type = RL_OMNI;
    light.rotation[3] = 1;
    light.radius = radius;
    R_SetupLightLocalBounds(light);
    return light;
  }

  static trRefLight_t Projective(bool withStart) {
    return LightTest::ProjectiveTestLight(withStart);
  }

  // A light-space point of the frustum: a, b in -1..1 across it, depth c from near to far.
  static void FrustumPoint(const trRefLight_t& light, float a, float b, float c, vec3_t out) {
    VectorCopy(light.projTarget, out);
    VectorMA(out, a, light.projRight, out);
    VectorMA(out, b, light.projUp, out);
    VectorScale(out, c, out);
  }
};

TEST_F(LightVolume, ProjectiveLightMapsItsFrustumIntoTextureSpaceWithinItsPlanesAndBounds) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> across(-1, 1), depth(0, 1);
  for (bool withStart : {false, true}) {
    SCOPED_TRACE(withStart ? "start and end" : "from the apex");
    const trRefLight_t light = Projective(withStart);
    const float nearC = withStart ? 0.25f : 0;  // start 50 along a target of length 200
    EXPECT_FLOAT_EQ(light.falloffLength, withStart ? 150 : 0);
    EXPECT_EQ(R_ProjectiveLightHasNearFace(light), withStart);
    for (int n = 0; n < 200; ++n) {
      const float a = across(random), b = across(random);
      const float c = nearC + (1 - nearC) * depth(random);
      vec3_t local, world;
      FrustumPoint(light, a, b, c, local);
      MatrixTransformPoint(light.transformMatrix, local, world);
      const vec4_t point = {local[0], local[1], local[2], 1};
      vec4_t texture;
      MatrixTransformVec4(light.projectionMatrix, point, texture);
      ASSERT_GT(texture[3], 0);
      EXPECT_NEAR(texture[0] / texture[3], (a + 1) / 2, 1e-4f);
      EXPECT_NEAR(texture[1] / texture[3], (b + 1) / 2, 1e-4f);
      EXPECT_NEAR(texture[2], (c - nearC) / (1 - nearC), 1e-4f);
      for (int i = 0; i < kFrustumPlanes; ++i) {
        const vec4_t& plane = light.localFrustum[i];
        EXPECT_GE(DotProduct(local, plane) - plane[3], -1e-3f) << "light-space plane " << i;
        EXPECT_GE(DotProduct(world, light.frustum[i].normal) - light.frustum[i].dist, -1e-3f)
            << "world plane " << i;
      }
      for (int k = 0; k < 3; ++k) {
        EXPECT_GE(world[k], light.worldBounds[0][k] - 1e-3f);
        EXPECT_LE(world[k], light.worldBounds[1][k] + 1e-3f);
      }
    }
    // Past the far face and beside the frustum the planes reject.
    vec3_t beyond, beside, world;
    FrustumPoint(light, 0, 0, 1.1f, beyond);
    FrustumPoint(light, 1.2f, 0, 0.5f, beside);
    for (const float* local : {beyond, beside}) {
      MatrixTransformPoint(light.transformMatrix, local, world);
      bool outside = false;
      for (const plane_t& plane : light.frustum) {
        outside |= DotProduct(world, plane.normal) - plane.dist < 0;
      }
      EXPECT_TRUE(outside);
    }
    // The corners bound it: each lies within the bounds and one touches every side.
    vec3_t nearCorners[4], farCorners[4];
    R_ProjectiveLightCorners(light, nearCorners, farCorners);
    vec3_t mins, maxs;
    ClearBounds(mins, maxs);
    for (int i = 0; i < 4; ++i) {
      AddPointToBounds(nearCorners[i], mins, maxs);
      AddPointToBounds(farCorners[i], mins, maxs);
    }
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(mins[k], light.worldBounds[0][k], 1e-2f);
      EXPECT_NEAR(maxs[k], light.worldBounds[1][k], 1e-2f);
    }
    if (!withStart) {
      for (const vec3_t& apex : nearCorners) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(apex[k], light.origin[k], 1e-3f);
      }
    }
  }
}

TEST_F(LightVolume, ABoxInsideOneFacesPyramidSetsThatBitAlone) {
  glConfigExt.shadowMapping = true;
  trRefLight_t light{};
  light.type = RL_OMNI;
  VectorSet(light.origin, 10, 20, 30);
  light.rotation[3] = 1;
  light.radius = 400;
  R_SetupLightView(light);
  R_SetupLightLocalBounds(light);
  // Faces +x, -x, +y, -y, +z, -z.
  const vec3_t directions[6] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
  for (int side = 0; side < 6; ++side) {
    vec3_t centre;
    VectorMA(light.worldPosition, 200, directions[side], centre);
    const vec3_t box[2] = {{centre[0] - 10, centre[1] - 10, centre[2] - 10},
                           {centre[0] + 10, centre[1] + 10, centre[2] + 10}};
    EXPECT_EQ(R_LightCubeSideBits(light, box), 1 << side) << "side " << side;
  }
  // A box around the light meets every face.
  const vec3_t around[2] = {{0, 10, 20}, {20, 30, 40}};
  EXPECT_EQ(R_LightCubeSideBits(light, around), 63);
  // Without the cube, or for other lights, all faces.
  const vec3_t box[2] = {{200, 10, 20}, {220, 30, 40}};
  Cvar_Set("r_noShadowPyramids", "1");
  EXPECT_EQ(R_LightCubeSideBits(light, box), 63);
  Cvar_Set("r_noShadowPyramids", "0");
  light.type = RL_PROJ;
  EXPECT_EQ(R_LightCubeSideBits(light, box), 63);
  glConfigExt.shadowMapping = false;
  light.type = RL_OMNI;
  EXPECT_EQ(R_LightCubeSideBits(light, box), 63);
}

TEST_F(LightVolume, ShadowLevelsByBiasAndShadowlessLights) {
  trRefLight_t light = Omni(100);
  // Behind the (unset) view: projected size 0, level 0, raised to 1 for an omni light.
  R_SetupLightShadowLod(light);
  EXPECT_EQ(light.shadowLod, 1);
  light.type = RL_PROJ;
  R_SetupLightShadowLod(light);
  EXPECT_EQ(light.shadowLod, 0);
  Cvar_Set("r_shadowLodBias", "3");
  R_SetupLightShadowLod(light);
  EXPECT_EQ(light.shadowLod, 3);
  Cvar_Set("r_shadowLodBias", "10");
  for (refLightType_t type : {RL_OMNI, RL_PROJ}) {
    light.type = type;
    R_SetupLightShadowLod(light);
    EXPECT_EQ(light.shadowLod, -1);
    EXPECT_EQ(uint8_t(light.shadowLod), 255);
  }
  // A huge bias does not wrap round to a valid level.
  Cvar_Set("r_shadowLodBias", "2147483647");
  R_SetupLightShadowLod(light);
  EXPECT_EQ(light.shadowLod, -1);
  Cvar_Set("r_shadowLodBias", "0");
  light.castsNoShadows = true;
  R_SetupLightShadowLod(light);
  EXPECT_EQ(light.shadowLod, -1);
}

TEST_F(LightVolume, AnOmniLightWithinOneUnitOfItsBoundsCastsNoShadowMap) {
  // The cube faces project from 1 unit to the bounding radius: at 1 or less they divide by zero
  // or turn the depth range round. Just past it the light has its cube.
  glConfigExt.shadowMapping = true;
  const vec3_t box[2] = {{0.2f, -0.1f, -0.1f}, {0.3f, 0.1f, 0.1f}};
  const struct {
    float radius;
    int lod;
  } cases[] = {{0.1f, -1}, {0.5f, -1}, {0.577f, -1}, {0.6f, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radius);
    trRefLight_t light = Omni(c.radius);
    EXPECT_EQ(light.sphereRadius <= 1, c.lod < 0);
    R_SetupLightShadowLod(light);
    EXPECT_EQ(light.shadowLod, c.lod);
    if (c.lod < 0) {
      EXPECT_EQ(R_LightCubeSideBits(light, box), 63);
    }
  }
}

TEST_F(LightVolume, SegmentsClipToTheFrontOfAPlane) {
  plane_t plane{};
  VectorSet(plane.normal, 1, 0, 0);
  plane.dist = 10;
  const struct {
    vec3_t a, b;
    int bits;
    float clippedA, clippedB;
  } cases[] = {
      {{20, 0, 0}, {30, 0, 0}, 3, 20, 30},  {{0, 0, 0}, {5, 0, 0}, 0, 0, 5},
      {{0, 0, 0}, {20, 0, 0}, 2, 10, 20},   {{20, 0, 0}, {0, 0, 0}, 1, 20, 10},
      {{10, 0, 0}, {-10, 0, 0}, 1, 10, 10},
  };
  for (const auto& c : cases) {
    vec3_t a, b;
    EXPECT_EQ(R_ClipSegmentToPlane(plane, c.a, c.b, a, b), c.bits);
    if (c.bits == 0) continue;
    EXPECT_FLOAT_EQ(a[0], c.clippedA);
    EXPECT_FLOAT_EQ(b[0], c.clippedB);
  }
}

TEST_F(LightVolume, BadLightTypesDrop) {
  trRefLight_t light{};
  light.rotation[3] = 1;
  light.radius = 10;
  light.type = refLightType_t(3);
  EXPECT_EQ(TestSupport::DropMessage([&] { R_SetupLightView(light); }),
            "R_SetupLightView: Bad rlType");
  light.type = refLightType_t(-1);
  EXPECT_EQ(TestSupport::DropMessage([&] { R_SetupLightProjection(light); }),
            "R_SetupLightProjection: Bad rlType");
}

}  // namespace
