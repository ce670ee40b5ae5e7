// The passes that need a world, a portal or a capture, on view commands a scene queued and the
// test then changed (no world loads yet), on the main and on the render thread.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/backend/view/tests/ViewTestSupport.h"
#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

using TestSupport::kHeight;
using TestSupport::kWidth;
using TestSupport::RgbImage;
using TestSupport::ScreenQuad;

class ViewCommands : public TestSupport::ViewTest {
 protected:
  void TearDown() override {
    Cvar_Set("r_gamma", "1");
    Cvar_Set("r_clear", "0");
    Cvar_Set("r_FXAA", "0");
    Cvar_Set("r_bloom", "0");
    Cvar_Set("r_ssao", "0");
    ViewTest::TearDown();
  }

  // A scene of one quad over the view's left half, queued.
  void QueueScene(const ScreenQuad& quad) {
    Begin(0);
    AddQuad(opaque_, quad);
    refdef_t view = View();
    re_.RenderScene(&view);
  }

  // The view as every command of the scene carries it.
  template <typename Change>
  static void ChangeViews(Change change) {
    for (auto* c : QueuedOf<ClearBufferCommand>()) change(c->refdef, c->viewParms);
    for (auto* c : QueuedOf<DrawViewCommand>()) change(c->refdef, c->viewParms);
    for (auto* c : QueuedOf<RenderPostProcessCommand>()) change(c->refdef, c->viewParms);
  }

  // The stencil of the main framebuffer the views drew into, rows from the bottom.
  static std::vector<uint8_t> MainStencil() {
    R_SyncRenderThread();
    R_BindFBO(rendererGlobals.fbos.main[backEnd.currentMainFBO]);
    std::vector<uint8_t> stencil(std::size_t(kWidth * kHeight));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    R_BindNullFBO();
    return stencil;
  }
};

INSTANTIATE_TEST_SUITE_P(Threads, ViewCommands, ::testing::Bool(), TestSupport::ThreadName);

TEST_P(ViewCommands, AHyperspaceViewIsAGreyOfItsTimeAlone) {
  QueueScene({100, 0, 0, 160, 240, 0xff0000});
  ChangeViews([](renderRefdef_t& refdef, viewParameters_t&) {
    refdef.flags |= RDF_GREY_CLEAR;
    refdef.time = 0x1280;  // grey 0x80
  });
  RgbImage actual = Drawn();
  End();
  EXPECT_TRUE(Matches(actual, RgbImage(kWidth, kHeight, 0x808080), "hyperspace"));
  R_SyncRenderThread();
  EXPECT_TRUE(backEnd.hyperspace);
}

TEST_P(ViewCommands, AWorldViewReachesTheWindowThroughGamma) {
  Cvar_Set("r_gamma", "2");
  Cvar_Set("r_clear", "1");
  QueueScene({100, -10, -10, 330, 250, 0x404040});
  ChangeViews([](renderRefdef_t& refdef, viewParameters_t&) { refdef.flags &= ~RDF_NOWORLDMODEL; });
  RgbImage actual = Drawn();
  End();
  // 255 × (64 / 255) ^ (1 / 2)
  EXPECT_TRUE(Matches(actual, RgbImage(kWidth, kHeight, 0x808080), "gamma"));
}

TEST_P(ViewCommands, MotionBlurAndFXAAEachFlipTheMainFramebufferAndKeepAFlatPicture) {
  Cvar_Set("r_FXAA", "1");
  Restart();
  ASSERT_NE(gl_fxaaShader, nullptr);
  ASSERT_NE(gl_motionblurShader, nullptr);
  Cvar_Set("r_clear", "1");
  for (bool blurred : {false, true}) {
    SCOPED_TRACE(blurred);
    R_SyncRenderThread();
    const int mainBefore = backEnd.currentMainFBO;
    QueueScene({100, -10, -10, 330, 250, 0x406080});
    ChangeViews([&](renderRefdef_t& refdef, viewParameters_t&) {
      refdef.flags &= ~RDF_NOWORLDMODEL;
      if (blurred) VectorSet(refdef.blurVector, 0.01f, 0, 0);
    });
    RgbImage actual = Drawn();
    const int flips = backEnd.currentMainFBO != mainBefore ? 1 : 2;
    End();
    // The camera effects read the framebuffer the last pass wrote.
    EXPECT_EQ(flips, blurred ? 2 : 1);
    EXPECT_TRUE(Matches(actual, RgbImage(kWidth, kHeight, 0x406080), "blur-fxaa"));
  }
}

