// The pure parts of the shadow maps as tables: each cube face's view against the cube map's
// texel layout, a projective light's shadow projection, the bounds of casters and receivers in a
// light's clip space, the split crop, and entities seen from the light.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/MathMatrix.h"
#include "engine/renderer/backend/view/LightSpaceBounds.h"
#include "engine/renderer/backend/view/ShadowMapSides.h"
#include "engine/renderer/frontend/lights/tests/ProjectiveTestLight.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/WorldSurfaces.h"

namespace {

// Where a point lands in normalised device coordinates.
void Project(const matrix_t view, const matrix_t projection, const vec3_t point, vec3_t ndc,
             float* w = nullptr) {
  matrix_t clip;
  MatrixMultiply(projection, view, clip);
  const vec4_t in = {point[0], point[1], point[2], 1};
  vec4_t out;
  MatrixTransformVec4(clip, in, out);
  for (int k = 0; k < 3; ++k) ndc[k] = out[k] / out[3];
  if (w != nullptr) *w = out[3];
}

// The sign of the determinant of x, y and w of a clip matrix: negative for an eye's view, whose
// faces keep their winding.
float Handedness(const matrix_t clip) {
  const vec3_t x = {clip[0], clip[4], clip[8]}, y = {clip[1], clip[5], clip[9]};
  const vec3_t w = {clip[3], clip[7], clip[11]};
  vec3_t cross;
  CrossProduct(y, w, cross);
  return DotProduct(x, cross);
}

TEST(ShadowCubeSides, EachFaceLaysItsTexelsOutAsTheCubeMapReadsThem) {
  // The cube map's face selection: the major axis, and the s and t axes of each face as
  // (axis, sign) of the direction, over |major|.
  struct Face {
    int major, majorSign;
    int sAxis, sSign, tAxis, tSign;
  };
  const Face faces[kShadowCubeSides] = {
      {0, 1, 2, -1, 1, -1}, {0, -1, 2, 1, 1, -1}, {1, 1, 0, 1, 2, 1},
      {1, -1, 0, 1, 2, -1}, {2, 1, 0, 1, 1, -1},  {2, -1, 0, -1, 1, -1},
  };
  const vec3_t position = {10, -20, 30};
  const float range = 400;
  for (int side = 0; side < kShadowCubeSides; ++side) {
    SCOPED_TRACE(side);
    const Face& f = faces[side];
    matrix_t view, projection;
    RB_ShadowCubeSideView(position, range, side, view, projection);
    matrix_t clip;
    MatrixMultiply(projection, view, clip);
    EXPECT_LT(Handedness(clip), 0);
    // On the face's axis: the centre, depth 0 at 1 unit and 1 at the range.
    for (const float distance : {1.0f, 50.0f, range}) {
      vec3_t point, ndc;
      VectorCopy(position, point);
      point[f.major] += float(f.majorSign) * distance;
      float w = 0;
      Project(view, projection, point, ndc, &w);
      EXPECT_NEAR(ndc[0], 0, 1e-5f);
      EXPECT_NEAR(ndc[1], 0, 1e-5f);
      EXPECT_GT(w, 0);
      if (distance == 1.0f) {
        EXPECT_NEAR(ndc[2], 0, 1e-4f);
      }
      if (distance == range) {
        EXPECT_NEAR(ndc[2], 1, 1e-4f);
      }
    }
    // Off the axis: x and y are the face's s and t.
    const float offsets[][2] = {{0.5f, 0}, {0, 0.5f}, {-0.25f, 0.75f}};
    for (const auto& o : offsets) {
      vec3_t direction = {0, 0, 0};
      direction[f.major] = float(f.majorSign) * 100;
      direction[f.sAxis] += float(f.sSign) * o[0] * 100;
      direction[f.tAxis] += float(f.tSign) * o[1] * 100;
      vec3_t point, ndc;
      VectorAdd(position, direction, point);
      Project(view, projection, point, ndc);
      EXPECT_NEAR(ndc[0], o[0], 1e-5f);
      EXPECT_NEAR(ndc[1], o[1], 1e-5f);
    }
  }
}

TEST(ProjectiveShadowProjection, TheFrustumFillsTheMapWhereTheShadowMatrixReadsIt) {
  for (const bool withStart : {false, true}) {
    for (const float rightSign : {1.0f, -1.0f}) {
      SCOPED_TRACE(testing::Message() << withStart << " " << rightSign);
      const trRefLight_t light = LightTest::ProjectiveTestLight(withStart, rightSign);
      matrix_t shadow, projection, clip;
      RB_ProjectiveShadowMatrix(light, shadow);
      RB_ProjectiveShadowProjection(light, projection);
      MatrixMultiply(projection, light.viewMatrix, clip);
      EXPECT_LT(Handedness(clip), 0);
      // Light-space points across the frustum at growing depth along the target; the far
      // plane is at the target, where the end lies too.
      const float far = 1;
      float lastDepth = -2;
      float side = 0;  // the sign that turns a into x
      for (const float c : {0.01f * far, 0.3f * far, 0.7f * far, far}) {
        for (const float a : {-1.0f, -0.5f, 0.0f, 0.8f}) {
          const float b = 0.5f * a - 0.2f;
          vec3_t local, world, ndc;
          VectorCopy(light.projTarget, local);
          VectorMA(local, a, light.projRight, local);
          VectorMA(local, b, light.projUp, local);
          VectorScale(local, c, local);
          MatrixTransformPoint(light.transformMatrix, local, world);
          Project(light.viewMatrix, projection, world, ndc);
          if (a != 0 && side == 0) side = ndc[0] / a;
          EXPECT_NEAR(std::abs(side), 1, 1e-4f);
          EXPECT_NEAR(ndc[0], side * a, 1e-4f);
          EXPECT_NEAR(ndc[1], b, 1e-4f);
          // The shadow matrix reads that texel: s and t 0..1 over w.
          const vec4_t in = {world[0], world[1], world[2], 1};
          vec4_t coords;
          MatrixTransformVec4(shadow, in, coords);
          EXPECT_NEAR(coords[0] / coords[3], (ndc[0] + 1) / 2, 1e-4f);
          EXPECT_NEAR(coords[1] / coords[3], (ndc[1] + 1) / 2, 1e-4f);
          if (a == 0.0f) {
            EXPECT_GT(ndc[2], lastDepth);
            EXPECT_GE(ndc[2], -1.0001f);
            EXPECT_LE(ndc[2], 1.0001f);
            lastDepth = ndc[2];
          }
        }
      }
      EXPECT_NEAR(lastDepth, 1, 1e-3f);
    }
  }
}

// World surfaces at hand-placed boxes, and interactions of one light over them.
struct SurfaceScene {
  std::vector<srfTriangles_t> faces;
  std::vector<interaction_t> interactions;

