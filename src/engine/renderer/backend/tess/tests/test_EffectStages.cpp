// Stages that read the picture behind the surface (heat haze, liquids) and fog volumes, drawn
// into the main framebuffer through the colour iterator and checked against expected pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/backend/tess/tests/StageDrawingFixture.h"
#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/registry/StageRenderers.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"

namespace {

using TessTest::RowImage;
using TestSupport::RgbImage;

void SetConstant(shaderExpression_t& expression, float value) {
  expression.operations[0] = {exprOpcode_t::CONSTANT, value};
  expression.operationCount = 1;
}

// The picture of a view in the active main framebuffer: red on the left, green on the right.
class EffectStages : public TessTest::StageDrawing {
 protected:
  void SetUp() override {
    StageDrawing::SetUp();
    viewParameters_t& view = backEnd.viewParms;
    view.viewportX = view.viewportY = 0;
    view.viewportWidth = w_;
    view.viewportHeight = h_;
    R_BindFBO(rendererGlobals.fbos.main[backEnd.currentMainFBO]);
    DrawQuad(0x0000ff);
    ASSERT_TRUE(WindowIs(Halves(0xff0000, 0x00ff00), "picture"));
  }
  void TearDown() override {
    R_BindNullFBO();
    StageDrawing::TearDown();
  }

  // The stage becomes one of the type, drawn over the picture.
  void UseStage(stageKind_t type, StageRenderer renderer) {
    stage_->type = type;
    stage_->renderer = renderer;
    stage_->normalFormat[0] = stage_->normalFormat[1] = stage_->normalFormat[2] = 1;
    for (float& scale : stage_->normalScale) scale = 1.0f;
  }
  // The next case draws over the same picture: it is painted again with the stage's colour map.
  void RepaintPicture() {
    const stageKind_t type = stage_->type;
    const StageRenderer renderer = stage_->renderer;
    const uint32_t state = stage_->glState;
    UseStage(stageKind_t::COLORMAP, Render_generic);
    stage_->glState = GLS_DEPTHTEST_DISABLE;
    DrawQuad(0x0000ff);
    UseStage(type, renderer);
    stage_->glState = state;
  }
  void DrawOverPicture(int fogNum = 0) {
    TessTest::DrawWindowQuad(Tess_StageIteratorColor, shader_, 255, false, -1, fogNum);
  }
};

TEST_F(EffectStages, HeatHazeShiftsThePictureBehindInTwoPasses) {
  UseStage(stageKind_t::HEATHAZEMAP, Render_heatHaze);
  struct Case {
    const char* label;
    uint32_t normal;
    float magnitude;
    uint32_t left, right;
  };
  // The normals lean along s: the picture is read that far to the side, clamped at its edge.
  const Case cases[] = {
      {"leaning right", 0xff80ffff, 4.0f, 0x00ff00, 0x00ff00},
      {"leaning left", 0x0080ffff, 4.0f, 0xff0000, 0xff0000},
      {"no magnitude", 0xff80ffff, 0.0f, 0xff0000, 0x00ff00},
  };
  const int active = backEnd.currentMainFBO;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    stage_->bundles[TB_NORMALMAP].images[0] = RowImage(c.label, {c.normal});
    SetConstant(stage_->deformMagnitudeExpression, c.magnitude);
    const int draws = backEnd.pc.drawElements;
    DrawOverPicture();
    EXPECT_EQ(backEnd.pc.drawElements - draws, 2);
    // The result is in the framebuffer that held the picture.
    EXPECT_EQ(backEnd.currentMainFBO, active);
    EXPECT_EQ(glState.currentFBO, rendererGlobals.fbos.main[active]);
    EXPECT_TRUE(WindowIs(Halves(c.left, c.right), c.label));
    RepaintPicture();
  }
}

// With r_liquidMapping, latched, whose program exists only then.
class LiquidStages : public EffectStages {
 protected:
  void BeforeStart() override { Cvar_Set("r_liquidMapping", "1"); }
  void TearDown() override {
    EffectStages::TearDown();
    Cvar_Set("r_liquidMapping", "0");
  }
};