TEST_P(ViewCommands, BloomMakesBrightSurfacesGlowIntoTheirSurroundings) {
  Cvar_Set("r_bloom", "1");
  Restart();
  ASSERT_TRUE(glConfigExt.bloom);
  Cvar_Set("r_clear", "1");
  QueueScene({100, -10, -10, 160, 250, 0xffffff});
  ChangeViews([](renderRefdef_t& refdef, viewParameters_t&) { refdef.flags &= ~RDF_NOWORLDMODEL; });
  RgbImage actual = Drawn();
  End();
  const int nearEdge = actual.At(164, 120)[0];
  const int farAway = actual.At(315, 120)[0];
  EXPECT_GT(nearEdge, 8) << "the glow beside the white half";
  EXPECT_LT(farAway, nearEdge);
  EXPECT_EQ(actual.At(80, 120)[0], 255);
}

TEST_P(ViewCommands, NegativeSSAOShowsTheOcclusionAlone) {
  Cvar_Set("r_ssao", "-1");
  Restart();
  if (gl_ssaoShader == nullptr) GTEST_SKIP() << "no texture gather";
  QueueScene({100, -10, -10, 330, 250, 0xff0000});
  ChangeViews([](renderRefdef_t& refdef, viewParameters_t&) { refdef.flags &= ~RDF_NOWORLDMODEL; });
  RgbImage actual = Drawn();
  End();
  // Grey levels of the occlusion over a white clear, nothing of the red surface.
  const uint8_t* centre = actual.At(160, 120);
  EXPECT_GT(centre[1], 128);
  EXPECT_NEAR(centre[0], centre[1], 3);
  EXPECT_NEAR(centre[2], centre[1], 3);
}

TEST_P(ViewCommands, TheCaptureTargetTakesTheViewOpaque) {
  QueueScene({100, 0, 0, 160, 240, 0xff0000});
  std::vector<uint8_t> target(std::size_t(kWidth * kHeight * 4), 0);
  ChangeViews([&](renderRefdef_t& refdef, viewParameters_t&) {
    refdef.renderTarget = target.data();
    refdef.renderTargetWidth = kWidth;
    refdef.renderTargetHeight = kHeight;
  });
  RgbImage window = Drawn();
  End();
  std::vector<uint8_t> rgb;
  bool opaque = true;
  for (std::size_t i = 0; i < target.size(); i += 4) {
    rgb.insert(rgb.end(), target.begin() + std::ptrdiff_t(i),
               target.begin() + std::ptrdiff_t(i) + 3);
    opaque = opaque && target[i + 3] == 255;
  }
  EXPECT_TRUE(opaque);
  EXPECT_TRUE(Matches(TestSupport::FromBottomUp(rgb.data(), kWidth, kHeight), window, "capture"));
}

TEST_P(ViewCommands, APortalViewClipsAtItsPortalPlane) {
  // Near the camera and beyond the portal plane 50 units ahead.
  Begin(0);
  AddQuad(opaque_, {30, 0, 0, 160, 240, 0xff0000});
  AddQuad(opaque_, {100, 160, 0, 320, 240, 0x00ff00});
  refdef_t view = View();
  re_.RenderScene(&view);
  ChangeViews([](renderRefdef_t&, viewParameters_t& parms) {
    parms.recursionDepth = 1;
    // Eye space looks along -z: what lies nearer than 50 units is cut off.
    VectorSet(parms.portalClipPlanes[4].normal, 0, 0, -1);
    parms.portalClipPlanes[4].dist = 50;
  });
  RgbImage actual = Drawn();
  End();
  RgbImage expected(kWidth, kHeight, 0);
  expected.Fill(160, 0, 160, 240, 0x00ff00);
  EXPECT_TRUE(Matches(actual, expected, "oblique-near-plane"));
}

