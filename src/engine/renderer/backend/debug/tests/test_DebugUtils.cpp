// The debug drawings over a view set up as the back end sets one up (projection, viewport, the
// view's world orientation), drawn into the main framebuffer and compared with pictures the test
// computes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/backend/debug/DebugUtils.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/state/WorldSurfaces.h"
#include "engine/renderer/tests/ImageComparison.h"
#include "engine/renderer/tests/RendererTestSupport.h"

namespace {

using TestSupport::RgbImage;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr std::uint32_t kYellow = 0xffff00;
constexpr std::uint32_t kRed = 0xff0000;
constexpr std::uint32_t kGreen = 0x00ff00;
constexpr std::uint32_t kWhite = 0xffffff;

class DebugUtils : public TestSupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    ASSERT_TRUE(Start());
    entities_ = std::make_unique<frameEntity_t[]>(2);
    std::memset(static_cast<void*>(entities_.get()), 0, sizeof(frameEntity_t) * 2);
  }
  void TearDown() override {
    for (const char* name :
         {"r_showEntityTransforms", "r_showSkeleton", "r_showLightTransforms", "r_showShadowLod"}) {
      Cvar_Set(name, "0");
    }
    backEnd.refdef = {};
    backEnd.viewParms = {};
    R_BindNullFBO();
    RendererTest::TearDown();
  }

  // A view whose world units are window pixels from the bottom left: lines at half units lie on
  // pixel centres, so both drivers light the same pixels.
  void SetUpView(int numEntities, trRefLight_t* lights, int numLights) {
    R_SyncRenderThread();
    // Into the main framebuffer, as the colour pass draws, with its depth buffer.
    R_BindFBO(rendererGlobals.fbos.main[0]);
    GL_State(GLS_DEFAULT);
    GL_ClearWindow(0, 0, 0);
    backEnd.projection2D = false;
    backEnd.refdef = {};
    backEnd.refdef.width = kWidth;
    backEnd.refdef.height = kHeight;
    backEnd.refdef.numEntities = numEntities;
    backEnd.refdef.entities = entities_.get();
    backEnd.refdef.numLights = numLights;
    backEnd.refdef.lights = lights;
    viewParameters_t& view = backEnd.viewParms;
    view = {};
    MatrixIdentity(view.worldOrientation.modelViewMatrix);
    MatrixOrthoProjection(view.projectionMatrix, 0, kWidth, 0, kHeight, -1000, 1000);
    GL_LoadProjectionMatrix(view.projectionMatrix);
    GL_Viewport(0, 0, kWidth, kHeight);
    GL_Scissor(0, 0, kWidth, kHeight);
  }

  static void PlaceEntity(frameEntity_t& entity, float x, float y) {
    refEntity_t& e = entity.e;
    e.reType = RT_MODEL;
    VectorSet(e.origin, x, y, 0);
    VectorSet(e.axis[0], 1, 0, 0);
    VectorSet(e.axis[1], 0, 1, 0);
    VectorSet(e.axis[2], 0, 0, 1);
  }

  // The outline of the square of pixels x0..x1, y0..y1 (window rows from the bottom).
  static void Outline(RgbImage& image, int x0, int y0, int x1, int y1, std::uint32_t rgb) {
    HorizontalLine(image, x0, x1, y0, rgb);
    HorizontalLine(image, x0, x1, y1, rgb);
    VerticalLine(image, x0, y0, y1, rgb);
    VerticalLine(image, x1, y0, y1, rgb);
  }
  static void HorizontalLine(RgbImage& image, int x0, int x1, int y, std::uint32_t rgb) {
    image.Fill(x0, kHeight - 1 - y, x1 - x0 + 1, 1, rgb);
  }
  static void VerticalLine(RgbImage& image, int x, int y0, int y1, std::uint32_t rgb) {
    image.Fill(x, kHeight - 1 - y1, 1, y1 - y0 + 1, rgb);
  }

  // The drivers may leave out a line's last pixel.
  static ::testing::AssertionResult Matches(const RgbImage& expected, const char* label) {
    // Reads the bound main framebuffer.
    RgbImage actual = TestSupport::ReadWindow(kWidth, kHeight);
    return TestSupport::ImagesMatch(actual, expected, {2, 30.0 / (kWidth * kHeight)},
                                    testing::TempDir(), label);
  }

  std::unique_ptr<frameEntity_t[]> entities_;
};