TEST_F(LiquidStages, RefractionReflectionAndFog) {
  // The portal view the liquid reflects: blue.
  R_BindFBO(rendererGlobals.fbos.portalRender);
  GL_ClearColor(0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  R_BindFBO(rendererGlobals.fbos.main[backEnd.currentMainFBO]);
  MatrixIdentity(backEnd.viewParms.unprojectionMatrix);
  UseStage(stageKind_t::LIQUIDMAP, Render_liquid);
  stage_->rgbGen = colorSource_t::CONST;
  const uint8_t yellow[4] = {255, 255, 0, 255};
  std::memcpy(stage_->constColor, yellow, 4);
  struct Case {
    const char* label;
    float fresnelBias, fresnelScale, fogDensity;
    uint32_t left, right;
  };
  const Case cases[] = {
      // Without Fresnel's reflection and fog: the picture, seen through clear liquid.
      {"refraction", 0.0f, 0.0f, 0.0f, 0xff0000, 0x00ff00},
      {"reflection", 1.0f, 0.0f, 0.0f, 0x0000ff, 0x0000ff},
      // Thick fog hides what lies below in the stage's colour.
      {"fog", 0.0f, 0.0f, 1000.0f, 0xffff00, 0xffff00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetConstant(stage_->fresnelBiasExpression, c.fresnelBias);
    SetConstant(stage_->fresnelScaleExpression, c.fresnelScale);
    SetConstant(stage_->fogDensityExpression, c.fogDensity);
    DrawOverPicture();
    EXPECT_TRUE(WindowIs(Halves(c.left, c.right), c.label));
    RepaintPicture();
  }
}

// A world of one fog volume; the eye looks along +x from the origin.
class FogStages : public EffectStages {
 protected:
  void SetUp() override {
    EffectStages::SetUp();
    fogs_[1].originalBrushNumber = 7;
    // The fog is opaque 8 units deep.
    fogs_[1].tcScale = 0.125f / 8;
    VectorSet(fogs_[1].color, 1.0f, 1.0f, 0.0f);
    fogs_[1].color[3] = 1.0f;
    world_.numFogs = 2;
    world_.fogs = fogs_;
    world_.globalFog = -1;
    rendererGlobals.world = &world_;
    UseStage(stageKind_t::FOGMAP, Render_fog);
    stage_->glState =
        GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
  }
  void TearDown() override {
    rendererGlobals.world = nullptr;
    // Cheats stay allowed, as the program starts: later tests set cheat-protected cvars.
    Cvar::SetCheatsAllowed(true);
    Cvar_Set("r_noFog", "0");
    EffectStages::TearDown();
  }

  world_t world_{};
  bspFog_t fogs_[2]{};
};

TEST_F(FogStages, FogsByTheDistanceFromTheEye) {
  struct Case {
    const char* label;
    float eyeX;
    int fogNum;
    bool withWorld;
    uint32_t left, right;
  };
  const Case cases[] = {
      {"far", -64.0f, 1, true, 0xffff00, 0xffff00},
      {"at the eye", 0.0f, 1, true, 0xff0000, 0x00ff00},
      {"no fog", -64.0f, 0, true, 0xff0000, 0x00ff00},
      {"no world", -64.0f, 1, false, 0xff0000, 0x00ff00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    backEnd.viewParms.camera.origin[0] = c.eyeX;
    rendererGlobals.world = c.withWorld ? &world_ : nullptr;
    Cvar::SetCheatsAllowed(true);
    Cvar_Set("r_logFile", "1");
    DrawOverPicture(c.fogNum);
    Cvar_Set("r_logFile", "0");
    EXPECT_TRUE(WindowIs(Halves(c.left, c.right), c.label));
    RepaintPicture();
  }
}

TEST_F(FogStages, NoFogWithoutAWorldModelOrWithRNoFog) {
  backEnd.viewParms.camera.origin[0] = -64.0f;
  backEnd.refdef.flags = RDF_NOWORLDMODEL;
  DrawOverPicture(1);
  backEnd.refdef.flags = 0;
  EXPECT_TRUE(WindowIs(Halves(0xff0000, 0x00ff00), "no world model"));
  Cvar::SetCheatsAllowed(true);
  Cvar_Set("r_noFog", "1");
  DrawOverPicture(1);
  EXPECT_TRUE(WindowIs(Halves(0xff0000, 0x00ff00), "r_noFog"));
}

TEST_F(FogStages, TheEntitysPlaceInTheFogCounts) {
  // The eye at the origin sees an entity 64 units ahead deep in fog.
  backEnd.orientation.origin[0] = 64.0f;
  DrawOverPicture(1);
  EXPECT_TRUE(WindowIs(Halves(0xffff00, 0xffff00), "entity ahead"));
}

}  // namespace
