// Stages drawn in the space of the back end's current entity: the model matrix of its orientation
// places the surface in the world, which a sky-box stage shows as the direction from the eye.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Surfaces.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/backend/tess/tests/StageDrawingFixture.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/shaders/registry/StageRenderers.h"
#include "engine/renderer/state/SceneRecords.h"

namespace {

using TestSupport::RgbImage;

// +X, -X, +Y, -Y, +Z, -Z.
constexpr uint32_t kFaceColors[6] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0xff00ff, 0x00ffff};

class EntityStages : public TessTest::StageDrawing {
 protected:
  void SetUp() override {
    StageDrawing::SetUp();
    std::vector<uint8_t> faces[6];
    const uint8_t* facePointers[6];
    for (int f = 0; f < 6; ++f) {
      const uint32_t rgb = kFaceColors[f];
      for (int texel = 0; texel < 4; ++texel) {
        faces[f].insert(faces[f].end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255});
      }
      facePointers[f] = faces[f].data();
    }
    imageParams_t params;
    params.flags = ImageFlags::NoPicmip;
    params.filter = FilterType::NEAREST;
    params.wrapS = params.wrapT = WrapType::EDGE_CLAMP;
    stage_->type = stageKind_t::SKYBOXMAP;
    stage_->renderer = Render_skybox;
    stage_->bundles[TB_COLORMAP].images[0] =
        R_CreateCubeImage("test/entityCube", facePointers, 2, 2, params);
  }

  // The entity's orientation: its axes and origin in the world.
  void PlaceEntity(const vec3_t axes[3], const vec3_t origin) {
    MatrixFromAxesAndOrigin(backEnd.orientation.transformMatrix, axes, origin);
  }
};

TEST_F(EntityStages, TheEntitysTranslationMovesTheSurface) {
  const vec3_t axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // The eye just behind the quad sees it through the cube's +Z face.
  VectorSet(backEnd.viewParms.worldOrientation.viewOrigin, 0, 0, -1);
  struct Case {
    const char* label;
    vec3_t origin;
    uint32_t face;
  };
  const Case cases[] = {
      {"in place", {0, 0, 0}, kFaceColors[4]},
      {"moved along +x", {8, 0, 0}, kFaceColors[0]},
      {"moved along -y", {0, -8, 0}, kFaceColors[3]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PlaceEntity(axes, c.origin);
    DrawQuad(0x202020);
    EXPECT_TRUE(WindowIs(RgbImage(w_, h_, c.face), c.label));
  }
}

TEST_F(EntityStages, TheEntitysRotationTurnsTheSurface) {
  // The eye barely behind the quad's centre: each side of the quad shows the face it lies toward.
  VectorSet(backEnd.viewParms.worldOrientation.viewOrigin, 0, 0, -0.01f);
  const vec3_t origin = {0, 0, 0};
  const vec3_t upright[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  PlaceEntity(upright, origin);
  DrawQuad(0x202020);
  const RgbImage unturned = TestSupport::ReadWindow(w_, h_);
  // Half a turn about z puts every point where its mirror through the centre was.
  const vec3_t turned[3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
  PlaceEntity(turned, origin);
  DrawQuad(0x202020);
  RgbImage expected(w_, h_);
  for (int y = 0; y < h_; ++y) {
    for (int x = 0; x < w_; ++x) {
      const uint8_t* from = unturned.At(w_ - 1 - x, h_ - 1 - y);
      std::copy(from, from + 3, expected.At(x, y));
    }
  }
  EXPECT_FALSE(TestSupport::ImagesMatch(unturned, expected, {}, testing::TempDir(), "symmetric"));
  // The diagonals between faces may round either way.
  EXPECT_TRUE(TestSupport::ImagesMatch(TestSupport::ReadWindow(w_, h_), expected, {2, 0.02},
                                       testing::TempDir(), "half-turn"));
}

// The left half of the window wound counter-clockwise on screen, the right half clockwise: the
// engine's front faces are the clockwise ones, a mirrored entity's the counter-clockwise ones.
void DrawHalvesOfBothWindings(shader_t* shader) {
  matrix_t identity;
  MatrixIdentity(identity);
  GL_LoadProjectionMatrix(identity);
  GL_LoadModelViewMatrix(identity);
  const vec3_t corners[8] = {{-1, -1, 0}, {0, -1, 0}, {0, 1, 0}, {-1, 1, 0},
                             {0, -1, 0},  {0, 1, 0},  {1, 1, 0}, {1, -1, 0}};
  polyVert_t verts[8]{};
  for (int i = 0; i < 8; ++i) {
    VectorCopy(corners[i], verts[i].position);
    for (uint8_t& channel : verts[i].color) channel = 255;
  }
  srfPoly_t counterClockwise{SF_POLY, 0, 4, 0, verts};
  srfPoly_t clockwise{SF_POLY, 0, 4, 0, verts + 4};
  Tess_Begin(Tess_StageIteratorColor, shader, nullptr, false, -1, 0);
  Tess_Surface(&counterClockwise.surfaceType);
  Tess_Surface(&clockwise.surfaceType);
  Tess_End();
}

using EntityCulling = TessTest::StageDrawing;

TEST_F(EntityCulling, AMirroredEntitySwapsTheCulledSide) {
  stage_->bundles[TB_COLORMAP].images[0] = blue_;
  frameEntity_t entity{};
  constexpr uint32_t kBlue = 0x0000ff, kGrey = 0x202020;
  struct Case {
    const char* label;
    faceCull_t cull;
    uint32_t renderFlags;
    uint32_t left, right;
  };
  const Case cases[] = {
      {"front-sided", faceCull_t::FRONT_SIDED, 0, kGrey, kBlue},
      {"front-sided mirrored", faceCull_t::FRONT_SIDED, RF_SWAPCULL, kBlue, kGrey},
      {"back-sided", faceCull_t::BACK_SIDED, 0, kBlue, kGrey},
      {"back-sided mirrored", faceCull_t::BACK_SIDED, RF_SWAPCULL, kGrey, kBlue},
      {"two-sided mirrored", faceCull_t::TWO_SIDED, RF_SWAPCULL, kBlue, kBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    shader_->cull = c.cull;
    entity.e.renderFlags = c.renderFlags;
    backEnd.currentEntity = &entity;
    GL_ClearColor(float(0x20) / 255, float(0x20) / 255, float(0x20) / 255);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawHalvesOfBothWindings(shader_);
    backEnd.currentEntity = nullptr;
    EXPECT_TRUE(WindowIs(Halves(c.left, c.right), c.label));
  }
}

}  // namespace
