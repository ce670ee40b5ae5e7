// Frames on a started renderer, on the main thread and on the render thread ("r_smp", GLX here):
// the list runs and swaps, the frame start and end apply changed settings, and what ends a list
// early reaches the main thread.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/System.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/tests/RendererTestSupport.h"
#include "engine/renderer/tests/WindowCallHooks.h"
#include "engine/renderer/thread/RenderThread.h"
#include "engine/sys/GLWindow.h"

namespace {

// A command of the test's own that ends its list with a drop.
class DroppingCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override {
    Sys::Drop("the back end dropped on %s", Sys::OnMainThread() ? "the main thread" : "its own");
  }
};

std::string ThreadName(const ::testing::TestParamInfo<bool>& param) {
  return param.param ? "RenderThread" : "MainThread";
}

class Frames : public TestSupport::RendererTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    Cvar_Set("r_smp", GetParam() ? "1" : "0");
    ASSERT_TRUE(Start());
    ASSERT_EQ(glConfig.smpActive, GetParam());
  }
  // The renderer stops first: the render thread reads some of these.
  void TearDown() override {
    RendererTest::TearDown();
    Cvar_Set("r_smp", "0");
    for (const char* name : {"r_drawBuffer", "r_showSmp", "r_measureOverdraw", "r_checkGLErrors"}) {
      Cvar_Reset(name);
    }
  }

  void Frame() {
    const refexport_t& re = *GetRefAPI();
    re.BeginFrame();
    re.EndFrame(&frontEndMsec_, &backEndMsec_);
  }

  int frontEndMsec_ = -1;
  int backEndMsec_ = -1;
};

TEST_P(Frames, FramesRunTheirListsAndSwap) {
  const refexport_t& re = *GetRefAPI();
  const polyVert_t verts[3] = {};
  const float white[4] = {1, 1, 1, 1};
  int parities = 0;
  int swaps = TestSupport::WindowSwaps();
  for (int frame = 0; frame < 100; ++frame) {
    re.BeginFrame();
    re.SetColor(white);
    re.DrawStretchPic(0, 0, 10, 10, 0, 0, 1, 1, 0);
    re.Add2dPolys(verts, 3, 0);
    re.EndFrame(&frontEndMsec_, &backEndMsec_);
    parities += rendererGlobals.smpFrame;
  }
  EXPECT_GE(frontEndMsec_, 0);
  EXPECT_GE(backEndMsec_, 0);
  // The front end alternates between the records only with the render thread.
  EXPECT_EQ(parities, GetParam() ? 50 : 0);
  EXPECT_EQ(backEndData[1] != nullptr, GetParam());

  R_SyncRenderThread();
  EXPECT_EQ(TestSupport::WindowSwaps(), swaps + 100);
  EXPECT_NE(SDL_GL_GetCurrentContext(), nullptr);
  GLint drawBuffer = 0;
  glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
  EXPECT_EQ(drawBuffer, GL_BACK);

  Cvar_Set("r_drawBuffer", "GL_FRONT");
  Frame();
  R_SyncRenderThread();
  glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
  EXPECT_EQ(drawBuffer, GL_FRONT);
  // Drawing to the front buffer needs no swap.
  swaps = TestSupport::WindowSwaps();
  Frame();
  EXPECT_EQ(TestSupport::WindowSwaps(), swaps);
  Cvar_Set("r_drawBuffer", "GL_BACK");
  for (int frame = 0; frame < 10; ++frame) Frame();
  R_SyncRenderThread();
  EXPECT_EQ(TestSupport::WindowSwaps(), swaps + 10);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(Frames, TheRenderThreadsStateIsShownEachFrame) {
  Cvar_Set("r_showSmp", "1");
  capture.Clear();
  for (int frame = 0; frame < 5; ++frame) Frame();
  int shown = 0;
  for (const std::string& line : capture.Lines()) shown += line == "." || line == "R";
  // Only a render thread has a state to show, idle or still busy with the last list, at every
  // hand-over: each frame's, and those of the synchronisations the first frame start makes.
  if (GetParam()) {
    EXPECT_GE(shown, 5);
  } else {
    EXPECT_EQ(shown, 0);
  }
}

TEST_P(Frames, TheFrameStartAppliesChangedSettings) {
  Cvar_Set("r_measureOverdraw", "1");
  Frame();
  R_SyncRenderThread();
  EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
  GLint value = 0;
  glGetIntegerv(GL_STENCIL_FUNC, &value);
  EXPECT_EQ(value, GL_ALWAYS);
  glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &value);
  EXPECT_EQ(value, GL_INCR);
  glGetIntegerv(GL_STENCIL_FAIL, &value);
  EXPECT_EQ(value, GL_KEEP);
  EXPECT_EQ(r_measureOverdraw->modified, 0);
  Cvar_Set("r_measureOverdraw", "0");
  Frame();
  R_SyncRenderThread();
  EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
  EXPECT_EQ(r_measureOverdraw->modified, 0);

  Cvar_Set("r_textureMode", "GL_NEAREST");
  Frame();
  EXPECT_EQ(r_textureMode->modified, 0);
  Cvar_Reset("r_textureMode");

  // Errors are checked at the frame start, except while the render thread owns the context.
  Cvar_Set("r_checkGLErrors", "1");
  R_SyncRenderThread();
  glEnable(0x1234);
  capture.Clear();
  Frame();
  EXPECT_EQ(capture.Contains("OpenGL error GL_INVALID_ENUM detected at"), !GetParam());
  while (glGetError() != GL_NO_ERROR) {
  }
}

