// The sky iterator on a started renderer: a sky shader takes over its batch and draws the sky box
// about the viewer with its outer box and cloud stages, or nothing without a box or with
// r_drawSky off.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/backend/tess/SkyBox.h"
#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Surfaces.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/buffers/Streaming.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/images/ImageCreation.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/tests/ImageComparison.h"
#include "engine/renderer/tests/RendererTestSupport.h"
#include "engine/renderer/tests/StreamingTestSupport.h"

namespace {

using TestSupport::RgbImage;

// Six distinct colours in the order the faces are handed to R_CreateCubeImage, so a swapped face
// shows up as a wrong colour. The tests rely on index 5 for the view down -z and index 0 for the
// view down +x.
constexpr uint32_t kFaceColors[6] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0xff00ff, 0x00ffff};
constexpr uint32_t kCloud = 0x808080;
constexpr uint32_t kBackground = 0x202020;

// Four bytes a texel, red first and alpha always 255: Solid(0xff0000, 4) gives the 16 bytes of one
// 2 by 2 face.
std::vector<uint8_t> Solid(uint32_t rgb, int texels) {
  std::vector<uint8_t> pixels;
  for (int i = 0; i < texels; ++i) {
    pixels.insert(pixels.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255});
  }
  return pixels;
}

// In each streaming mode.
class SkyIterator : public TestSupport::StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    R_SyncRenderThread();
    w_ = glConfig.vidWidth;
    h_ = glConfig.vidHeight;
    // facePointers points into these vectors, so they have to stay in place until the cube image
    // has been created.
    std::vector<uint8_t> faces[6];
    const uint8_t* facePointers[6];
    for (int f = 0; f < 6; ++f) {
      faces[f] = Solid(kFaceColors[f], 4);
      facePointers[f] = faces[f].data();
    }
    imageParams_t params;
    params.flags = ImageFlags::NoPicmip;
    params.wrapS = params.wrapT = WrapType::EDGE_CLAMP;
    image_t* cube = R_CreateCubeImage("test/skyCube", facePointers, 2, 2, params);
    std::vector<uint8_t> cloud = Solid(kCloud, 1);
    const uint8_t* cloudLevels[] = {cloud.data()};
    image_t* cloudImage = R_CreateImage("test/cloud", cloudLevels, 1, 1, 1, params);
    // Registering from an image yields a shader with one stage, which the lines below turn into a
    // sky by editing its record directly, so the tests need no shader script.
    qhandle_t handle = RE_RegisterShaderFromImage("test/sky", cloudImage);
    ASSERT_NE(handle, 0);
    shader_ = R_GetShaderByHandle(handle);
    shader_->skyShader = true;
    shader_->skyOuterBox = cube;
    shader_->skyCloudHeight = 512.0f;
    stage_ = &shader_->stages[0];
    stage_->type = stageKind_t::COLORMAP;
    stage_->glState = 0;
    // The clouds start switched off, because an opaque cloud stage would hide the outer box that
    // most checks look for.
    SetCloudStage(false);

    // The flag has to be set before the build: with it false R_BuildSkyBox leaves the skybox null,
    // as the last test checks.
    rendererGlobals.hasSkybox = true;
    R_BuildSkyBox();
    // Looking down world -z from the origin: the -z face fills the window.
    viewParameters_t& view = backEnd.viewParms;
    view = {};
    for (int axis = 0; axis < 3; ++axis) view.worldOrientation.axis[axis][axis] = 1.0f;
    MatrixIdentity(view.worldOrientation.viewMatrix);
    // Ninety degrees both ways makes the view exactly as wide as one face of a cube around the
    // viewer, so one face colour is expected in every pixel whatever the window's proportions.
    MatrixPerspectiveProjection(view.projectionMatrix, 90.0f, 90.0f, 1.0f, 1000.0f);
    GL_LoadProjectionMatrix(view.projectionMatrix);
    matrix_t identity;
    MatrixIdentity(identity);
    GL_LoadModelViewMatrix(identity);
    backEnd.projection2D = false;
    backEnd.skyDrawn = false;
  }
  void TearDown() override {
    // Drops what a failed test may have left in the batch, and turns r_drawSky back on, since the
    // cvar outlives the fixture and would blank the sky of later tests.
    Tess_Clear();
    SetDrawSky(true);
    StreamingTest::TearDown();
  }

  // r_drawSky is latched: a change counts from the next start.
  static void SetDrawSky(bool on) {
    r_drawSky.Set(on);
    Cvar::Latch(r_drawSky);
  }

  // A condition of a single constant: 1 makes the stage active, 0 makes it inactive.
  void SetCloudStage(bool on) {
    stage_->condition.operations[0] = {exprOpcode_t::CONSTANT, on ? 1.0f : 0.0f};
    stage_->condition.operationCount = 1;
  }

  // A sky batch begun as an ordinary one: the shader chooses the sky iterator.
  void DrawSkyBatch() {
    GL_ClearColor(float(kBackground >> 16 & 0xff) / 255, float(kBackground >> 8 & 0xff) / 255,
                  float(kBackground & 0xff) / 255);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The triangle is small on purpose. At depth 5 the view reaches 5 units to each side and the
    // triangle only 1, so a window filled with one colour must come from the sky box and not from
    // this surface.
    polyVert_t verts[3] = {{{-1, -1, -5}, {0, 0}, {255, 255, 255, 255}},
                           {{1, -1, -5}, {1, 0}, {255, 255, 255, 255}},
                           {{0, 1, -5}, {1, 1}, {255, 255, 255, 255}}};
    srfPoly_t polygon{SF_POLY, 0, 3, 0, verts};
    // The colour iterator is asked for, yet the check below expects Tess_Begin to have put the sky
    // iterator in its place because of skyShader.
    Tess_Begin(Tess_StageIteratorColor, shader_, nullptr, false, -1, 0);
    EXPECT_EQ(tess.stageIteratorFunc, Tess_StageIteratorSky);
    Tess_Surface(&polygon.surfaceType);
    Tess_End();
  }

  ::testing::AssertionResult WindowIs(uint32_t rgb, const char* label) {
    return TestSupport::ImagesMatch(TestSupport::ReadWindow(w_, h_), RgbImage(w_, h_, rgb), {},
                                    testing::TempDir(), label);
  }

  int w_ = 0, h_ = 0;
  shader_t* shader_ = nullptr;
  shaderStage_t* stage_ = nullptr;
};

