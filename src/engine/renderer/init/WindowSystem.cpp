/*
 * Opens the window with its GL context and closes it again. GLimp_Init has two paths: with a
 * window still open it only rebuilds the shader set and the default GL state, otherwise it does
 * the full start. A nonzero glConfig.vidWidth marks the open window, and
 * GLimp_ShutdownWindowSystem clears it. Input hooks must be set before a full start to take part
 * in it.
 */
#include "engine/renderer/init/WindowSystem.h"

#include <cstdlib>

#include "engine/core/Log.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/Extensions.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/VendorDetection.h"
#include "engine/renderer/gl/Workarounds.h"
#include "engine/renderer/glsl/programs/ShaderManager.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/thread/RenderThread.h"
#include "engine/sys/GLWindow.h"
#include "engine/sys/GLimp.h"

namespace {

RendererInputHooks inputHooks;

constexpr int kFallbackMode = 3;
constexpr float kLightTileSize = 16.0f;

// Mesa reads its switches from the environment when the driver starts.
void SetMesaSwitches() {
  if (Workaround::mesaForceS3tc.Get()) setenv("force_s3tc_enable", "true", 1);
  if (Workaround::mesaIntelGma3ForceFragmentShader.Get()) setenv("fragment_shader", "true", 1);
  if (Workaround::mesaIntelGma3StubOcclusionQuery.Get()) {
    setenv("stub_occlusion_query", "true", 1);
  }
}

bool OpenWindow() {
  // A request to restart video is honoured once; any other failure, or a second one, goes on to
  // the fallback of mode 3 in a bordered window. If mode 3 was the one requested, there is no
  // further try.
  GLimpStartResult result =
      GLimp_StartDriverAndSetMode(r_mode->integer, r_fullscreen.Get(), !r_noBorder.Get());
  if (result == GLimpStartResult::RESTART_VIDEO) {
    Log::Warn("...restarting SDL Video");
    GLimp_QuitVideo();
    result = GLimp_StartDriverAndSetMode(r_mode->integer, r_fullscreen.Get(), !r_noBorder.Get());
  }
  if (result == GLimpStartResult::OK) return true;
  if (r_mode->integer != kFallbackMode) {
    glconfigLog.Notice("Setting r_mode %d failed, falling back on r_mode %d", r_mode->integer,
                       kFallbackMode);
    if (GLimp_StartDriverAndSetMode(kFallbackMode, false, true) == GLimpStartResult::OK) {
      return true;
    }
  }
  GLimp_QuitVideo();
  return false;
}

}  // namespace

void R_SetInputHooks(const RendererInputHooks& hooks) { inputHooks = hooks; }

bool GLimp_Init() {
  if (glConfig.vidWidth != 0) {
    GLSL_DestroyShaders();
    GLSL_InitShaders();
    GL_CheckErrors(__FILE__, __LINE__);
    GL_SetDefaultState();
    return true;
  }

  glConfig.driverType = GLDRV_ICD;
  Workaround::LatchAll();
  GLimp_RegisterMinimizeCommand();
  SetMesaSwitches();
  if (!OpenWindow()) return false;

  glConfig.hardwareType = GLHW_GENERIC;
  GLimp_DetectVendorsAndExtensions();
  GLimp_ChooseDriverClasses();
  GLimp_InitExtensions();

  if (inputHooks.init != nullptr) inputHooks.init(GLimp_Window());
  GL_CreateVertexArray();
  // Size of a 16-pixel light tile as a fraction of the window: at 1920 x 1080 the steps are 16 /
  // 1920 = 0.0083 and 16 / 1080 = 0.0148.
  glState.tileStep[0] = kLightTileSize / float(glConfig.vidWidth);
  glState.tileStep[1] = kLightTileSize / float(glConfig.vidHeight);
  GL_CheckErrors(__FILE__, __LINE__);

  GLSL_InitShaders();

  glConfig.smpActive = false;
  if (r_smp->integer != 0) GLimp_StartRenderThread(RB_ExecuteRenderCommands);

  GL_SetDefaultState();
  GL_CheckErrors(__FILE__, __LINE__);
  return true;
}

// GL objects are deleted while the context is still there, and the render thread is stopped before
// GLimp_Shutdown takes the context away.
void GLimp_ShutdownWindowSystem() {
  GLSL_DestroyShaders();
  GL_DeleteVertexArray();
  glconfigLog.Debug("Shutting down OpenGL subsystem");
  if (inputHooks.shutdown != nullptr) inputHooks.shutdown();
  if (glConfig.smpActive) {
    Log::Notice("Destroying renderer thread...");
    GLimp_StopRenderThread();
  }
  GLimp_Shutdown();
  glConfig = {};
  glState = {};
}
