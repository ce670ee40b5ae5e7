// "r_showCubeProbes" over a view looking down on a probe grid, window pixels as world units: each
// cube's top face shows its probe's +Z face, the eye's ray coming straight down.
#include <gtest/gtest.h>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/backend/debug/DebugUtils.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/tests/ImageComparison.h"
#include "engine/renderer/tests/ProbeTestSupport.h"
#include "engine/renderer/tests/RendererTestSupport.h"

namespace {

using TestSupport::RgbImage;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// The probes' +Z faces; their other faces are dark.
constexpr std::uint32_t kFirstTop = 0x2060ff;
constexpr std::uint32_t kSecondTop = 0xffc020;
constexpr std::uint32_t kRed = 0xff0000;

class CubeProbeDebug : public TestSupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    Cvar_Set("r_reflectionMapping", "1");
    Cvar_Set("r_physicalMapping", "0");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(glConfigExt.reflectionMapping);
    probes_[0] = {{0, 0, 0}, rendererGlobals.whiteCubeImage};
    probes_[1] = {{80.5f, 60.5f, 0},
                  TestSupport::ColouredCube(
                      "first", {0x400000, 0x400000, 0x004000, 0x004000, kFirstTop, 0x000040})};
    probes_[2] = {{240.5f, 60.5f, 0},
                  TestSupport::ColouredCube(
                      "second", {0x400000, 0x400000, 0x004000, 0x004000, kSecondTop, 0x000040})};
    TestSupport::UseProbes(probes_, 3);
    // Grid points at x 64, 128 and 192 on the row y 120: their cubes' edges lie on pixel borders.
    nodes_[0].contents = 0;
    VectorSet(nodes_[0].mins, 64, 120, 0);
    VectorSet(nodes_[0].maxs, 192, 120, 0);
    world_.numNodes = 1;
    world_.nodes = nodes_;
    TestSupport::UseGrid(world_, {3, 1, 1}, 64, cells_);
    rendererGlobals.world = &world_;
  }
  void TearDown() override {
    Cvar_Set("r_showCubeProbes", "0");
    TestSupport::ForgetProbes();
    rendererGlobals.world = nullptr;
    backEnd.refdef = {};
    backEnd.viewParms = {};
    R_BindNullFBO();
    RendererTest::TearDown();
    Cvar_Set("r_reflectionMapping", "0");
    Cvar_Set("r_physicalMapping", "1");
  }

  // Drawn over black into the main framebuffer, seen from far above eyeX along -z.
  RgbImage Drawn(const char* mode, float eyeX, std::uint32_t flags = 0) {
    R_SyncRenderThread();
    R_BindFBO(rendererGlobals.fbos.main[0]);
    GL_State(GLS_DEFAULT);
    GL_ClearWindow(0, 0, 0);
    glClear(GL_DEPTH_BUFFER_BIT);
    backEnd.projection2D = false;
    backEnd.refdef = {};
    backEnd.refdef.width = kWidth;
    backEnd.refdef.height = kHeight;
    backEnd.refdef.flags = flags;
    viewParameters_t& view = backEnd.viewParms;
    view = {};
    VectorSet(view.camera.origin, eyeX, 120.5f, 100000);
    MatrixIdentity(view.worldOrientation.modelViewMatrix);
    MatrixOrthoProjection(view.projectionMatrix, 0, kWidth, 0, kHeight, -1000, 1000);
    GL_LoadProjectionMatrix(view.projectionMatrix);
    GL_Viewport(0, 0, kWidth, kHeight);
    GL_Scissor(0, 0, kWidth, kHeight);
    Cvar_Set("r_showCubeProbes", mode);
    RB_RenderDebugUtils();
    return TestSupport::ReadWindow(kWidth, kHeight);
  }

  // The cube of 16 units round the point (y from the bottom) in that colour.
  static void Cube(RgbImage& image, float x, float y, std::uint32_t rgb) {
    image.Fill(int(x) - 8, kHeight - int(y) - 8, 16, 16, rgb);
  }
  // The outline of the 20-unit box round the point.
  static void Box(RgbImage& image, float x, float y, std::uint32_t rgb) {
    const int x0 = int(x) - 10, y0 = kHeight - 1 - (int(y) + 10);
    image.Fill(x0, y0, 21, 1, rgb);
    image.Fill(x0, y0 + 20, 21, 1, rgb);
    image.Fill(x0, y0, 1, 21, rgb);
    image.Fill(x0 + 20, y0, 1, 21, rgb);
  }

  static ::testing::AssertionResult Matches(const RgbImage& actual, const RgbImage& expected,
                                            const char* label) {
    // Box lines lie on pixel centres, and so do the edges of the cubes at the probes' origins: a
    // driver may round such an edge either way or leave out a line's last pixel.
    return TestSupport::ImagesMatch(actual, expected, {3, 300.0 / (kWidth * kHeight)},
                                    testing::TempDir(), label);
  }

  cubemapProbe_t probes_[3] = {};
  bspNode_t nodes_[1] = {};
  world_t world_{};
  std::uint32_t cells_[3] = {1, 2, 1};
};

TEST_F(CubeProbeDebug, GridCubesShowTheirCellsProbeAndTheNearestIsBoxed) {
  // The eye above the middle point's side nearer the first point: the nearest corners are the
  // middle cell's, whose probe is the second.
  const RgbImage drawn = Drawn("1", 150.5f);
  RgbImage expected(kWidth, kHeight, 0);
  Cube(expected, 64, 120, kFirstTop);
  Cube(expected, 128, 120, kSecondTop);
  Cube(expected, 192, 120, kFirstTop);
  Box(expected, 240.5f, 60.5f, kRed);
  EXPECT_TRUE(Matches(drawn, expected, "grid"));
}

TEST_F(CubeProbeDebug, EachProbeOnceAtItsOrigin) {
  for (const char* mode : {"2", "-3"}) {
    SCOPED_TRACE(mode);
    // Above the last point: its cell's probe is the first.
    const RgbImage drawn = Drawn(mode, 190.5f);
    RgbImage expected(kWidth, kHeight, 0);
    // Probe 0 at the world's origin: the corner of its white cube.
    expected.Fill(0, kHeight - 8, 8, 8, 0xffffff);
    Cube(expected, 80.5f, 60.5f, kFirstTop);
    Cube(expected, 240.5f, 60.5f, kSecondTop);
    Box(expected, 80.5f, 60.5f, kRed);
    EXPECT_TRUE(Matches(drawn, expected, "unique"));
  }
}

TEST_F(CubeProbeDebug, NothingUnlessBuiltAndInAWorldViewOfItsOwn) {
  const RgbImage black(kWidth, kHeight, 0);
  EXPECT_TRUE(Matches(Drawn("1", 150.5f, RDF_NOCUBEMAP), black, "probe view"));
  EXPECT_TRUE(Matches(Drawn("2", 150.5f, RDF_NOWORLDMODEL), black, "no world"));
  glConfigExt.reflectionCubeMapsBuilt = false;
  EXPECT_TRUE(Matches(Drawn("1", 150.5f), black, "not built"));
}

TEST_F(CubeProbeDebug, ACellNamingNoProbeShowsBlack) {
  cells_[1] = 7;
  const RgbImage drawn = Drawn("1", 190.5f);
  RgbImage expected(kWidth, kHeight, 0);
  Cube(expected, 64, 120, kFirstTop);
  Cube(expected, 192, 120, kFirstTop);
  Box(expected, 80.5f, 60.5f, kRed);
  EXPECT_TRUE(Matches(drawn, expected, "bad cell"));
}

}  // namespace
