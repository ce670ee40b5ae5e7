// The stage-drawing tests' fixture: a started renderer with one shader of one stage, drawn over
// the whole window through the colour iterator, and the small images the stages show.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/backend/tess/tests/WindowQuad.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/images/ImageCreation.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/tests/ImageComparison.h"
#include "engine/renderer/tests/RendererTestSupport.h"

namespace TessTest {

using TestSupport::RgbImage;

inline constexpr uint32_t kAlphaTestGE128 = 0x1800000;

// An image of one row of texels, RGBA, sampled without filtering.
inline image_t* RowImage(const char* name, std::initializer_list<uint32_t> rgba) {
  std::vector<uint8_t> pixels;
  for (uint32_t texel : rgba) {
    for (int shift : {24, 16, 8, 0}) pixels.push_back(uint8_t(texel >> shift));
  }
  const uint8_t* levels[] = {pixels.data()};
  imageParams_t params;
  params.flags = ImageFlags::NoPicmip;
  params.filter = FilterType::NEAREST;
  return R_CreateImage(name, levels, int(rgba.size()), 1, 1, params);
}

// The world's orientation with the eye at the origin: the window quad's space is the world's.
inline void IdentityOrientation(orientationr_t& orientation) {
  orientation = {};
  for (int axis = 0; axis < 3; ++axis) orientation.axis[axis][axis] = 1.0f;
  MatrixIdentity(orientation.transformMatrix);
  MatrixIdentity(orientation.viewMatrix);
  MatrixIdentity(orientation.viewMatrix2);
  MatrixIdentity(orientation.modelViewMatrix);
}

class StageDrawing : public TestSupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    BeforeStart();
    ASSERT_TRUE(Start());
    R_SyncRenderThread();
    w_ = glConfig.vidWidth;
    h_ = glConfig.vidHeight;
    redGreen_ = RowImage("test/redGreen", {0xff0000ff, 0x00ff00ff});
    blue_ = RowImage("test/blue", {0x0000ffff});
    halfAlpha_ = RowImage("test/alpha", {0xffffff40, 0xffffffc0});
    qhandle_t handle = RE_RegisterShaderFromImage("test/stages", redGreen_);
    ASSERT_NE(handle, 0);
    shader_ = R_GetShaderByHandle(handle);
    ASSERT_GE(shader_->StageCount(), 1);
    stage_ = &shader_->stages[0];
    stage_->rgbGen = colorSource_t::IDENTITY;
    stage_->alphaGen = alphaSource_t::IDENTITY;
    stage_->glState = GLS_DEPTHTEST_DISABLE;
    std::memset(modifiers_, 0, sizeof(modifiers_));
    stage_->bundles[TB_COLORMAP].modifiers = modifiers_;
    stage_->bundles[TB_COLORMAP].texModCount = 0;
    backEnd.projection2D = false;
    backEnd.refdef.timeSeconds = 0.0f;
    IdentityOrientation(backEnd.orientation);
    IdentityOrientation(backEnd.viewParms.worldOrientation);
    IdentityOrientation(backEnd.viewParms.camera);
  }
  void TearDown() override {
    Tess_Clear();
    RendererTest::TearDown();
  }
  // Settings a fixture's renderer starts with.
  virtual void BeforeStart() {}

  // The window filled with one quad whose s runs 0..1 from left to right, over a background.
  void DrawQuad(uint32_t background, uint8_t vertexGrey = 255, bool bsp = false,
                int lightmapNum = -1) {
    GL_ClearColor(float(background >> 16 & 0xff) / 255, float(background >> 8 & 0xff) / 255,
                  float(background & 0xff) / 255);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    TessTest::DrawWindowQuad(Tess_StageIteratorColor, shader_, vertexGrey, bsp, lightmapNum);
  }

  RgbImage Halves(uint32_t left, uint32_t right) const {
    RgbImage image(w_, h_, left);
    image.Fill(w_ / 2, 0, w_ - w_ / 2, h_, right);
    return image;
  }

  ::testing::AssertionResult WindowIs(const RgbImage& expected, const char* label) {
    return TestSupport::ImagesMatch(TestSupport::ReadWindow(w_, h_), expected, {},
                                    testing::TempDir(), label);
  }

  int w_ = 0, h_ = 0;
  image_t* redGreen_ = nullptr;
  image_t* blue_ = nullptr;
  image_t* halfAlpha_ = nullptr;
  shader_t* shader_ = nullptr;
  shaderStage_t* stage_ = nullptr;
  textureModifier_t modifiers_[4];
};

}  // namespace TessTest