  void Add(const vec3_t mins, const vec3_t maxs, int type, surfaceType_t kind = SF_FACE) {
    srfTriangles_t face{};
    face.surfaceType = kind;
    VectorCopy(mins, face.bounds[0]);
    VectorCopy(maxs, face.bounds[1]);
    faces.push_back(face);
    interaction_t i{};
    i.type = type;
    interactions.push_back(i);
  }
  const interaction_t* Link() {
    for (std::size_t k = 0; k < interactions.size(); ++k) {
      interactions[k].surface = reinterpret_cast<int32_t*>(&faces[k]);
      interactions[k].next = k + 1 < interactions.size() ? &interactions[k + 1] : nullptr;
    }
    return interactions.data();
  }
};

void ExpectBox(const ClipBox& box, const vec3_t mins, const vec3_t maxs) {
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(box.mins[k], mins[k], 1e-5f) << k;
    EXPECT_NEAR(box.maxs[k], maxs[k], 1e-5f) << k;
  }
}

TEST(LightSpaceBounds, CastersAndReceiversInFrontOfThePlanesMakeTheBoxes) {
  // Clip space = world / 100 on x and y, depth 0..1 over z from 100 down to -100; its near plane
  // (depth -1) at z 300.
  matrix_t clip;
  MatrixOrthoProjectionZeroToOne(clip, -100, 100, -100, 100, -100, 100);
  SurfaceScene scene;
  const vec3_t a0 = {-50, -20, 0}, a1 = {-30, 10, 50};    // caster and receiver
  const vec3_t b0 = {20, 30, -60}, b1 = {40, 60, -40};    // receiver only
  const vec3_t c0 = {10, -90, 320}, c1 = {20, -70, 340};  // caster before the near plane
  const vec3_t d0 = {200, 0, 0}, d1 = {220, 10, 10};      // caster outside the right plane
  const vec3_t e0 = {-90, -90, -90}, e1 = {90, 90, 90};   // caster, but not a world surface
  const vec3_t f0 = {60, 60, 310}, f1 = {70, 70, 330};    // receiver before the near plane
  scene.Add(a0, a1, 3);
  scene.Add(b0, b1, 1, SF_GRID);
  scene.Add(c0, c1, 2, SF_TRIANGLES);
  scene.Add(d0, d1, 2);
  scene.Add(e0, e1, 2, SF_MDV);
  scene.Add(f0, f1, 1);
  // The grid interaction reads a grid record.
  srfGrid_t grid{};
  grid.surfaceType = SF_GRID;
  VectorCopy(b0, grid.bounds[0]);
  VectorCopy(b1, grid.bounds[1]);
  const interaction_t* first = scene.Link();
  scene.interactions[1].surface = reinterpret_cast<int32_t*>(&grid);

  ClipBox casters, receivers;
  EXPECT_EQ(RB_LightSpaceBounds(clip, first, casters, true), 2);
  const vec3_t castMins = {-0.5f, -0.9f, -1.2f}, castMaxs = {0.2f, 0.1f, 0.5f};
  ExpectBox(casters, castMins, castMaxs);
  EXPECT_EQ(RB_LightSpaceBounds(clip, first, receivers, false), 0);
  const vec3_t recvMins = {-0.5f, -0.2f, 0.25f}, recvMaxs = {0.4f, 0.6f, 0.8f};
  ExpectBox(receivers, recvMins, recvMaxs);

  // Nothing of the kind: the empty box.
  SurfaceScene empty;
  empty.Add(b0, b1, 1);
  ClipBox none;
  EXPECT_EQ(RB_LightSpaceBounds(clip, empty.Link(), none, true), 0);
  const vec3_t emptyMins = {99999, 99999, 99999}, emptyMaxs = {-99999, -99999, -99999};
  ExpectBox(none, emptyMins, emptyMaxs);
}

