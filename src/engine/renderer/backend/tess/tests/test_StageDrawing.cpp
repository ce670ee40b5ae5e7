// Stages of one surface drawn through the colour iterator on a started renderer: the stage colour
// generators, the texture matrices, the animMap frames, blending and the alpha test, checked
// against expected pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Surfaces.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/backend/tess/renderers/ShadowFill.h"
#include "engine/renderer/backend/tess/tests/StageDrawingFixture.h"
#include "engine/renderer/backend/tess/tests/WindowQuad.h"
#include "engine/renderer/cinematics/Videos.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/images/ImageCreation.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/shaders/registry/StageRenderers.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/tests/ImageComparison.h"
#include "engine/renderer/tests/RendererTestSupport.h"

namespace {

using TessTest::kAlphaTestGE128;
using TessTest::RowImage;
using TessTest::StageDrawing;
using TestSupport::RgbImage;

// The image is red on its left half and green on its right, so each row's two colours are those
// channels times the generated colour. The constant 128 gives 255 * 128 / 255 = 128, or 0x80, and
// the wave gives 0 + 1 * 0.25, about 64 or 0x40. Without an entity its colour counts as white, and
// one minus white is black.
TEST_F(StageDrawing, ColourGeneratorsTintTheImage) {
  struct Case {
    const char* label;
    colorSource_t rgbGen;
    waveForm_t wave;
    uint32_t left, right;
  };
  const Case cases[] = {
      {"identity", colorSource_t::IDENTITY, {}, 0xff0000, 0x00ff00},
      {"const", colorSource_t::CONST, {}, 0x800000, 0x008000},
      // Sawtooth at phase 0.25: a quarter.
      {"wave", colorSource_t::WAVE, {GF_SAWTOOTH, 0, 1, 0.25f, 1}, 0x400000, 0x004000},
      {"one minus entity without one", colorSource_t::ONE_MINUS_ENTITY, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    stage_->rgbGen = c.rgbGen;
    stage_->rgbWaveForm = c.wave;
    // Written for every case though only the const row expects it to show, so the other rows also
    // prove that their generators ignore it.
    const uint8_t constColor[4] = {128, 128, 128, 255};
    std::memcpy(stage_->constColor, constColor, 4);
    DrawQuad(0x0000ff);
    EXPECT_TRUE(WindowIs(Halves(c.left, c.right), c.label));
  }
}

// With the entity colour (128, 64, 255, 128) red keeps 128 (0x80) and green 64 (0x40). The inverse
// gives 127 (0x7f) and 191 (0xbf). An alpha of 128 mixes 128 of the image with 127 of the blue
// background.
TEST_F(StageDrawing, TheCurrentEntityAndLightColourTheStage) {
  frameEntity_t entity{};
  const uint8_t shaderColor[4] = {128, 64, 255, 128};
  std::memcpy(entity.e.shaderColor, shaderColor, 4);
  trRefLight_t light{};
  VectorSet(light.color, 0.25f, 1.0f, 0.5f);
  struct Case {
    const char* label;
    colorSource_t rgbGen;
    alphaSource_t alphaGen;
    bool withLight;
    uint32_t left, right;
  };
  const Case cases[] = {
      {"entity", colorSource_t::ENTITY, alphaSource_t::IDENTITY, false, 0x800000, 0x004000},
      {"one minus entity", colorSource_t::ONE_MINUS_ENTITY, alphaSource_t::IDENTITY, false,
       0x7f0000, 0x00bf00},
      // Half the entity's alpha over the blue background.
      {"entity alpha", colorSource_t::IDENTITY, alphaSource_t::ENTITY, false, 0x80007f, 0x00807f},
      {"one minus entity alpha", colorSource_t::IDENTITY, alphaSource_t::ONE_MINUS_ENTITY, false,
       0x7f0080, 0x007f80},
      // While lighting the light's colour stands for the entity's, and its alpha is whole.
      {"light", colorSource_t::ENTITY, alphaSource_t::ENTITY, true, 0x400000, 0x00ff00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    stage_->rgbGen = c.rgbGen;
    stage_->alphaGen = c.alphaGen;
    // Blending by source alpha is what makes the alpha generators visible: the blue background
    // shows through by one minus the stage's alpha, and not at all where that alpha is whole.
    stage_->glState =
        GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
    backEnd.currentEntity = &entity;
    backEnd.currentLight = c.withLight ? &light : nullptr;
    DrawQuad(0x0000ff);
    // Both pointers refer to locals of this test, so they are cleared right after the draw and
    // before a check could leave them dangling.
    backEnd.currentEntity = nullptr;
    backEnd.currentLight = nullptr;
    EXPECT_TRUE(WindowIs(Halves(c.left, c.right), c.label));
  }
}

TEST_F(StageDrawing, EntityTranslateScrollsByTheEntitysSpeeds) {
  frameEntity_t entity{};
  entity.e.shaderTexOffset[0] = 0.25f;
  // Cleared first so that only the entity's offset moves the image: 0.25 a second times 2 seconds
  // is 0.5, half the image's width.
  modifiers_[0] = {};
  modifiers_[0].kind = texModKind_t::ENTITY_TRANSLATE;
  stage_->bundles[TB_COLORMAP].texModCount = 1;
  // A quarter turn a second for two seconds swaps the halves.
  backEnd.refdef.timeSeconds = 2.0f;
  backEnd.currentEntity = &entity;
  DrawQuad(0x0000ff);
  backEnd.currentEntity = nullptr;
  EXPECT_TRUE(WindowIs(Halves(0x00ff00, 0xff0000), "entity-translate"));
}

// The scroll moves 0.5 a second, so 1 second gives 0.5 and 2 seconds give 1.0, which repeats the
// image exactly. The rotation of 180 degrees a second makes half a turn in 1 second.
TEST_F(StageDrawing, TexModsMoveTheImage) {
  struct Case {
    const char* label;
    texModKind_t kind;
    float time;
    uint32_t left, right;
  };
  const Case cases[] = {
      // Half a turn of the scroll swaps the halves, a whole one brings them back.
      {"scroll half", texModKind_t::SCROLL, 1.0f, 0x00ff00, 0xff0000},
      {"scroll whole", texModKind_t::SCROLL, 2.0f, 0xff0000, 0x00ff00},
      // Rotating half a turn about the centre mirrors s.
      {"rotate", texModKind_t::ROTATE, 1.0f, 0x00ff00, 0xff0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    modifiers_[0] = {};
    modifiers_[0].kind = c.kind;
    // Scroll and rotation speed are both filled in for every case; the kind alone decides which of
    // them takes effect.
    modifiers_[0].scroll[0] = 0.5f;
    modifiers_[0].rotationSpeed = 180.0f;
    stage_->bundles[TB_COLORMAP].texModCount = 1;
    backEnd.refdef.timeSeconds = c.time;
    DrawQuad(0x0000ff);
    EXPECT_TRUE(WindowIs(Halves(c.left, c.right), c.label));
  }
}

// The frame is the whole part of time times speed, wrapped by the image count: 1.5 gives frame 1,
// and 2.5 gives 2, which wraps to 0 with two images. A speed of zero or a negative time stays on
// frame 0.
TEST_F(StageDrawing, AnimMapShowsTheFrameOfTheTime) {
  textureBundle_t& bundle = stage_->bundles[TB_COLORMAP];
  bundle.images[0] = blue_;
  bundle.images[1] = redGreen_;
  bundle.imageCount = 2;
  struct Case {
    const char* label;
    float speed, time;
    bool second;
  };
  const Case cases[] = {
      {"first", 1.0f, 0.5f, false},        {"second", 1.0f, 1.5f, true},
      {"wrapped", 1.0f, 2.5f, false},      {"speed zero", 0.0f, 1.5f, false},
      {"before zero", 1.0f, -1.5f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    bundle.animationSpeed = c.speed;
    backEnd.refdef.timeSeconds = c.time;
    DrawQuad(0);
    EXPECT_TRUE(
        WindowIs(c.second ? Halves(0xff0000, 0x00ff00) : RgbImage(w_, h_, 0x0000ff), c.label));
  }
}

TEST_F(StageDrawing, AVideoThatDoesNotPlayShowsTheDefaultImage) {
  textureBundle_t& bundle = stage_->bundles[TB_COLORMAP];
  // The first picture is the stage's own image and the second the default image. They must differ,
  // or the later matches against the default would prove nothing.
  DrawQuad(0);
  RgbImage defaultLook = TestSupport::ReadWindow(w_, h_);
  bundle.images[0] = rendererGlobals.defaultImage;
  DrawQuad(0);
  RgbImage expected = TestSupport::ReadWindow(w_, h_);
  EXPECT_FALSE(
      TestSupport::ImagesMatch(defaultLook, expected, {}, testing::TempDir(), "not-default"));

  bundle.images[0] = redGreen_;
  bundle.showsVideo = true;
  // Opening a missing file still returns a handle of zero or more, so the fallback to the default
  // image has to happen when the stage is drawn. The handle -1 below covers a stage that has no
  // video at all.
  bundle.videoHandle = R_OpenVideo("video/missing.roq");
  ASSERT_GE(bundle.videoHandle, 0);
  DrawQuad(0);
  EXPECT_TRUE(WindowIs(expected, "video"));
  bundle.videoHandle = -1;
  DrawQuad(0);
  EXPECT_TRUE(WindowIs(expected, "no-video"));
}

// The image is white with alpha 0x40 on the left and 0xc0 on the right. Blended over blue, the
// left gets 64 in red and green and 64 + 191 = 255 in blue. The alpha test rejects 64 and passes
// 192 against its limit of 128, and the opaque row ignores alpha.
TEST_F(StageDrawing, BlendingAndTheAlphaTest) {
  stage_->bundles[TB_COLORMAP].images[0] = halfAlpha_;
  struct Case {
    const char* label;
    uint32_t state;
    uint32_t left, right;
  };
  const Case cases[] = {
      // Alpha 0x40 and 0xc0 over blue.
      {"blend", GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA, 0x4040ff, 0xc0c0ff},
      {"alpha test", kAlphaTestGE128, 0x0000ff, 0xffffff},
      {"opaque", 0, 0xffffff, 0xffffff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    stage_->glState = GLS_DEPTHTEST_DISABLE | c.state;
    DrawQuad(0x0000ff);
    EXPECT_TRUE(WindowIs(Halves(c.left, c.right), c.label));
  }
}

TEST_F(StageDrawing, AnInactiveStageDrawsNothing) {
  // A condition that evaluates to zero switches the stage off, so only the background remains. An
  // operation count of zero means no condition, which is the state restored at the end.
  stage_->condition.operations[0] = {exprOpcode_t::CONSTANT, 0.0f};
  stage_->condition.operationCount = 1;
  DrawQuad(0x0000ff);
  EXPECT_TRUE(WindowIs(RgbImage(w_, h_, 0x0000ff), "inactive"));
  stage_->condition.operationCount = 0;
}

// Each row sets the world and model light modes and draws the quad as a world or a model surface.
// Lightmap grey 0x80 halves the image at factor 1, while factor 2 brings it back to full colour.
// The full bright row also has factor 2 and must show the plain image.
TEST_F(StageDrawing, LightMappingInEachLightMode) {
  stage_->type = stageKind_t::DIFFUSEMAP;
  stage_->renderer = Render_lightMapping;
  RendererGlobals& g = rendererGlobals;
  image_t* halfLight = RowImage("test/lightmap", {0x808080ff});
  g.lightmaps = {halfLight};
  // One grid point, all ambient: twice its colour lights the model.
  const uint8_t gridPoint[4] = {64, 128, 32, 255};
  imageParams_t gridParams;
  gridParams.flags = ImageFlags::NoPicmip;
  gridParams.filter = FilterType::NEAREST;
  gridParams.wrapS = gridParams.wrapT = WrapType::EDGE_CLAMP;
  // A single grid point with clamped edges gives the same light wherever the quad is sampled.
  // Doubled, its red 64 becomes 128 (0x80) and its green 128 becomes 256, which is cut off at
  // 0xff.
  g.lightGrid1Image = R_Create3DImage("test/lightGrid", gridPoint, 1, 1, 1, gridParams);
  struct Case {
    const char* label;
    int worldLight, modelLight;
    bool bsp;
    int lightmapNum;
    float lightFactor;
    uint32_t left, right;
  };
  const Case cases[] = {
      {"full bright", 0, 0, false, -1, 2.0f, 0xff0000, 0x00ff00},
      // Vertex light: the vertex colours (half grey) light the surface.
      {"vertex", 0, 1, false, -1, 1.0f, 0x800000, 0x008000},
      {"lightmap", 3, 0, true, 0, 1.0f, 0x800000, 0x008000},
      {"lightmap with light factor", 3, 0, true, 0, 2.0f, 0xff0000, 0x00ff00},
      // A lightmap number past the list falls back to vertex light.
      {"missing lightmap", 3, 0, true, 1, 1.0f, 0x800000, 0x008000},
      // Models use the model mode even on a lightmapped world.
      {"model on a lightmapped world", 3, 0, false, 0, 1.0f, 0xff0000, 0x00ff00},
      {"grid", 3, 2, false, -1, 1.0f, 0x800000, 0x00ff00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    g.worldLightMode = c.worldLight;
    g.modelLightMode = c.modelLight;
    g.mapLightFactor = c.lightFactor;
    // The vertex colour is 128 in every row, so a row that expects full colour also shows that its
    // mode does not use the vertex colours.
    DrawQuad(0x0000ff, 128, c.bsp, c.lightmapNum);
    EXPECT_TRUE(WindowIs(Halves(c.left, c.right), c.label));
  }
  // These are globals of the renderer, so they go back to their plain values here; a lightmap or
  // light mode left behind would change the lighting of later draws.
  g.lightmaps.clear();
  g.lightGrid1Image = nullptr;
  g.worldLightMode = g.modelLightMode = 0;
  g.mapLightFactor = 1.0f;
}

TEST_F(StageDrawing, LightmapBlendStages) {
  // A style lightmap stage shows the surface's lightmap through the generic program.
  stage_->type = stageKind_t::STYLELIGHTMAP;
  stage_->renderer = Render_generic3D;
  // One lightmap of 0x40 under a light factor of 2 is expected as 0x80. Number 3 lies past this
  // list of one, and the stage then shows white.
  rendererGlobals.lightmaps = {RowImage("test/styleLightmap", {0x404040ff})};
  rendererGlobals.mapLightFactor = 2.0f;
  DrawQuad(0x0000ff, 255, true, 0);
  EXPECT_TRUE(WindowIs(RgbImage(w_, h_, 0x808080), "style-lightmap"));
  DrawQuad(0x0000ff, 255, true, 3);
  EXPECT_TRUE(WindowIs(RgbImage(w_, h_, 0xffffff), "style-lightmap-missing"));
  rendererGlobals.lightmaps.clear();
  rendererGlobals.mapLightFactor = 1.0f;
}

// Turns the stage into a screen map, with type and renderer changed together, and sets a half grey
// constant colour. The image therefore appears at half strength: blue 255 * 128 / 255 = 128, or
// 0x80.
void UseScreenMap(shaderStage_t* stage, image_t* image) {
  stage->type = stageKind_t::SCREENMAP;
  stage->renderer = Render_screen;
  stage->bundles[TB_COLORMAP].images[0] = image;
  stage->rgbGen = colorSource_t::CONST;
  const uint8_t constColor[4] = {128, 128, 128, 255};
  std::memcpy(stage->constColor, constColor, 4);
}

TEST_F(StageDrawing, ScreenMapsShowTheirImageInTheStageColour) {
  UseScreenMap(stage_, blue_);
  DrawQuad(0);
  EXPECT_TRUE(WindowIs(RgbImage(w_, h_, 0x000080), "screen"));
}

// With shadow maps (cg_shadows 2 and more, latched), whose programs exist only then.
class ShadowFillDrawing : public StageDrawing {
 protected:
  // The cvar must be latched before the renderer starts, because the start decides whether the
  // shadow programs exist.
  void BeforeStart() override {
    cg_shadows.Set(2);
    Cvar::Latch(cg_shadows);
  }
  void TearDown() override {
    // The base class tears down first, so the running renderer never sees the changed cvar; the
    // value 1 then applies to the next start.
    StageDrawing::TearDown();
    cg_shadows.Set(1);
    Cvar::Latch(cg_shadows);
  }
};

TEST_F(ShadowFillDrawing, CastersOnly) {
  // The fill writes distances into red and nothing into blue: blue pixels are what it left.
  auto filled = [&](int x0, int x1) {
    RgbImage window = TestSupport::ReadWindow(w_, h_);
    int count = 0;
    for (int y = 0; y < h_; ++y) {
      for (int x = x0; x < x1; ++x) count += window.At(x, y)[2] == 0 ? 1 : 0;
    }
    // Gives 1 when every pixel of the columns from x0 up to x1 was filled, 0 when none was, and -1
    // for a mixture, which no case expects and which therefore fails the check.
    return count == (x1 - x0) * h_ ? 1 : count == 0 ? 0 : -1;
  };
  struct Case {
    const char* label;
    bool casts;
    uint32_t state;
    int left, right;
  };
  const Case cases[] = {
      {"caster", true, 0, 1, 1},
      // The alpha test reads the stage's image: its left texel is transparent.
      {"alpha-tested caster", true, kAlphaTestGE128, 0, 1},
      {"not a caster", false, 0, 0, 0},
  };
  // The left alpha 0x40 is below the test's limit of 128 and the right 0xc0 above it, so the
  // alpha-tested caster fills only the right half. Without the alpha test the same image fills
  // both.
  stage_->bundles[TB_COLORMAP].images[0] = halfAlpha_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    stage_->doShadowFill = c.casts;
    stage_->glState = GLS_DEPTHTEST_DISABLE | c.state;
    GL_ClearColor(0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Draws through the helper directly because the batch needs the shadow fill iterator. The blue
    // clear just before it supplies the mark that filled() looks for.
    TessTest::DrawWindowQuad(Tess_StageIteratorShadowFill, shader_);
    EXPECT_EQ(filled(0, w_ / 2), c.left);
    // Starts one column past the middle, leaving out column w_ / 2, where the two halves of the
    // image meet and sampling could fall on either side.
    EXPECT_EQ(filled(w_ / 2 + 1, w_), c.right);
  }
}

// The debug views over the blue image: cheats, with the trace stream of a debug context.
class DebugDrawing : public StageDrawing {
 protected:
  // The context's debug settings are fixed when the context is created, so they have to be in
  // place before the renderer starts.
  void BeforeStart() override {
    Cvar::SetValue("r_glDebugProfile", "on");
    Cvar::SetValue("r_glDebugMode", "7");
  }
  void SetUp() override {
    StageDrawing::SetUp();
    stage_->bundles[TB_COLORMAP].images[0] = blue_;
    // The debug cvars are cheat-protected, so the tests can set them only once cheats are allowed.
    Cvar::SetCheatsAllowed(true);
  }
  void TearDown() override {
    for (const char* name : {"r_showTris", "r_showBatches", "r_debugSort", "r_logFile"}) {
      Cvar_Set(name, "0");
    }
    // Cheats stay allowed, as the program starts: later tests set cheat-protected cvars.
    StageDrawing::TearDown();
    // Reset after the base class has finished, so that the next renderer to start gets an ordinary
    // context.
    for (const char* name : {"r_glDebugProfile", "r_glDebugMode"}) Cvar_Reset(name);
  }

  // How many pixels of the window have the colour, within the drivers' rounding.
  int PixelsOf(uint32_t rgb) const {
    RgbImage window = TestSupport::ReadWindow(w_, h_);
    int count = 0;
    for (int y = 0; y < h_; ++y) {
      for (int x = 0; x < w_; ++x) {
        const uint8_t* p = window.At(x, y);
        bool same = true;
        for (int c = 0; c < 3; ++c) {
          // The shift picks red, green and blue in turn: 16, 8 and 0 bits for c = 0, 1 and 2. Each
          // channel may be off by 2, so 0x33 (51) accepts 49 to 53.
          same = same && std::abs(int(p[c]) - int(rgb >> (16 - 8 * c) & 0xff)) <= 2;
        }
        count += same ? 1 : 0;
      }
    }
    return count;
  }
};

TEST_F(DebugDrawing, ShowTrisOutlinesTheBatchInRed) {
  // The draw with the cvar off comes first, to show that the blue image holds no red of its own
  // that could be counted as outline.
  DrawQuad(0);
  EXPECT_EQ(PixelsOf(0xff0000), 0);
  Cvar_Set("r_showTris", "1");
  DrawQuad(0);
  // The diagonal and the edges: at least the diagonal's length, the rest still blue.
  EXPECT_GE(PixelsOf(0xff0000), w_);
  EXPECT_GT(PixelsOf(0x0000ff), w_ * h_ / 2);
}

TEST_F(DebugDrawing, ShowBatchesColoursEachBatchByItsNumber) {
  Cvar_Set("r_showBatches", "1");
  struct Case {
    int batchesBefore;
    uint32_t color;
  };
  // The batch's own number, counted before it is drawn, picks one of eight colours.
  for (const Case& c : {Case{0, 0xff0000}, Case{1, 0x00ff00}, Case{7, 0x333333}}) {
    SCOPED_TRACE(c.batchesBefore);
    // The counter is set by hand to choose the batch's number: 0, 1 and 7 before the draw make it
    // batch 1, 2 and 8, each with its own expected colour.
    backEnd.pc.batches = c.batchesBefore;
    DrawQuad(0);
    EXPECT_GE(PixelsOf(c.color), w_);
  }
}

// The limit is inclusive: with r_debugSort at 2, sorts 1 and 2 are drawn and 3 is skipped. A
// skipped batch must leave the grey background and must not raise the batch counter.
TEST_F(DebugDrawing, DebugSortDrawsOnlyShadersSortedUpToIt) {
  Cvar_Set("r_debugSort", "2");
  // The shader's own sort is kept and put back at the end, because the cases overwrite it in the
  // shader record itself.
  const float sort = shader_->sort;
  struct Case {
    float sort;
    bool drawn;
  };
  for (const Case& c : {Case{1, true}, Case{2, true}, Case{3, false}}) {
    SCOPED_TRACE(c.sort);
    shader_->sort = c.sort;
    const int batches = backEnd.pc.batches;
    DrawQuad(0x202020);
    EXPECT_EQ(PixelsOf(0x0000ff) == w_ * h_, c.drawn);
    EXPECT_EQ(backEnd.pc.batches - batches, c.drawn ? 1 : 0);
  }
  shader_->sort = sort;
}

TEST_F(DebugDrawing, TheLogFileTracesEachStepOfTheBatch) {
  // The outlines are switched on only so that the trace includes their DrawTris step.
  Cvar_Set("r_showTris", "1");
  Cvar_Set("r_logFile", "1");
  // Cleared after the cvars are set, so that the lines found below come from this one draw.
  capture.Clear();
  DrawQuad(0);
  Cvar_Set("r_logFile", "0");
  for (const char* line :
       {"--- Tess_Begin( surfaceShader = test/stages, lightShader = NULL, skipTangents = 0, "
        "lightmapNum = -1, fogNum = 0) ---",
        "--- Tess_StageIteratorColor( test/stages, 4 vertices, 2 triangles ) ---",
        "--- Tess_ComputeColor ---", "--- Render_generic3D ---", "--- DrawTris ---",
        "--- Tess_End ---"}) {
    EXPECT_TRUE(capture.Contains(line)) << line;
  }
  // Nothing is traced with it off.
  capture.Clear();
  DrawQuad(0);
  EXPECT_FALSE(capture.Contains("--- Tess_End ---"));
}

}  // namespace
