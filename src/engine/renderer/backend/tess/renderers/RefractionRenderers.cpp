// Stages that show the scene behind the surface bent by a normal map: heat haze, and liquids
// with their reflection and the fog of the depth seen through them.
#include "engine/renderer/backend/tess/StageSetup.h"
#include "engine/renderer/backend/tess/renderers/RendererSteps.h"
#include "engine/renderer/backend/tess/stagemath/LightModes.h"
#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/expressions/ExpressionEval.h"
#include "engine/renderer/shaders/registry/StageRenderers.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// Only the target and the image on unit 1 change here; the other uniforms and the normal map on
// unit 0 carry over from the caller. The target stays bound on return, so the order of calls
// decides where later surfaces draw.
void DrawHazePass(GLShader_heatHaze& program, int target, image_t* source) {
  R_BindFBO(rendererGlobals.fbos.main[target]);
  program.u_CurrentMap::SetValueBindless(GL_BindToTMU(1, source));
  DrawStage(program, "Render_heatHaze");
}

}  // namespace

// Reads the framebuffer bound for reading, so the picture's own must be bound on entry. The view
// keeps its offset in the copy: a viewport at 100, 50 lands at texel 100, 50, and texels outside
// the view keep their old content.
image_t* RB_CopyOfPicture() {
  image_t* copy = rendererGlobals.renderTargets.currentRender[1 - backEnd.currentMainFBO];
  const viewParameters_t& view = backEnd.viewParms;
  // The copy writes to the texture on the active unit, so the unit is selected and the image bound
  // first. Whatever unit 0 held is replaced.
  GL_SelectTexture(0);
  GL_Bind(copy);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, view.viewportX, view.viewportY, view.viewportX,
                      view.viewportY, view.viewportWidth, view.viewportHeight);
  return copy;
}

// Draws the batch twice, with all state but the magnitude, source and target set up once before
// the first pass.
void Render_heatHaze(shaderStage_t* stage) {
  // With r_heatHaze off at start-up the program is not made.
  if (gl_heatHazeShader == nullptr) return;
  const StageInputs inputs = Tess_StageInputs();
  // The stage's blend bits stay and apply to both passes.
  GL_State(stage->glState & ~(GLS_DEPTHMASK_TRUE | kAlphaTestBits));
  GLShader_heatHaze& program = *gl_heatHazeShader;
  Tess_SelectVertexDeforms(program);
  program.BindProgram(stage->deformVariant);
  program.u_DeformMagnitude::SetValue(
      EvaluateExpression(stage->deformMagnitudeExpression, 1.0f, inputs.operands));
  // The picture behind is tinted by the stage colour, white for the usual identity colour.
  program.u_ColorModulate::SetUniform_ColorModulate(
      ModulatedColorGen(stage->rgbGen), ModulatedAlphaGen(stage->alphaGen), false, 1.0f);
  const float* color = tess.svars.color;
  program.u_Color::SetValue(color[0], color[1], color[2], color[3]);
  // The haze fades where the surface is seen edge-on: the eye in the surface's space.
  const float* eye = backEnd.orientation.viewOrigin;
  program.u_ViewOrigin::SetValue(eye[0], eye[1], eye[2]);
  // True asks for the transpose on upload, where the other matrices pass false.
  program.u_ModelViewMatrixTranspose::SetValue(true, glState.modelViewMatrix[glState.stackIndex]);
  program.u_ProjectionMatrixTranspose::SetValue(true, glState.projectionMatrix[glState.stackIndex]);
  SetStandardTransforms(program);
  Tess_SetVertexDeforms(program);
  if (tess.surfaceShader->deformCount > 0) program.u_Time::SetValue(backEnd.refdef.timeSeconds);
  program.u_NormalMap::SetValueBindless(GL_BindToTMU(0, NormalMapOf(*stage)));
  if (SetNormalScale(program, *stage, inputs)) {
    program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_NORMALMAP]);
  }

  // The bent picture goes into the other main framebuffer, then back unbent over the surface:
  // a pass never reads the image it writes.
  const int active = backEnd.currentMainFBO;
  const RenderTargetImages& targets = rendererGlobals.renderTargets;
  // With framebuffer 0 active, the first pass samples image 0 and draws into framebuffer 1; the
  // second samples image 1 and draws into 0. Ending on the active one keeps backEnd.currentMainFBO
  // true for what follows.
  DrawHazePass(program, 1 - active, targets.currentRender[active]);
  // Must come between the two draws: with the magnitude left in place, the second pass would bend
  // the picture again.
  program.u_DeformMagnitude::SetValue(0.0f);
  DrawHazePass(program, active, targets.currentRender[1 - active]);
}