TEST_P(ViewCommands, PortalLevelTwoRaisesTheStencilToThreeAndLeavesTwo) {
  QueueScene({100, 100, 50, 200, 150, 0xff0000});
  auto views = QueuedOf<DrawViewCommand>();
  ASSERT_FALSE(views.empty());
  const DrawViewCommand& scene = *views.back();
  drawSurf_t* portal = &scene.viewParms.drawSurfs[0];
  auto* clear = R_GetCommandBuffer<ClearBufferCommand>();
  ASSERT_NE(clear, nullptr);
  clear->refdef = scene.refdef;
  clear->viewParms = scene.viewParms;
  // The portal surface's own depth, which the portal then pushes to the far plane.
  auto* depthPass = R_GetCommandBuffer<DrawViewCommand>();
  ASSERT_NE(depthPass, nullptr);
  depthPass->refdef = scene.refdef;
  depthPass->viewParms = scene.viewParms;
  depthPass->depthPass = true;
  viewParameters_t parms = scene.viewParms;
  VectorSet(parms.portalClipPlanes[4].normal, 0, 0, -1);
  parms.portalClipPlanes[4].dist = 50;
  for (int level = 0; level <= 2; ++level) {
    auto* prepare = R_GetCommandBuffer<PreparePortalCommand>();
    ASSERT_NE(prepare, nullptr);
    prepare->refdef = scene.refdef;
    prepare->viewParms = parms;
    prepare->viewParms.recursionDepth = level;
    prepare->surface = portal;
  }
  // Between the commands the portal's view would draw; its pixels lie at the far plane.
  R_SyncRenderThread();
  R_BindFBO(rendererGlobals.fbos.main[backEnd.currentMainFBO]);
  float portalDepth = 0;
  glReadPixels(150, 100, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &portalDepth);
  EXPECT_EQ(portalDepth, 1.0f);
  auto* finalise = R_GetCommandBuffer<FinalisePortalCommand>();
  ASSERT_NE(finalise, nullptr);
  finalise->refdef = scene.refdef;
  finalise->viewParms = parms;
  finalise->viewParms.recursionDepth = 2;
  finalise->surface = portal;
  std::vector<uint8_t> stencil = MainStencil();
  End();
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool inside = x >= 100 && x < 200 && y >= kHeight - 150 && y < kHeight - 50;
      if (stencil[std::size_t(y * kWidth + x)] != (inside ? 2 : 0)) ++wrong;
    }
  }
  // Edge pixels a driver rounds the other way.
  EXPECT_LT(wrong, 2 * (100 + 100)) << "of " << kWidth * kHeight;
  EXPECT_EQ(stencil[std::size_t(100 * kWidth + 150)], 2);
  EXPECT_EQ(stencil[std::size_t(10 * kWidth + 10)], 0);
}

TEST_P(ViewCommands, EntitiesSplitBatchesUnlessTheShaderMergesThemAndDepthHacksDrawInFront) {
  // Without a depth pre-pass the colour pass writes the depth.
  shader_t& shader = *R_GetShaderByHandle(opaque_);
  shader.depthPassShader = nullptr;
  shader.stages[0].glState |= GLS_DEPTHMASK_TRUE;
  // Entities whose orientation is the world's: their surfaces stay where the quads are.
  static frameEntity_t first{}, second{}, hacked{};
  first.e.reType = second.e.reType = hacked.e.reType = RT_SPRITE;
  hacked.e.renderFlags = RF_DEPTHHACK;
  struct Case {
    bool mergeable;
    int draws;
  };
  // first | second | hacked | world in the sorted order; first and second merge where the shader
  // allows it, never across the change of depth range.
  for (const Case c : {Case{false, 4}, Case{true, 3}}) {
    SCOPED_TRACE(c.mergeable);
    shader.entityMergable = c.mergeable;
    Begin(0);
    R_SyncRenderThread();
    const int before = backEnd.pc.drawElements;
    AddQuad(opaque_, {100, 0, 0, 100, 100, 0xff0000});
    AddQuad(opaque_, {100, 100, 0, 200, 100, 0xff0000});
    // Far away but drawn over the nearer quad beside it.
    AddQuad(opaque_, {400, 150, 50, 250, 150, 0x0000ff});
    AddQuad(opaque_, {100, 200, 100, 300, 200, 0x00ff00});
    refdef_t view = View();
    re_.RenderScene(&view);
    const viewParameters_t& parms = QueuedOf<DrawViewCommand>().back()->viewParms;
    ASSERT_EQ(parms.numDrawSurfs, 4);
    // The quads by their corner: the first, the second entity's, the world's and the hacked.
    for (int i = 0; i < 4; ++i) {
      auto* poly = reinterpret_cast<const srfPoly_t*>(parms.drawSurfs[i].surface);
      const float depth = poly->verts[0].position[0];
      const float left = poly->verts[0].position[1];
      if (depth == 400)
        parms.drawSurfs[i].entity = &hacked;
      else if (left > 90)
        parms.drawSurfs[i].entity = &first;
      else if (left > 0)
        parms.drawSurfs[i].entity = &second;
    }
    RgbImage actual = Drawn();
    const int draws = backEnd.pc.drawElements - before;
    End();
    EXPECT_EQ(draws, c.draws);
    RgbImage expected(kWidth, kHeight, 0);
    expected.Fill(0, 0, 200, 100, 0xff0000);
    expected.Fill(200, 100, 100, 100, 0x00ff00);
    // In front of both, drawn before the one and after the other.
    expected.Fill(150, 50, 100, 100, 0x0000ff);
    EXPECT_TRUE(Matches(actual, expected, "entities"));
  }
}

}  // namespace
