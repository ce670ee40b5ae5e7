// The view geometry on a view of the test's own, without GL: projection, frustums, culling, fog
// lookup and the projection to window pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

class ViewGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    R_RegisterLegacyCvars();
    rendererGlobals = {};
    // Looking along +x from (10, 0, 0), a 90 x 60 degree view of a 640 x 480 viewport.
    viewParameters_t& view = rendererGlobals.viewParms;
    VectorSet(view.camera.origin, 10, 0, 0);
    VectorSet(view.camera.axis[0], 1, 0, 0);
    VectorSet(view.camera.axis[1], 0, 1, 0);
    VectorSet(view.camera.axis[2], 0, 0, 1);
    view.fovX = 90;
    view.fovY = 60;
    view.viewportWidth = 640;
    view.viewportHeight = 480;
    rendererGlobals.refdef.flags = RDF_NOWORLDMODEL;
    R_SetupViewFrustum();
    R_SetupViewProjection(true);
    MatrixIdentity(rendererGlobals.orientation.transformMatrix);
  }
  void TearDown() override {
    Cvar_Set("r_nocull", "0");
    Cvar_Set("r_zfar", "0");
    rendererGlobals = {};
  }
};

TEST_F(ViewGeometry, BoxesInsideCrossingAndOutside) {
  struct Case {
    vec3_t mins, maxs;
    cullResult_t expected;
  } cases[] = {
      {{100, -1, -1}, {102, 1, 1}, CULL_IN},
      {{100, 90, -1}, {102, 110, 1}, CULL_CLIP},   // across the left plane
      {{100, 200, -1}, {102, 210, 1}, CULL_OUT},   // left of the view
      {{0, -1, -1}, {2, 1, 1}, CULL_OUT},          // behind the viewer
      {{11, -1, -1}, {14, 1, 1}, CULL_CLIP},       // across the near plane at 3
      {{1000, -1, 400}, {1001, 1, 500}, CULL_IN},  // the vertical field is 60 degrees
      {{1000, -1, 600}, {1001, 1, 700}, CULL_OUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mins[0] << " " << c.mins[1] << " " << c.mins[2]);
    const vec3_t bounds[2] = {{c.mins[0], c.mins[1], c.mins[2]}, {c.maxs[0], c.maxs[1], c.maxs[2]}};
    EXPECT_EQ(R_CullBoxPlanes(bounds), c.expected);
    EXPECT_EQ(R_CullWorldBox(bounds), c.expected);
    EXPECT_EQ(R_CullLocalBounds(bounds), c.expected);
  }
}

TEST_F(ViewGeometry, NoCullClipsEveryBoxAndSphere) {
  Cvar_Set("r_nocull", "1");
  const vec3_t inside[2] = {{100, -1, -1}, {102, 1, 1}}, behind[2] = {{0, -1, -1}, {2, 1, 1}};
  EXPECT_EQ(R_CullWorldBox(inside), CULL_CLIP);
  EXPECT_EQ(R_CullWorldBox(behind), CULL_CLIP);
  const vec3_t centre = {-500, 0, 0};
  EXPECT_EQ(R_CullLocalSphere(centre, 1), CULL_CLIP);
  // The plane test itself does not look at the setting.
  EXPECT_EQ(R_CullBoxPlanes(behind), CULL_OUT);
}