TEST_P(SkyIterator, TheOuterBoxSurroundsTheViewer) {
  ASSERT_NE(rendererGlobals.skybox, nullptr);
  // The cast holds only while the box is stored as a VBO mesh. Its 36 indexes are 6 faces of 2
  // triangles with 3 corners each.
  const auto* mesh = reinterpret_cast<const srfVBOMesh_t*>(rendererGlobals.skybox->surface);
  EXPECT_EQ(mesh->numIndexes, 36u);
  EXPECT_EQ(rendererGlobals.skybox->entity, &rendererGlobals.worldEntity);

  DrawSkyBatch();
  EXPECT_TRUE(WindowIs(kFaceColors[5], "outer-box"));
  EXPECT_TRUE(backEnd.skyDrawn);
  // The view's matrices are back.
  EXPECT_TRUE(MatrixCompare(glState.projectionMatrix[glState.stackIndex],
                            backEnd.viewParms.projectionMatrix));
  // The iterator must leave the batch empty, or the sky's indexes would leak into the next surface
  // drawn.
  EXPECT_EQ(tessStream.numIndexes, 0u);

  // Turned to look down +x.
  orientationr_t& world = backEnd.viewParms.worldOrientation;
  // Stored by columns, this takes world (1, 0, 0) to eye (0, 0, -1), the direction of view, and
  // keeps y upright.
  const matrix_t lookDownX = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  MatrixCopy(lookDownX, world.viewMatrix);
  DrawSkyBatch();
  EXPECT_TRUE(WindowIs(kFaceColors[0], "outer-box-x"));
}

TEST_P(SkyIterator, CloudStagesDrawOverTheBox) {
  // The stage has glState 0 and so does not blend: the cloud colour replaces the box's colour
  // instead of mixing with it.
  SetCloudStage(true);
  DrawSkyBatch();
  EXPECT_TRUE(WindowIs(kCloud, "clouds"));
  // A stage that is not a colour map is set up but not drawn.
  stage_->type = stageKind_t::DIFFUSEMAP;
  DrawSkyBatch();
  EXPECT_TRUE(WindowIs(kFaceColors[5], "not-a-colour-map"));
}

TEST_P(SkyIterator, NothingWithoutTheBoxOrWithDrawSkyOff) {
  // The batch must still be consumed with the sky off, while skyDrawn stays false so that nothing
  // takes the sky as drawn.
  SetDrawSky(false);
  DrawSkyBatch();
  EXPECT_TRUE(WindowIs(kBackground, "drawSky-0"));
  EXPECT_FALSE(backEnd.skyDrawn);
  EXPECT_EQ(tessStream.numIndexes, 0u);

  SetDrawSky(true);
  // hasSkybox is still true here, so this tries the iterator's own handling of a null box apart
  // from the question of whether one gets built.
  rendererGlobals.skybox = nullptr;
  DrawSkyBatch();
  EXPECT_TRUE(WindowIs(kBackground, "no-box"));
  // Without a parsed sky no box is made.
  rendererGlobals.hasSkybox = false;
  R_BuildSkyBox();
  EXPECT_EQ(rendererGlobals.skybox, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, SkyIterator, ::testing::ValuesIn(TestSupport::kStreamingCases),
                         TestSupport::StreamingCaseName);

}  // namespace
