// The 2D commands drawn into the window through the export table, on the main thread and on the
// render thread, compared with pictures the test computes.
#include <gtest/gtest.h>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/buffers/Streaming.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/tests/ImageComparison.h"
#include "engine/renderer/tests/RendererTestSupport.h"

namespace {

using TestSupport::RgbImage;

constexpr std::uint32_t kBackground = 0x000000;

polyVert_t Vertex(float x, float y, std::uint32_t rgb) {
  return {{x, y, 0}, {0, 0}, {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255}};
}

class Draw2D : public TestSupport::RendererTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    Cvar_Set("r_smp", GetParam() ? "1" : "0");
    ASSERT_TRUE(Start());
    ASSERT_EQ(glConfig.smpActive, GetParam());
    white_ = RE_RegisterShaderFromImage("test/white", rendererGlobals.whiteImage);
    ASSERT_NE(white_, 0);
    other_ = RE_RegisterShaderFromImage("test/white2", rendererGlobals.whiteImage);
    // A shader that culls: of triangles wound both ways, one would be lost.
    culled_ = RE_RegisterShaderFromImage("test/culled", rendererGlobals.whiteImage);
    R_GetShaderByHandle(culled_)->cull = faceCull_t::FRONT_SIDED;
  }
  void TearDown() override {
    RendererTest::TearDown();
    Cvar_Set("r_smp", "0");
  }

  const refexport_t& re = *GetRefAPI();

  // Begins a frame on a cleared window.
  void Begin() {
    R_SyncRenderThread();
    GL_ClearWindow(0, 0, 0);
    re.BeginFrame();
  }
  // Draws what was queued and reads the window before the swap.
  static RgbImage Drawn() {
    R_SyncRenderThread();
    return TestSupport::ReadWindow(glConfig.vidWidth, glConfig.vidHeight);
  }
  void End() { re.EndFrame(nullptr, nullptr); }

  ::testing::AssertionResult Matches(const RgbImage& expected, const char* label) {
    RgbImage actual = Drawn();
    End();
    // Shapes on whole pixels: the drivers may round colours, but every pixel is in place.
    return TestSupport::ImagesMatch(actual, expected, {2, 0.0}, testing::TempDir(), label);
  }

  static void SetColor(float r, float g, float b, float a) {
    const float color[4] = {r, g, b, a};
    GetRefAPI()->SetColor(color);
  }

  qhandle_t white_ = 0;
  qhandle_t other_ = 0;
  qhandle_t culled_ = 0;
};

TEST_P(Draw2D, PicturesOfOneShaderShareABatch) {
  Begin();
  BackEndCounters before = backEnd.pc;
  SetColor(1, 0, 0, 1);
  re.DrawStretchPic(10, 20, 50, 30, 0, 0, 1, 1, white_);
  SetColor(0, 1, 0, 1);
  re.DrawStretchPic(100, 20, 50, 30, 0, 0, 1, 1, white_);
  // Another shader ends the batch.
  SetColor(0, 0, 1, 1);
  re.DrawStretchPic(200, 20, 50, 30, 0, 0, 1, 1, other_);
  RgbImage expected(320, 240, kBackground);
  expected.Fill(10, 20, 50, 30, 0xff0000);
  expected.Fill(100, 20, 50, 30, 0x00ff00);
  expected.Fill(200, 20, 50, 30, 0x0000ff);
  RgbImage actual = Drawn();
  // The frame's end clears the counters.
  BackEndCounters after = backEnd.pc;
  End();
  EXPECT_TRUE(TestSupport::ImagesMatch(actual, expected, {}, testing::TempDir(), "two-batches"));
  // Two pictures in one batch of 8 vertices and 12 indexes, the third in its own.
  EXPECT_EQ(after.drawElements - before.drawElements, 2);
  EXPECT_EQ(after.vertexes - before.vertexes, 12);
  EXPECT_EQ(after.indexes - before.indexes, 18);
}

TEST_P(Draw2D, ColoursAreClampedBeforeTheByteConversion) {
  Begin();
  // 2 × 255 would wrap to 254 and -1 to 1 without the clamp.
  SetColor(2.0f, -1.0f, 0.5f, 1.0f);
  re.DrawStretchPic(0, 0, 320, 240, 0, 0, 1, 1, white_);
  EXPECT_TRUE(Matches(RgbImage(320, 240, 0xff007f), "clamped"));
}

TEST_P(Draw2D, GradientAndRotatedPictures) {
  Begin();
  SetColor(1, 1, 1, 1);
  const float red[4] = {1, 0, 0, 1};
  // A gradient of one row from white at the top to red at the bottom; the first half of a
  // 2-pixel quad takes the top colour at its pixel centre only approximately, so 4 rows.
  re.DrawStretchPicGradient(0, 0, 40, 1, 0, 0, 1, 1, white_, red, 0);
  // A square turned by 90 degrees covers itself.
  re.DrawRotatedPic(100, 100, 40, 40, 0, 0, 1, 1, white_, 90.0f);
  RgbImage actual = Drawn();
  End();
  RgbImage expected(320, 240, kBackground);
  expected.Fill(100, 100, 40, 40, 0xffffff);
  expected.Fill(0, 0, 40, 1, 0xff7f7f);
  EXPECT_TRUE(TestSupport::ImagesMatch(actual, expected, {2, 0.0}, testing::TempDir(), "rotated"))
      << "the gradient row is halfway between its corners";
}