TEST_F(ViewGeometry, SpheresTouchingAPlaneFromOutsideAreClipped) {
  // The near plane lies at x = 13.
  struct Case {
    float x, radius;
    cullResult_t expected;
  } cases[] = {
      {20, 2, CULL_IN},      {15, 2, CULL_CLIP},
      {13, 2, CULL_CLIP},    {11, 2, CULL_CLIP},  // touching from outside: distance == -radius
      {10.99f, 2, CULL_OUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    const vec3_t centre = {c.x, 0, 0};
    EXPECT_EQ(R_CullLocalSphere(centre, c.radius), c.expected);
  }
}

TEST_F(ViewGeometry, LocalBoundsAndSpheresFollowTheCurrentTransform) {
  // The entity stands 100 units ahead; its local origin box is then inside.
  MatrixMultiplyTranslation(rendererGlobals.orientation.transformMatrix, 100, 0, 0);
  const vec3_t bounds[2] = {{-1, -1, -1}, {1, 1, 1}};
  const vec3_t centre = {0, 0, 0};
  EXPECT_EQ(R_CullLocalBounds(bounds), CULL_IN);
  EXPECT_EQ(R_CullLocalSphere(centre, 1), CULL_IN);
  EXPECT_EQ(R_CullBoxPlanes(bounds), CULL_OUT);  // the same box in world space is behind
}

TEST_F(ViewGeometry, FarDistanceAndProjection) {
  viewParameters_t& view = rendererGlobals.viewParms;
  // No world: 2048, kept for the finite pass.
  R_SetupViewProjection(false);
  EXPECT_EQ(view.farDistance, 2048);
  EXPECT_EQ(view.nearDistance, 3);
  EXPECT_NEAR(view.projectionMatrix[10], 2048 / (3.0f - 2048), 1e-5f);
  // The infinite pass without r_zfar: far 0 and the infinite matrix.
  R_SetupViewProjection(true);
  EXPECT_EQ(view.farDistance, 0);
  EXPECT_EQ(view.projectionMatrix[10], -1);
  EXPECT_EQ(view.projectionMatrix[11], -1);
  EXPECT_EQ(view.projectionMatrix[14], -6);
  EXPECT_NEAR(view.projectionMatrix[0], 1, 1e-6f);
  EXPECT_NEAR(view.projectionMatrix[5], 1 / std::tan(0.5235988f), 1e-5f);
  EXPECT_TRUE(MatrixCompare(view.projectionMatrix, view.savedProjectionMatrix));
  // r_zfar raises the far plane of both passes.
  Cvar_Set("r_zfar", "5000");
  R_SetupViewProjection(true);
  EXPECT_EQ(view.farDistance, 5000);
  EXPECT_EQ(view.projectionMatrix[10], -1);
  R_SetupViewProjection(false);
  EXPECT_EQ(view.farDistance, 5000);
  EXPECT_NEAR(view.projectionMatrix[10], 5000 / (3.0f - 5000), 1e-5f);

  // With a world, the farthest corner of the visible bounds.
  Cvar_Set("r_zfar", "0");
  rendererGlobals.refdef.flags = 0;
  VectorSet(view.visibleBounds[0], 10, -4, 0);
  VectorSet(view.visibleBounds[1], 13, 4, 12);
  R_SetupViewProjection(false);
  EXPECT_NEAR(view.farDistance, 13, 1e-5f);
}

TEST_F(ViewGeometry, ProjectedSize) {
  const vec3_t behind = {5, 0, 0}, ahead = {110, 0, 0}, near = {11, 0, 0};
  EXPECT_EQ(R_ProjectedSize(behind, 10), 0);
  float size = R_ProjectedSize(ahead, 10);
  EXPECT_GT(size, 0);
  EXPECT_LT(size, 1);
  EXPECT_EQ(R_ProjectedSize(ahead, -10), size);
  EXPECT_EQ(R_ProjectedSize(near, 1000), 1);
}

TEST_F(ViewGeometry, ClipToWindow) {
  viewParameters_t& view = rendererGlobals.viewParms;
  view.viewportX = 10;
  view.viewportY = 20;
  view.viewportWidth = 101;
  view.viewportHeight = 51;
  vec4_t normalized, window;
  const vec4_t centre = {0, 0, 0, 1};
  R_TransformClipToWindow(centre, view, normalized, window);
  // 10 + 50.5 + 0.5 and 20 + 25.5 + 0.5: half up.
  EXPECT_EQ(window[0], 61);
  EXPECT_EQ(window[1], 46);
  EXPECT_EQ(window[2], 0.5f);
  const vec4_t corner = {-2, 2, 2, 2};
  R_TransformClipToWindow(corner, view, normalized, window);
  EXPECT_EQ(window[0], 10);
  EXPECT_EQ(window[1], 71);
  EXPECT_EQ(window[2], 1);
  // At the eye (w = 0), and for a NaN, the window values stay numbers within int's range.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const vec4_t eye = {1, -1, 0, 0}, broken = {nan, nan, nan, nan};
  for (const float* clip : {eye, broken}) {
    R_TransformClipToWindow(clip, view, normalized, window);
    EXPECT_FALSE(std::isnan(window[0]));
    EXPECT_LE(std::fabs(window[0]), 2147483648.0f);
    EXPECT_LE(std::fabs(window[1]), 2147483648.0f);
  }
}

TEST_F(ViewGeometry, ModelToClipToWindowMatchesTheViewport) {
  viewParameters_t& view = rendererGlobals.viewParms;
  // The eye looks down -z: a point straight ahead lands at the viewport centre.
  matrix_t modelView;
  MatrixIdentity(modelView);
  const vec3_t ahead = {0, 0, -100};
  vec4_t eye, clip, normalized, window;
  R_TransformModelToClip(ahead, modelView, view.projectionMatrix, eye, clip);
  EXPECT_EQ(eye[2], -100);
  R_TransformClipToWindow(clip, view, normalized, window);
  EXPECT_EQ(window[0], 320);
  EXPECT_EQ(window[1], 240);
}

TEST_F(ViewGeometry, FrustumFromTheViewsClipMatrixMatchesItsOwnFrustum) {
  viewParameters_t& view = rendererGlobals.viewParms;
  // The clip matrix of the world: projection x axis conversion x camera.
  matrix_t camera, conversion = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, worldToEye,
                   clip;
  MatrixFromAxesAndOrigin(camera, view.camera.axis, view.camera.origin);
  MatrixRigidInverse(camera, camera);
  MatrixMultiply(conversion, camera, worldToEye);
  MatrixMultiply(view.projectionMatrix, worldToEye, clip);
  plane_t planes[kFrustumPlanes];
  R_SetupFrustumFromMatrix(clip, planes);
  // The view's planes 0 and 1 face the other way round: 0 bounds the screen's right.
  const int ownPlane[5] = {1, 0, 2, 3, 4};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const plane_t& own = view.frustumSets[0][ownPlane[i]];
    for (int axis = 0; axis < 3; ++axis)
      EXPECT_NEAR(planes[i].normal[axis], own.normal[axis], 1e-5f);
    EXPECT_NEAR(planes[i].dist, own.dist, 1e-4f);
    EXPECT_EQ(planes[i].type, PLANE_NON_AXIAL);
    EXPECT_EQ(planes[i].signbits, own.signbits);
  }

  // Near corners: at x = 13, y = +-3 (90 degrees), z = +-3 tan 30.
  vec4_t asVectors[kFrustumPlanes];
  for (int i = 0; i < kFrustumPlanes; ++i) {
    VectorCopy(planes[i].normal, asVectors[i]);
    asVectors[i][3] = planes[i].dist;
  }
  vec3_t corners[4];
  R_CalcFrustumNearCorners(asVectors, corners);
  float halfHeight = 3 * std::tan(0.5235988f);
  // Screen left is +y, screen top +z.
  const float expected[4][3] = {
      {13, 3, halfHeight}, {13, -3, halfHeight}, {13, -3, -halfHeight}, {13, 3, -halfHeight}};
  for (int i = 0; i < 4; ++i) {
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(corners[i][axis], expected[i][axis], 1e-3f);
  }
  // The infinite projection has no far plane: its "far" corners do not exist.
  R_CalcFrustumFarCorners(asVectors, corners);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(std::isnan(corners[i][0]));
}