// Unlike the haze, this takes one pass: it samples a copy of the picture and draws straight into
// the current framebuffer.
void Render_liquid(shaderStage_t* stage) {
  // With r_liquidMapping off at start-up the program is not made.
  if (gl_liquidShader == nullptr) return;
  const StageInputs inputs = Tess_StageInputs();
  const ExpressionOperands& operands = inputs.operands;
  // The program samples the scene's depth image, so the surface must not write its own depth.
  // Without blending, its output replaces the picture.
  GL_State(stage->glState & ~(GLS_BLEND_BITS | GLS_DEPTHMASK_TRUE));
  int lightMode = 0, deluxeMode = 0;
  // Only the grid modes matter here. In the others both grid macros are off and BindLightGrid
  // binds nothing.
  R_SelectLightAndDeluxeMode(stage->type, lightMode, deluxeMode);
  GLShader_liquid& program = *gl_liquidShader;
  program.GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP::SetEnabled(stage->heightMapInNormalMap);
  program.GLCompileMacro_USE_RELIEF_MAPPING::SetEnabled(stage->useReliefMapping);
  program.GLCompileMacro_USE_GRID_DELUXE_MAPPING::SetEnabled(deluxeMode == kGridDeluxe);
  program.GLCompileMacro_USE_GRID_LIGHTING::SetEnabled(lightMode == kGridLight);
  program.BindProgram(0);
  program.SetVertexAttribPointers();

  // The eye is in world space here, while the haze uses the surface's space.
  const float* eye = backEnd.viewParms.worldOrientation.viewOrigin;
  program.u_ViewOrigin::SetValue(eye[0], eye[1], eye[2]);
  // The number passed with each expression is the value for a stage that does not give one.
  program.u_RefractionIndex::SetValue(
      EvaluateExpression(stage->refractionIndexExpression, 1.0f, operands));
  program.u_FresnelPower::SetValue(
      EvaluateExpression(stage->fresnelPowerExpression, 2.0f, operands));
  program.u_FresnelScale::SetValue(
      EvaluateExpression(stage->fresnelScaleExpression, 1.0f, operands));
  program.u_FresnelBias::SetValue(
      EvaluateExpression(stage->fresnelBiasExpression, 0.05f, operands));
  program.u_FogDensity::SetValue(EvaluateExpression(stage->fogDensityExpression, 0.001f, operands));
  // The stage colour serves as the fog's colour; its alpha is not used.
  const float* color = tess.svars.color;
  program.u_FogColor::SetValue(color[0], color[1], color[2]);
  program.u_UnprojectMatrix::SetValue(false, backEnd.viewParms.unprojectionMatrix);
  SetStandardTransforms(program);
  SetSpecularExponent(program, *stage, operands);
  BindLightGrid(program, lightMode == kGridLight, deluxeMode == kGridDeluxe, 6, 7);

  const RenderTargetImages& targets = rendererGlobals.renderTargets;
  // The copy is taken anew for each draw, so a liquid also refracts liquids drawn before it. It
  // uses unit 0 itself, the unit it is then bound to.
  program.u_CurrentMap::SetValueBindless(GL_BindToTMU(0, RB_CopyOfPicture()));
  program.u_PortalMap::SetValueBindless(GL_BindToTMU(1, targets.portalRender));
  program.u_DepthMap::SetValueBindless(GL_BindToTMU(2, targets.currentDepth));
  // Unit 15 keeps the height map clear of units 0 to 3 and the light grid's 6 and 7.
  SetReliefMapping(program, *stage, 15, operands);
  program.u_NormalMap::SetValueBindless(GL_BindToTMU(3, NormalMapOf(*stage)));
  SetNormalScale(program, *stage, inputs);
  program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_NORMALMAP]);

  // The attribute pointers were set right after the bind, so the draw is issued here and not
  // through DrawStage, which would set them again.
  Tess_DrawElements();
  GL_CheckErrors(__FILE__, __LINE__);
  GL_LogComment("--- Render_liquid ---\n");
}