TEST_P(Draw2D, PolygonsScissorAndTransform) {
  Begin();
  SetColor(1, 1, 1, 1);
  // A fan of four vertices: a quad in yellow.
  const polyVert_t fan[4] = {Vertex(10, 10, 0xffff00), Vertex(50, 10, 0xffff00),
                             Vertex(50, 50, 0xffff00), Vertex(10, 50, 0xffff00)};
  re.Add2dPolys(fan, 4, white_);
  // Two vertices make no triangle and reserve no indexes.
  re.Add2dPolys(fan, 2, white_);
  // Indexed triangles wound both ways, moved by the translation: both faces are drawn.
  const polyVert_t square[4] = {Vertex(0, 0, 0x00ffff), Vertex(30, 0, 0x00ffff),
                                Vertex(30, 30, 0x00ffff), Vertex(0, 30, 0x00ffff)};
  const int indexes[6] = {0, 1, 2, 0, 3, 2};
  re.Add2dPolysIndexed(square, 4, indexes, 6, 100, 10, culled_);
  // The scissor keeps the left half of a picture (window rows from the bottom).
  re.ScissorSet(200, 240 - 60, 20, 50);
  SetColor(1, 0, 1, 1);
  re.DrawStretchPic(200, 10, 40, 40, 0, 0, 1, 1, white_);
  re.ScissorEnable(false);
  // A transform moves a picture by (0, 100); a second replaces it, the reset ends it.
  matrix_t move;
  MatrixIdentity(move);
  move[13] = 50;
  re.SetMatrixTransform(move);
  move[13] = 100;
  re.SetMatrixTransform(move);
  SetColor(0, 1, 0, 1);
  re.DrawStretchPic(10, 10, 40, 40, 0, 0, 1, 1, white_);
  re.ResetMatrixTransform();
  re.ResetMatrixTransform();
  SetColor(0, 0, 1, 1);
  re.DrawStretchPic(280, 200, 20, 20, 0, 0, 1, 1, white_);

  RgbImage expected(320, 240, kBackground);
  expected.Fill(10, 10, 40, 40, 0xffff00);
  expected.Fill(100, 10, 30, 30, 0x00ffff);
  expected.Fill(200, 10, 20, 40, 0xff00ff);
  expected.Fill(10, 110, 40, 40, 0x00ff00);
  expected.Fill(280, 200, 20, 20, 0x0000ff);
  EXPECT_TRUE(Matches(expected, "polygons"));
  R_SyncRenderThread();
  EXPECT_FALSE(backEnd.transform2D);
  EXPECT_EQ(R_GetShaderByHandle(culled_)->cull, faceCull_t::FRONT_SIDED);
}

TEST_P(Draw2D, ATransformOpeningTheFrameMovesThePictures) {
  Begin();
  matrix_t move;
  MatrixIdentity(move);
  move[12] = 100;
  re.SetMatrixTransform(move);
  SetColor(1, 1, 1, 1);
  re.DrawStretchPic(10, 10, 40, 40, 0, 0, 1, 1, white_);
  re.ResetMatrixTransform();
  RgbImage expected(320, 240, kBackground);
  expected.Fill(110, 10, 40, 40, 0xffffff);
  EXPECT_TRUE(Matches(expected, "opening-transform"));
}

TEST_P(Draw2D, EveryStreamingModeDrawsTheBatches) {
  for (const char* switchOff : {"r_arb_map_buffer_range", "r_arb_buffer_storage"}) {
    SCOPED_TRACE(switchOff);
    Stop(true);
    Cvar::SetValue(switchOff, "off");
    ASSERT_TRUE(Start());
    Cvar::SetValue(switchOff, "on");
    ASSERT_NE(R_StreamingMode(), StreamingMode::C);
    qhandle_t white = RE_RegisterShaderFromImage("test/white", rendererGlobals.whiteImage);
    qhandle_t other = RE_RegisterShaderFromImage("test/white2", rendererGlobals.whiteImage);
    Begin();
    SetColor(1, 0, 0, 1);
    re.DrawStretchPic(10, 20, 50, 30, 0, 0, 1, 1, white);
    SetColor(0, 1, 0, 1);
    re.DrawStretchPic(100, 20, 50, 30, 0, 0, 1, 1, other);
    const polyVert_t fan[4] = {Vertex(10, 100, 0x0000ff), Vertex(60, 100, 0x0000ff),
                               Vertex(60, 150, 0x0000ff), Vertex(10, 150, 0x0000ff)};
    re.Add2dPolys(fan, 4, white);
    RgbImage expected(320, 240, kBackground);
    expected.Fill(10, 20, 50, 30, 0xff0000);
    expected.Fill(100, 20, 50, 30, 0x00ff00);
    expected.Fill(10, 100, 50, 50, 0x0000ff);
    EXPECT_TRUE(Matches(expected, switchOff));
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, Draw2D, ::testing::Bool(), TestSupport::ThreadName);

}  // namespace