TEST_P(Frames, TheFrameEndSetsTheSwapIntervalWhereTheContextIs) {
  capture.Clear();
  Cvar::SetValue("r_swapInterval", "1");
  Frame();
  R_SyncRenderThread();
  EXPECT_FALSE(capture.Contains("No OpenGL context")) << capture.Lines().back();
  EXPECT_TRUE(SDL_GL_GetSwapInterval() == 1 || capture.Contains("Sync is unsupported"));
  Cvar::SetValue("r_swapInterval", "0");
  Frame();
  R_SyncRenderThread();
  EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);
}

TEST_P(Frames, ADropInTheBackEndReachesTheMainThread) {
  const refexport_t& re = *GetRefAPI();
  re.BeginFrame();
  R_GetCommandBuffer<DroppingCommand>();
  std::string dropped;
  try {
    re.EndFrame(nullptr, nullptr);
    // With the render thread the drop comes at the next hand-over.
    Frame();
  } catch (const Sys::DropErr& err) {
    dropped = err.message();
  }
  EXPECT_EQ(dropped, GetParam() ? "the back end dropped on its own"
                                : "the back end dropped on the main thread");
  // Frames go on, and the main thread gets the context back when it asks for it.
  for (int frame = 0; frame < 3; ++frame) Frame();
  R_SyncRenderThread();
  EXPECT_NE(SDL_GL_GetCurrentContext(), nullptr);
  EXPECT_NE(glGetString(GL_VENDOR), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Threads, Frames, ::testing::Bool(), ThreadName);

class RenderThreadFrames : public Frames {};

TEST_P(RenderThreadFrames, AStopGivesTheContextBackToTheMainThread) {
  SDL_GLContext context = SDL_GL_GetCurrentContext();
  Frame();
  // The list of the last frame may still run.
  GLimp_StopRenderThread();
  EXPECT_FALSE(glConfig.smpActive);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), context);
  EXPECT_NE(glGetString(GL_RENDERER), nullptr);
  // Without the thread the frames run on the main thread.
  Frame();
  EXPECT_EQ(SDL_GL_GetCurrentContext(), context);
}

TEST_P(RenderThreadFrames, ASecondStartReplacesTheThread) {
  Frame();
  R_SyncRenderThread();
  capture.Clear();
  GLimp_StartRenderThread(RB_ExecuteRenderCommands);
  EXPECT_TRUE(capture.Contains("Already a render thread? Trying to clean it up..."));
  EXPECT_TRUE(capture.Contains("Render thread terminating"));
  EXPECT_TRUE(glConfig.smpActive);
  for (int frame = 0; frame < 10; ++frame) Frame();
  R_SyncRenderThread();
  EXPECT_NE(glGetString(GL_VENDOR), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Threads, RenderThreadFrames, ::testing::Values(true), ThreadName);

}  // namespace

namespace {

bool restartQueued = false;

class WindowSettings : public TestSupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    restartQueued = false;
    Cmd_AddCommand("vid_restart", [] { restartQueued = true; });
  }
  void TearDown() override {
    Cmd_RemoveCommand("vid_restart");
    Cvar::SetValue("r_fullscreen", "off");
    Cvar::SetValue("r_noBorder", "off");
    RendererTest::TearDown();
  }
  void Frame() {
    GetRefAPI()->BeginFrame();
    GetRefAPI()->EndFrame(nullptr, nullptr);
    Cmd::ExecuteQueuedCommands();
  }
};

TEST_F(WindowSettings, TheFrameEndSwitchesFullscreenAndBorder) {
  ASSERT_TRUE(Start());
  Frame();
  EXPECT_FALSE(GLimp_IsFullscreen());
  Cvar::SetValue("r_fullscreen", "on");
  Frame();
  EXPECT_TRUE(GLimp_IsFullscreen());
  Cvar::SetValue("r_fullscreen", "off");
  Frame();
  EXPECT_FALSE(GLimp_IsFullscreen());
  Cvar::SetValue("r_noBorder", "on");
  Frame();
  EXPECT_NE(SDL_GetWindowFlags(GLimp_Window()) & SDL_WINDOW_BORDERLESS, 0u);
  EXPECT_FALSE(restartQueued);
}

TEST_F(WindowSettings, AFullscreenSwitchSDLRefusesAsksForARestart) {
  ASSERT_TRUE(Start());
  Frame();
  TestSupport::RefuseFullscreen(true);
  Cvar::SetValue("r_fullscreen", "on");
  Frame();
  TestSupport::RefuseFullscreen(false);
  EXPECT_TRUE(capture.Contains("SDL_SetWindowFullscreen failed: Couldn't find display mode match"));
  EXPECT_TRUE(capture.Contains("Trying vid_restart"));
  EXPECT_TRUE(restartQueued);
  EXPECT_FALSE(GLimp_IsFullscreen());
  // Asked once: the next frames leave the window as it is.
  restartQueued = false;
  Frame();
  EXPECT_FALSE(restartQueued);
}

}  // namespace