TEST_F(ViewGeometry, FogVolumesForBounds) {
  bspFog_t fogs[3] = {};
  VectorSet(fogs[1].bounds[0], 0, 0, 0);
  VectorSet(fogs[1].bounds[1], 10, 10, 10);
  VectorSet(fogs[2].bounds[0], 20, 0, 0);
  VectorSet(fogs[2].bounds[1], 30, 10, 10);
  world_t world{};
  world.numFogs = 3;
  world.fogs = fogs;
  rendererGlobals.world = &world;
  rendererGlobals.refdef.flags = 0;
  struct Case {
    vec3_t mins, maxs;
    int expected;
  } cases[] = {
      {{1, 1, 1}, {2, 2, 2}, 1},   {{25, 1, 1}, {26, 2, 2}, 2},
      {{5, 1, 1}, {25, 2, 2}, 1},   // both: the first
      {{10, 1, 1}, {12, 2, 2}, 0},  // touching is not overlapping
      {{12, 1, 1}, {18, 2, 2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const vec3_t bounds[2] = {{c.mins[0], c.mins[1], c.mins[2]}, {c.maxs[0], c.maxs[1], c.maxs[2]}};
    EXPECT_EQ(R_FogNumForBounds(bounds), c.expected);
  }
  const vec3_t inFog[2] = {{1, 1, 1}, {2, 2, 2}};
  world.numFogs = 1;
  EXPECT_EQ(R_FogNumForBounds(inFog), 0);
  world.numFogs = 3;
  rendererGlobals.refdef.flags = RDF_NOWORLDMODEL;
  EXPECT_EQ(R_FogNumForBounds(inFog), 0);
  rendererGlobals.world = nullptr;
  rendererGlobals.refdef.flags = 0;
  EXPECT_EQ(R_FogNumForBounds(inFog), 0);
}

TEST_F(ViewGeometry, EntityOrientation) {
  frameEntity_t entity{};
  VectorSet(entity.e.origin, 50, 0, 0);
  // Turned 90 degrees about z and scaled by 2.
  VectorSet(entity.e.axis[0], 0, 2, 0);
  VectorSet(entity.e.axis[1], -2, 0, 0);
  VectorSet(entity.e.axis[2], 0, 0, 2);
  entity.e.scaledAxes = 1;
  orientationr_t orientation;
  R_RotateEntityForViewParms(entity, rendererGlobals.viewParms, orientation);
  // The camera at (10, 0, 0) is 40 units behind along world x: local -y, divided by the scale.
  EXPECT_NEAR(orientation.viewOrigin[0], 0, 1e-5f);
  EXPECT_NEAR(orientation.viewOrigin[1], 40, 1e-4f);
  EXPECT_NEAR(orientation.viewOrigin[2], 0, 1e-5f);
  EXPECT_EQ(orientation.transformMatrix[12], 50);

  rendererGlobals.orientation = orientation;
  VectorSet(entity.localBounds[0], -1, -1, -1);
  VectorSet(entity.localBounds[1], 1, 2, 1);
  R_EntityWorldBounds(entity);
  EXPECT_NEAR(entity.worldBounds[0][0], 46, 1e-4f);
  EXPECT_NEAR(entity.worldBounds[1][0], 52, 1e-4f);
  EXPECT_NEAR(entity.worldBounds[0][1], -2, 1e-4f);
  EXPECT_NEAR(entity.worldBounds[1][1], 2, 1e-4f);
}

}  // namespace
