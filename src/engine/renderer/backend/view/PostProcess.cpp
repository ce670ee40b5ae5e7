#include "engine/renderer/backend/view/PostProcess.h"

#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/backend/view/ViewSetup.h"
#include "engine/renderer/buffers/Streaming.h"
#include "engine/renderer/commands/RenderCommands.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/MaterialViews.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr uint32_t kReplace = GLS_DEPTHTEST_DISABLE;
// Premultiplied: what the view did not draw leaves the window as it is.
constexpr uint32_t kOver =
    GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA | GLS_DEPTHTEST_DISABLE;
constexpr int kColorGradeUnit = 3;

bool HasWorld() { return (backEnd.refdef.flags & RDF_NOWORLDMODEL) == 0; }

void RenderFXAA() {
  GL_LogComment("--- RB_FXAA ---\n");
  if (backEnd.viewParms.recursionDepth != 0 || !HasWorld() || r_FXAA->integer == 0 ||
      gl_fxaaShader == nullptr) {
    return;
  }
  GL_State(kReplace);
  GL_Cull(CT_TWO_SIDED);
  GLShader_fxaa& program = *gl_fxaaShader;
  program.BindProgram(0);
  program.u_ColorMap::SetValueBindless(GL_BindToTMU(0, RB_CurrentMainImage()));
  RB_FlipMainFBO();
  RB_FullScreenPass(program);
}

// The view's picture onto the window with colour grading and gamma.
void RenderCameraEffects() {
  GL_LogComment("--- RB_CameraPostFX ---\n");
  GL_State(kReplace);
  GL_Cull(CT_TWO_SIDED);
  GLShader_cameraEffects& program = *gl_cameraEffectsShader;
  program.BindProgram(0);
  const float* weights = backEnd.viewParms.gradingWeights;
  program.u_ColorModulate::SetValue(weights[0], weights[1], weights[2], weights[3]);
  program.u_InverseGamma::SetValue(1.0f / r_gamma->value);
  R_BindNullFBO();
  program.u_CurrentMap::SetValueBindless(GL_BindToTMU(0, RB_CurrentMainImage()));
  if (glConfigExt.colorGrading) {
    program.u_ColorMap3D::SetValueBindless(
        GL_BindToTMU(kColorGradeUnit, rendererGlobals.colorGradeImage));
  }
  RB_FullScreenPass(program);
  GL_CheckErrors(__FILE__, __LINE__);
}

// Models of menus and the HUD are drawn into the main framebuffer like a world view, which was
// cleared transparent for them: its viewport goes over what the window shows, keeping the
// window's colours (no gamma or grading, as the 2D around them).
void CompositeOverWindow() {
  if (gl_screenShader == nullptr) return;
  GL_State(kOver);
  GL_Cull(CT_TWO_SIDED);
  GLShader_screen& program = *gl_screenShader;
  program.BindProgram(0);
  R_BindNullFBO();
  program.u_CurrentMap::SetValueBindless(GL_BindToTMU(0, RB_CurrentMainImage()));
  RB_FullScreenPass(program);
}

// The capture target takes the view's pixels as the window now shows them, opaque.
void ReadCaptureTarget() {
  const renderRefdef_t& refdef = backEnd.refdef;
  uint8_t* target = refdef.renderTarget;
  const int width = refdef.renderTargetWidth, height = refdef.renderTargetHeight;
  if (width <= 0 || height <= 0) return;
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, target);
  const std::size_t pixels = std::size_t(width) * std::size_t(height);
  for (std::size_t i = 0; i < pixels; ++i) target[i * 4 + 3] = 255;
}

}  // namespace

const RenderCommand* RB_PostProcessView(const RenderPostProcessCommand& command) {
  GL_LogComment("--- RenderPostProcessCommand::ExecuteSelf ---\n");
  if (tessStream.numIndexes != 0) Tess_End();
  backEnd.refdef = command.refdef;
  backEnd.viewParms = command.viewParms;
  // The next frame's surfaces are culled with this world scene's views.
  if (glConfigExt.usingMaterialSystem && HasWorld() && RB_MaterialCullingHook != nullptr) {
    RB_MaterialCullingHook(command.materialViews, command.viewParms);
  }
  RenderFXAA();
  if (!HasWorld()) {
    CompositeOverWindow();
  } else if (backEnd.viewParms.recursionDepth == 0) {
    RenderCameraEffects();
  }
  if (backEnd.refdef.renderTarget != nullptr) ReadCaptureTarget();
  GL_CheckErrors(__FILE__, __LINE__);
  return NextCommand(&command);
}