TEST(ShadowCrop, TheCropFitsWhatCastersAndReceiversShareOfTheSplit) {
  const ClipBox split{{-1, -1, 0}, {1, 1, 1}};
  struct Case {
    const char* label;
    ClipBox casters, receivers;
    int count;
    ClipBox expected;
  };
  const Case cases[] = {
      {"within",
       {{-0.5f, -0.2f, -0.3f}, {0.4f, 0.6f, 0.5f}},
       {{-0.6f, -0.4f, 0.2f}, {0.2f, 0.9f, 0.7f}},
       3,
       {{-0.5f, -0.2f, -0.3f}, {0.2f, 0.6f, 0.7f}}},
      {"beyond the split",
       {{-2, -3, 0.1f}, {3, 2, 0.4f}},
       {{-2, -2, 0.3f}, {2, 2, 1.5f}},
       1,
       {{-1, -1, 0}, {1, 1, 1}}},
      {"no casters",
       {{99999, 99999, 99999}, {-99999, -99999, -99999}},
       {{-0.5f, -0.5f, 0.2f}, {0.5f, 0.5f, 0.6f}},
       0,
       split},
      // Apart on x: nothing between them, the split as it is rather than a turned map.
      {"apart",
       {{-0.9f, -0.5f, 0.1f}, {-0.6f, 0.5f, 0.4f}},
       {{0.2f, -0.5f, 0.3f}, {0.8f, 0.5f, 0.9f}},
       2,
       split},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ClipBox crop = RB_ShadowCropBox(split, c.casters, c.receivers, c.count);
    ExpectBox(crop, c.expected.mins, c.expected.maxs);
    // The crop matrix puts the box's corners on the map's.
    matrix_t m;
    RB_ShadowCropMatrix(crop, m);
    for (int corner = 0; corner < 8; ++corner) {
      const vec3_t point = {(corner & 1) ? crop.maxs[0] : crop.mins[0],
                            (corner & 2) ? crop.maxs[1] : crop.mins[1],
                            (corner & 4) ? crop.maxs[2] : crop.mins[2]};
      vec3_t out;
      MatrixTransformPoint(m, point, out);
      EXPECT_NEAR(out[0], (corner & 1) ? 1 : -1, 1e-5f);
      EXPECT_NEAR(out[1], (corner & 2) ? 1 : -1, 1e-5f);
      EXPECT_NEAR(out[2], (corner & 4) ? 1 : 0, 1e-5f);
    }
  }
}

TEST(RotateForEntityInLightView, ModelsAreSeenFromTheLightAndOtherEntitiesAreTheLightsView) {
  trRefLight_t light{};
  VectorSet(light.origin, 100, 50, 25);
  matrix_t lightRotation;
  MatrixFromAngles(lightRotation, 30, 60, 0);
  for (int k = 0; k < 3; ++k) lightRotation[12 + k] = light.origin[k];
  MatrixRigidInverse(lightRotation, light.viewMatrix);

  frameEntity_t model{};
  model.e.reType = RT_MODEL;
  VectorSet(model.e.origin, 10, 20, 5);
  // A quarter turn about z, axes scaled by 2.
  VectorSet(model.e.axis[0], 0, 2, 0);
  VectorSet(model.e.axis[1], -2, 0, 0);
  VectorSet(model.e.axis[2], 0, 0, 2);
  model.e.scaledAxes = 1;
  frameEntity_t sprite = model;
  sprite.e.reType = RT_SPRITE;

  orientationr_t o;
  RB_RotateForEntityInLightView(&model, light, o);
  // A point of the model lands where the light's view puts its world position.
  const vec3_t local = {1, 2, 3};
  vec3_t world, expected, actual;
  MatrixTransformPoint(o.transformMatrix, local, world);
  const vec3_t worldExpected = {10 - 4, 20 + 2, 5 + 6};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(world[k], worldExpected[k], 1e-5f);
  MatrixTransformPoint(light.viewMatrix, world, expected);
  MatrixTransformPoint(o.modelViewMatrix, local, actual);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[k], 1e-4f);
  // The light's origin along the model's axes, over their length.
  const vec3_t originExpected = {30, -90, 20};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(o.viewOrigin[k], originExpected[k], 1e-4f);

  const frameEntity_t* others[] = {&sprite, &rendererGlobals.worldEntity, nullptr};
  for (const frameEntity_t* other : others) {
    RB_RotateForEntityInLightView(other, light, o);
    EXPECT_TRUE(MatrixCompare(o.transformMatrix, matrixIdentity));
    EXPECT_TRUE(MatrixCompare(o.modelViewMatrix, light.viewMatrix));
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(o.viewOrigin[k], light.origin[k]);
      EXPECT_EQ(o.axis[k][k], 1);
    }
  }
}

}  // namespace
