// "r_measureOverdraw": the swap adds the main framebuffer's stencil bytes to the overdraw counter,
// on the main thread and on the render thread.
#include <gtest/gtest.h>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/commands/RenderCommands.h"
#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/tests/RendererTestSupport.h"

namespace {

class Overdraw : public TestSupport::RendererTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    Cvar_Set("r_smp", GetParam() ? "1" : "0");
    ASSERT_TRUE(Start());
    ASSERT_EQ(glConfig.smpActive, GetParam());
    ASSERT_NE(rendererGlobals.fbos.main[0], nullptr);
  }
  void TearDown() override {
    Cvar_Set("r_measureOverdraw", "0");
    RendererTest::TearDown();
    Cvar_Set("r_smp", "0");
  }

  // Stencil 1 over the 320 x 240 window, 200 in a 10 x 10 square and 255 at the largest value in a
  // 3 x 5 one near the right edge.
  static std::int64_t WritePattern() {
    R_SyncRenderThread();
    R_BindFBO(rendererGlobals.fbos.main[0]);
    glStencilMask(0xff);
    const struct {
      int x, y, w, h, value;
    } areas[] = {{0, 0, 320, 240, 1}, {20, 30, 10, 10, 200}, {301, 7, 3, 5, 255}};
    for (const auto& area : areas) {
      GL_Scissor(area.x, area.y, area.w, area.h);
      glClearStencil(area.value);
      glClear(GL_STENCIL_BUFFER_BIT);
    }
    GL_Scissor(0, 0, 320, 240);
    // The state cache's clear value again.
    glClearStencil(glState.clearStencil);
    R_BindNullFBO();
    return 320 * 240 - 100 - 15 + 100 * 200 + 15 * 255;
  }

  // The counter as the frame's list left it: the next frame's hand-over clears it.
  static std::int64_t OverdrawOfAFrame() {
    const refexport_t& re = *GetRefAPI();
    re.BeginFrame();
    re.EndFrame(nullptr, nullptr);
    R_SyncRenderThread();
    return backEnd.pc.overDraw;
  }
};

TEST_P(Overdraw, TheSwapSumsTheMainFramebuffersStencil) {
  std::int64_t sum = WritePattern();
  EXPECT_EQ(OverdrawOfAFrame(), 0) << "nothing is read while the cvar is off";

  Cvar_Set("r_measureOverdraw", "1");
  EXPECT_EQ(OverdrawOfAFrame(), sum);
  // The buffer kept from the first read serves the second.
  EXPECT_EQ(OverdrawOfAFrame(), sum);
  EXPECT_EQ(glState.currentFBO, nullptr) << "the window stays bound for the swap";
}

INSTANTIATE_TEST_SUITE_P(Threads, Overdraw, ::testing::Bool(), TestSupport::ThreadName);

}  // namespace
