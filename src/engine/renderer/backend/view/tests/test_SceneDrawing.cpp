// Scenes of polygons over script shaders drawn the way the client draws them: the export table's
// 2D calls and scenes between the frame's begin and end, on the main and on the render thread,
// compared with pictures the test computes.
#include <gtest/gtest.h>

#include "engine/renderer/backend/view/tests/ViewTestSupport.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

using TestSupport::RgbImage;
using TestSupport::ScreenQuad;

constexpr std::uint32_t kGrey = 0x404040;

class SceneDrawing : public TestSupport::ViewTest {};

INSTANTIATE_TEST_SUITE_P(Threads, SceneDrawing, ::testing::Bool(), TestSupport::ThreadName);

TEST_P(SceneDrawing, OpaqueAndTranslucentSurfacesOverAndUnderThe2D) {
  // The near quad hides the far one where they overlap, whatever their order; the additive quad
  // adds blue over the far one and over nothing; the view keeps the 2D around what it drew.
  const ScreenQuad farRed{200, 80, 80, 240, 160, 0xff0000};
  const ScreenQuad nearGreen{100, 40, 100, 120, 200, 0x00ff00};
  const ScreenQuad glowBlue{50, 160, 60, 300, 120, 0x000080};
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    Begin(kGrey);
    AddQuad(opaque_, nearGreen);
    AddQuad(opaque_, farRed);
    AddQuad(glow_, glowBlue);
    refdef_t view = View();
    re_.RenderScene(&view);
    // 2D after the scene lies over it.
    const float white[4] = {1, 1, 1, 1};
    re_.SetColor(white);
    re_.DrawStretchPic(10, 210, 20, 20, 0, 0, 1, 1, backgroundShader_);

    RgbImage expected(TestSupport::kWidth, TestSupport::kHeight, kGrey);
    expected.Fill(80, 80, 160, 80, 0xff0000);
    expected.Fill(40, 100, 80, 100, 0x00ff00);
    // Over the red: red plus blue; over nothing the view's transparent clear plus blue.
    expected.Fill(160, 60, 140, 60, 0x000080);
    expected.Fill(160, 80, 80, 40, 0xff0080);
    expected.Fill(10, 210, 20, 20, 0xffffff);
    RgbImage actual = Drawn();
    End();
    EXPECT_TRUE(Matches(actual, expected, "opaque-translucent"));
  }
}

TEST_P(SceneDrawing, AViewWithoutAWorldAppearsWithinItsViewportOnly) {
  // A menu model's view over part of the window: a quad larger than the view fills it.
  Begin(kGrey);
  AddQuad(opaque_, {100, -400, -400, 800, 800, 0x00ff00});
  refdef_t view = View();
  view.x = 40;
  view.y = 30;
  view.width = 160;
  view.height = 120;
  re_.RenderScene(&view);
  RgbImage actual = Drawn();
  End();
  RgbImage expected(TestSupport::kWidth, TestSupport::kHeight, kGrey);
  expected.Fill(40, 30, 160, 120, 0x00ff00);
  EXPECT_TRUE(Matches(actual, expected, "viewport"));
}

TEST_P(SceneDrawing, SurfacesOfOneEntityShaderFogAndLightmapShareADraw) {
  // No depth pre-pass: only the colour pass draws.
  for (qhandle_t handle : {opaque_, opaque2_})
    R_GetShaderByHandle(handle)->depthPassShader = nullptr;
  Begin(kGrey);
  R_SyncRenderThread();
  const int before = backEnd.pc.drawElements;
  AddQuad(opaque_, {100, 0, 0, 50, 50, 0xff0000});
  AddQuad(opaque_, {100, 60, 0, 110, 50, 0xff0000});
  AddQuad(opaque2_, {100, 120, 0, 170, 50, 0x00ff00});
  refdef_t view = View();
  re_.RenderScene(&view);
  RgbImage actual = Drawn();
  const int draws = backEnd.pc.drawElements - before;
  End();
  EXPECT_EQ(draws, 2) << "two surfaces of one shader in one draw, the third in its own";
  RgbImage expected(TestSupport::kWidth, TestSupport::kHeight, kGrey);
  expected.Fill(0, 0, 50, 50, 0xff0000);
  expected.Fill(60, 0, 50, 50, 0xff0000);
  expected.Fill(120, 0, 50, 50, 0x00ff00);
  EXPECT_TRUE(Matches(actual, expected, "batches"));
}

TEST_P(SceneDrawing, VisTestsMeasureWhatTheDepthPrePassLeavesVisible) {
  const qhandle_t hidden = re_.RegisterVisTest();
  const qhandle_t open = re_.RegisterVisTest();
  ASSERT_NE(hidden, 0);
  ASSERT_NE(open, 0);
  // A wall over the left half of the view at distance 100; one test behind it, one beside it.
  const vec3_t behind = {200, 50, 0};
  const vec3_t beside = {200, -100, 0};
  float hiddenResult = -1, openResult = -1;
  // The first frame issues the queries; a later one reads them once they are done.
  for (int frame = 0; frame < 4; ++frame) {
    Begin(kGrey);
    AddQuad(opaque_, {100, 0, 0, 160, 240, 0xff0000});
    re_.AddVisTestToScene(hidden, behind, 0, 10);
    re_.AddVisTestToScene(open, beside, 0, 10);
    refdef_t view = View();
    re_.RenderScene(&view);
    End();
    R_SyncRenderThread();
  }
  hiddenResult = re_.CheckVisibility(hidden);
  openResult = re_.CheckVisibility(open);
  EXPECT_FLOAT_EQ(hiddenResult, 0.0f);
  EXPECT_FLOAT_EQ(openResult, 1.0f);
  // A test that moves behind the wall is asked anew and measures its new place.
  for (int frame = 0; frame < 4; ++frame) {
    Begin(kGrey);
    AddQuad(opaque_, {100, 0, 0, 160, 240, 0xff0000});
    re_.AddVisTestToScene(open, behind, 0, 10);
    refdef_t view = View();
    re_.RenderScene(&view);
    End();
    R_SyncRenderThread();
  }
  EXPECT_FLOAT_EQ(re_.CheckVisibility(open), 0.0f);
  re_.ReleaseVisTest(hidden);
  re_.ReleaseVisTest(open);
}

}  // namespace
