// Stages that show an image of the screen or of the sky: screen maps, portal maps (fading out
// with distance) and sky-box maps.
#include "engine/renderer/backend/tess/StageSetup.h"
#include "engine/renderer/backend/tess/renderers/RendererSteps.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/shaders/registry/StageRenderers.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// Programs of position only read the colour attribute as a constant: the stage colour for the
// draw, white again afterwards as every other program expects.
class ConstantColor {
 public:
  ConstantColor() { glVertexAttrib4fv(ATTR_INDEX_COLOR, tess.svars.color); }
  ~ConstantColor() { glVertexAttrib4f(ATTR_INDEX_COLOR, 1.0f, 1.0f, 1.0f, 1.0f); }
  ConstantColor(const ConstantColor&) = delete;
  ConstantColor& operator=(const ConstantColor&) = delete;
};

// The bundle's image over the batch, placed by the current transform.
template <typename Program>
void DrawScreenImage(Program& program, const shaderStage_t& stage, const char* name) {
  program.u_ModelViewProjectionMatrix::SetValue(
      false, glState.modelViewProjectionMatrix[glState.stackIndex]);
  program.u_CurrentMap::SetValueBindless(GL_BindTextureBundle(0, &stage.bundles[TB_COLORMAP]));
  DrawStage(program, name);
}

}  // namespace

void Render_screen(shaderStage_t* stage) {
  GL_State(stage->glState);
  GLShader_screen& program = *gl_screenShader;
  program.BindProgram(0);
  ConstantColor color;
  DrawScreenImage(program, *stage, "Render_screen");
}

void Render_portal(shaderStage_t* stage) {
  // Without portal views (r_noportals) the program is not made.
  if (gl_portalShader == nullptr) return;
  GL_State(stage->glState);
  GLShader_portal& program = *gl_portalShader;
  program.BindProgram(0);
  ConstantColor color;
  program.u_InversePortalRange::SetValue(1.0f / tess.surfaceShader->portalRange);
  program.u_ModelViewMatrix::SetValue(false, glState.modelViewMatrix[glState.stackIndex]);
  DrawScreenImage(program, *stage, "Render_portal");
}

void Render_skybox(shaderStage_t* stage) {
  // With r_drawSky off at start-up the program is not made.
  if (gl_skyboxShader == nullptr) return;
  GL_State(stage->glState);
  GLShader_skybox& program = *gl_skyboxShader;
  program.BindProgram(0);
  const orientationr_t& view = backEnd.viewParms.worldOrientation;
  program.u_ViewOrigin::SetValue(view.viewOrigin[0], view.viewOrigin[1], view.viewOrigin[2]);
  SetStandardTransforms(program);
  image_t* sky = stage->bundles[TB_COLORMAP].images[0];
  program.u_ColorMapCube::SetValueBindless(
      GL_BindToTMU(0, sky != nullptr ? sky : rendererGlobals.blackCubeImage));
  program.u_UseCloudMap::SetValue(false);
  // Never discards.
  program.u_AlphaThreshold::SetValue(1.5f);
  DrawStage(program, "Render_skybox");
}
