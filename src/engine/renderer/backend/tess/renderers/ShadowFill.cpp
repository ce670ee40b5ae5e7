#include "engine/renderer/backend/tess/renderers/ShadowFill.h"

#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/StageSetup.h"
#include "engine/renderer/backend/tess/renderers/RendererSteps.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// A shadow map keeps the nearest caster: its fill writes and tests depth whatever the stage's
// colour pass does (after a depth pre-pass that is an equal test without writes).
constexpr uint32_t kNoDepthOrdering =
    GLS_BLEND_BITS | GLS_DEPTHTEST_DISABLE | GLS_DEPTHFUNC_EQUAL | GLS_DEPTHFUNC_ALWAYS;

}  // namespace

void Render_shadowFill(shaderStage_t* stage) {
  const uint32_t state = (stage->glState & ~kNoDepthOrdering) | GLS_DEPTHMASK_TRUE;
  GL_State(state);
  GLShader_shadowFill& program = *gl_shadowFillShader;
  Tess_SelectVertexDeforms(program);
  // Omni and projective maps hold the distance to the light over its radius, in the space of
  // the entity drawn; the sun's its depth.
  const trRefLight_t* light = backEnd.currentLight;
  const bool directional = light != nullptr && light->type == RL_DIRECTIONAL;
  program.GLCompileMacro_LIGHT_DIRECTIONAL::SetEnabled(directional);
  program.BindProgram(stage->deformVariant);
  program.u_AlphaThreshold::SetFromStateBits(state, 255);
  // Without a light, distances from the origin with the whole range one unit.
  constexpr vec3_t kOrigin = {0, 0, 0};
  const float* origin = light != nullptr ? light->entityOrigin : kOrigin;
  program.u_LightOrigin::SetValue(origin[0], origin[1], origin[2]);
  program.u_LightRadius::SetValue(light != nullptr ? light->radius : 1.0f);
  program.u_Color::SetValue(1.0f, 1.0f, 1.0f, 1.0f);
  SetStandardTransforms(program);
  Tess_SetVertexDeforms(program);
  program.u_Time::SetValue(backEnd.refdef.timeSeconds);
  if ((state & kAlphaTestBits) != 0) {
    program.u_ColorMap::SetValueBindless(GL_BindTextureBundle(0, &stage->bundles[TB_COLORMAP]));
    program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_COLORMAP]);
  } else {
    program.u_ColorMap::SetValueBindless(GL_BindToTMU(0, rendererGlobals.whiteImage));
  }
  DrawStage(program, "Render_shadowFill");
}

void Tess_StageIteratorShadowFill() {
  if (tess.surfaceShader == nullptr) return;
  Tess_LogIterator("Tess_StageIteratorShadowFill");
  Tess_BatchSetUp();
  for (shaderStage_t* stage = tess.stages; stage != tess.stagesEnd; ++stage) {
    if (!Tess_StageIsActive(*stage)) continue;
    Tess_ComputeTexMatrices(stage);
    if (stage->doShadowFill) Render_shadowFill(stage);
  }
  glDisable(GL_POLYGON_OFFSET_FILL);
}