TEST_F(DebugUtils, NothingIsDrawnWithTheCvarsOff) {
  PlaceEntity(entities_[0], 100.5f, 100.5f);
  SetUpView(1, nullptr, 0);
  RB_RenderDebugUtils();
  EXPECT_TRUE(Matches(RgbImage(kWidth, kHeight, 0), "off"));
}

TEST_F(DebugUtils, EntityBoundsAndAxesOverAnyDepth) {
  frameEntity_t& entity = entities_[0];
  PlaceEntity(entity, 100.5f, 100.5f);
  VectorSet(entity.localBounds[0], -20, -20, -20);
  VectorSet(entity.localBounds[1], 20, 20, 20);
  // A sprite has no bounds to show.
  PlaceEntity(entities_[1], 200.5f, 200.5f);
  entities_[1].e.reType = RT_SPRITE;
  SetUpView(2, nullptr, 0);
  // Everything lies behind the depth buffer's content: the drawings test no depth.
  glClearDepth(0.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  glClearDepth(1.0);
  Cvar_Set("r_showEntityTransforms", "1");
  RB_RenderDebugUtils();

  RgbImage expected(kWidth, kHeight, 0);
  Outline(expected, 80, 80, 120, 120, kYellow);
  // Forward and left, 16 units; up points at the viewer.
  HorizontalLine(expected, 100, 116, 100, kRed);
  VerticalLine(expected, 100, 100, 116, kGreen);
  EXPECT_TRUE(Matches(expected, "entity"));
}

TEST_F(DebugUtils, BonesOfRelativeAndAbsoluteSkeletons) {
  // Relative: bone 1 turns a quarter to the left, so bone 2's step down becomes a step right.
  const float half = std::sqrt(0.5f);
  const struct {
    refSkeletonType_t type;
    float x;
    vec3_t trans[3];
    quat_t rot1;
  } cases[] = {
      {SK_RELATIVE, 40.5f, {{0, 0, 0}, {0, 30, 0}, {0, -30, 0}}, {0, 0, half, half}},
      {SK_ABSOLUTE, 140.5f, {{0, 0, 0}, {0, 30, 0}, {30, 30, 0}}, {0, 0, 0, 1}},
  };
  RgbImage expected(kWidth, kHeight, 0);
  for (int i = 0; i < 2; ++i) {
    frameEntity_t& entity = entities_[i];
    PlaceEntity(entity, cases[i].x, 60.5f);
    refSkeleton_t& skeleton = entity.e.skeleton;
    skeleton.type = cases[i].type;
    skeleton.numBones = 4;
    for (int b = 0; b < 3; ++b) {
      refBone_t& bone = skeleton.bones[b];
      bone.parentIndex = b - 1;
      VectorCopy(cases[i].trans[b], bone.t.trans);
      bone.t.rot[3] = 1;
      bone.t.scale = 1;
    }
    for (int k = 0; k < 4; ++k) skeleton.bones[1].t.rot[k] = cases[i].rot1[k];
    // A bone naming itself as parent stands alone rather than looping.
    skeleton.bones[3] = skeleton.bones[0];
    skeleton.bones[3].parentIndex = 3;
    int x = int(cases[i].x);
    VerticalLine(expected, x, 60, 90, kWhite);
    HorizontalLine(expected, x, x + 30, 90, kWhite);
  }
  SetUpView(2, nullptr, 0);
  Cvar_Set("r_showSkeleton", "1");
  RB_RenderDebugUtils();
  EXPECT_TRUE(Matches(expected, "skeleton"));
}

TEST_F(DebugUtils, LightVolumesInTheLightsColour) {
  trRefLight_t lights[2] = {};
  // An omni light's cube around its centre, offset from the origin.
  lights[0].type = RL_OMNI;
  VectorSet(lights[0].origin, 250.5f, 180.5f, 0);
  VectorSet(lights[0].center, 10, 0, 0);
  lights[0].rotation[3] = 1;
  VectorSet(lights[0].color, 0, 1, 0);
  lights[0].radius = 20;
  // A projective light aimed down the window: its far face is seen edge-on as a line, its sides
  // as diagonals.
  lights[1].type = RL_PROJ;
  VectorSet(lights[1].origin, 100.5f, 230.5f, 0);
  lights[1].rotation[3] = 1;
  VectorSet(lights[1].color, 1, 0, 0);
  VectorSet(lights[1].projTarget, 0, -40, 0);
  VectorSet(lights[1].projRight, 40, 0, 0);
  VectorSet(lights[1].projUp, 0, 0, 20);
  for (const char* cvar : {"r_showLightTransforms", "r_showShadowLod"}) {
    SCOPED_TRACE(cvar);
    if (std::strcmp(cvar, "r_showShadowLod") == 0) {
      // By shadow level instead: 1 is green, 0 red, whatever the lights' colours.
      for (trRefLight_t& light : lights) VectorSet(light.color, 0, 0, 1);
      lights[0].shadowLod = 1;
      lights[1].shadowLod = 0;
    }
    SetUpView(0, lights, 2);
    Cvar_Set(cvar, "1");
    RB_RenderDebugUtils();
    Cvar_Set(cvar, "0");
    RgbImage expected(kWidth, kHeight, 0);
    Outline(expected, 240, 160, 280, 200, kGreen);
    HorizontalLine(expected, 60, 140, 190, kRed);
    for (int k = 0; k <= 40; ++k) {
      expected.Fill(100 - k, kHeight - 1 - (230 - k), 1, 1, kRed);
      expected.Fill(100 + k, kHeight - 1 - (230 - k), 1, 1, kRed);
    }
    // The origins' axes: forward and left.
    HorizontalLine(expected, 250, 266, 180, kRed);
    VerticalLine(expected, 250, 180, 196, kGreen);
    HorizontalLine(expected, 100, 116, 230, kRed);
    VerticalLine(expected, 100, 230, kHeight - 1, kGreen);
    EXPECT_TRUE(Matches(expected, "lights"));
  }
}

TEST_F(DebugUtils, InteractionBoundsAndScissorsOfEachLight) {
  trRefLight_t lights[2] = {};
  VectorSet(lights[0].color, 0, 1, 0);
  VectorSet(lights[1].color, 1, 0, 0);
  frameEntity_t& entity = entities_[0];
  VectorSet(entity.worldBounds[0], 40.5f, 40.5f, -5);
  VectorSet(entity.worldBounds[1], 70.5f, 60.5f, 5);
  const auto interaction = [](trRefLight_t* light, frameEntity_t* lit, int type, int x, int y) {
    interaction_t i = {};
    i.type = type;
    i.light = light;
    i.entity = lit;
    i.scissorX = int16_t(x);
    i.scissorY = int16_t(y);
    i.scissorWidth = 50;
    i.scissorHeight = 40;
    return i;
  };
  // The first light lights the entity and a world face and has another face only as a shadow
  // caster; the second only lets the entity cast a shadow: neither of those shows as lit.
  // A world face the first light lights, and one it only lets cast.
  srfTriangles_t litFace{}, shadowFace{};
  litFace.surfaceType = shadowFace.surfaceType = SF_FACE;
  VectorSet(litFace.bounds[0], 100.5f, 150.5f, 0);
  VectorSet(litFace.bounds[1], 120.5f, 180.5f, 0);
  VectorSet(shadowFace.bounds[0], 10.5f, 10.5f, 0);
  VectorSet(shadowFace.bounds[1], 20.5f, 20.5f, 0);
  interaction_t interactions[] = {
      interaction(&lights[0], &entity, 1, 150, 100),
      interaction(&lights[0], &rendererGlobals.worldEntity, 1, 150, 100),
      interaction(&lights[0], &rendererGlobals.worldEntity, 2, 150, 100),
      interaction(&lights[1], &entity, 2, 230, 30),
  };
  interactions[1].surface = reinterpret_cast<int32_t*>(&litFace.surfaceType);
  interactions[2].surface = reinterpret_cast<int32_t*>(&shadowFace.surfaceType);
  SetUpView(1, lights, 2);
  backEnd.viewParms.interactions = interactions;
  backEnd.viewParms.numInteractions = 4;

  const struct {
    const char* cvar;
    bool bounds, scissors;
  } cases[] = {{"r_showLightInteractions", true, false}, {"r_showLightScissors", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cvar);
    GL_ClearWindow(0, 0, 0);
    Cvar_Set(c.cvar, "1");
    RB_RenderDebugUtils();
    Cvar_Set(c.cvar, "0");
    RgbImage expected(kWidth, kHeight, 0);
    if (c.bounds) {
      Outline(expected, 40, 40, 70, 60, kGreen);
      Outline(expected, 100, 150, 120, 180, kGreen);
    }
    if (c.scissors) {
      Outline(expected, 150, 100, 199, 139, kGreen);
      Outline(expected, 230, 30, 279, 69, kRed);
    }
    EXPECT_TRUE(Matches(expected, c.cvar));
  }
  EXPECT_EQ(glState.stackIndex, 0) << "the scissors' projection is popped";
}

// A world of one node and one leaf, and a light grid of one point, for the world's drawings.
class WorldDebugUtils : public DebugUtils {
 protected:
  void SetUp() override {
    DebugUtils::SetUp();
    nodes_[0].contents = -1;
    VectorSet(nodes_[0].mins, 50.5f, 50.5f, -10);
    VectorSet(nodes_[0].maxs, 150.5f, 150.5f, 10);
    nodes_[1].contents = 0;
    VectorSet(nodes_[1].mins, 60.5f, 60.5f, -5);
    VectorSet(nodes_[1].maxs, 90.5f, 90.5f, 5);
    world_.numNodes = 2;
    world_.numDecisionNodes = 1;
    world_.nodes = nodes_;
    // Green at a quarter ambient share, its light coming from -x.
    const uint8_t colour[4] = {0, 255, 0, 64};
    const uint8_t direction[4] = {1, 128, 128, 0};
    std::memcpy(gridColour_, colour, sizeof(colour));
    std::memcpy(gridDirection_, direction, sizeof(direction));
    world_.lightGridBounds[0] = world_.lightGridBounds[1] = world_.lightGridBounds[2] = 1;
    VectorSet(world_.lightGridOrigin, 200.5f, 100.5f, 0);
    VectorSet(world_.lightGridSize, 64, 64, 128);
    world_.numLightGridPoints = 1;
    world_.lightGridData1 = gridColour_;
    world_.lightGridData2 = gridDirection_;
    rendererGlobals.world = &world_;
  }
  void TearDown() override {
    rendererGlobals.world = nullptr;
    Cvar_Set("r_showBspNodes", "0");
    Cvar_Set("r_showLightGrid", "0");
    DebugUtils::TearDown();
  }

  // The brightest green in the columns x0..x1 of rows 98..102 (from the bottom).
  static int GreenIn(const RgbImage& image, int x0, int x1) {
    int green = 0;
    for (int x = x0; x <= x1; ++x) {
      for (int y = 98; y <= 102; ++y) green = std::max(green, int(image.At(x, kHeight - 1 - y)[1]));
    }
    return green;
  }

  world_t world_{};
  bspNode_t nodes_[2] = {};
  uint8_t gridColour_[4];
  uint8_t gridDirection_[4];
};

TEST_F(WorldDebugUtils, NodeAndLeafBoundsBySetting) {
  constexpr std::uint32_t kCyan = 0x00ffff;
  const struct {
    const char* value;
    bool node, leaf;
  } cases[] = {{"1", true, true}, {"2", false, true}, {"3", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    SetUpView(0, nullptr, 0);
    Cvar_Set("r_showBspNodes", c.value);
    RB_RenderDebugUtils();
    RgbImage expected(kWidth, kHeight, 0);
    if (c.node) Outline(expected, 50, 50, 150, 150, kWhite);
    if (c.leaf) Outline(expected, 60, 60, 90, 90, kCyan);
    EXPECT_TRUE(Matches(expected, "nodes"));
  }
  // A view without the world shows none of it.
  SetUpView(0, nullptr, 0);
  backEnd.refdef.flags = RDF_NOWORLDMODEL;
  RB_RenderDebugUtils();
  EXPECT_TRUE(Matches(RgbImage(kWidth, kHeight, 0), "no world"));
}

TEST_F(WorldDebugUtils, GridPointsNearTheEyePointAwayFromTheirLight) {
  Cvar_Set("r_showLightGrid", "1");
  SetUpView(0, nullptr, 0);
  VectorSet(backEnd.viewParms.camera.origin, 200.5f, 300.5f, 0);
  RB_RenderDebugUtils();
  RgbImage drawn = TestSupport::ReadWindow(kWidth, kHeight);
  // The ambient tetrahedron from the point to its base 1.6 units along +x, half bright; the
  // directed one on to its tip 8 units along, at full brightness; nothing beyond.
  const int ambient = GreenIn(drawn, 200, 201);
  EXPECT_GT(ambient, 80);
  EXPECT_LT(ambient, 180);
  EXPECT_GT(GreenIn(drawn, 204, 207), 230);
  EXPECT_EQ(GreenIn(drawn, 211, 230), 0);
  EXPECT_EQ(GreenIn(drawn, 180, 198), 0);

  // 1024 units or more from the eye the point is left out.
  SetUpView(0, nullptr, 0);
  VectorSet(backEnd.viewParms.camera.origin, 200.5f + 1024, 100.5f, 0);
  RB_RenderDebugUtils();
  EXPECT_TRUE(Matches(RgbImage(kWidth, kHeight, 0), "far grid"));
}

}  // namespace
