// Reflection stages: the nearest reflection probe seen in the surface's normal-mapped mirror
// direction.
#include "engine/renderer/backend/tess/ReflectionProbes.h"
#include "engine/renderer/backend/tess/StageSetup.h"
#include "engine/renderer/backend/tess/renderers/RendererSteps.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/shaders/registry/StageRenderers.h"
#include "engine/renderer/state/RendererGlobals.h"

void Render_reflection_CB(shaderStage_t* stage) {
  // Made only with static reflections, as are the stages that draw with it.
  if (gl_reflectionShader == nullptr) return;
  GL_State(stage->glState);
  GLShader_reflection& program = *gl_reflectionShader;
  Tess_SelectVertexDeforms(program);
  program.GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP::SetEnabled(stage->heightMapInNormalMap);
  program.GLCompileMacro_USE_RELIEF_MAPPING::SetEnabled(stage->useReliefMapping);
  program.BindProgram(stage->deformVariant);

  const float* eye = backEnd.viewParms.worldOrientation.viewOrigin;
  program.u_ViewOrigin::SetValue(eye[0], eye[1], eye[2]);
  SetStandardTransforms(program);
  Tess_SetVertexDeforms(program);
  vec3_t position;
  RB_ReflectionPosition(position);
  const NearestProbes nearest = RB_NearestProbes(position, 1);
  // The reflected ray is looked up as if it left from the probe's centre.
  const float* probe = nearest.origins[0];
  program.u_CameraPosition::SetValue(probe[0], probe[1], probe[2]);
  program.u_ColorMapCube::SetValueBindless(GL_BindToTMU(0, nearest.images[0]));
  program.u_NormalMap::SetValueBindless(GL_BindToTMU(1, NormalMapOf(*stage)));
  const StageInputs inputs = Tess_StageInputs();
  // Without a scale of its own the normal map is taken as it is.
  if (!SetNormalScale(program, *stage, inputs)) program.u_NormalScale::SetValue(1.0f, 1.0f, 1.0f);
  program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_NORMALMAP]);
  SetReliefMapping(program, *stage, 15, inputs.operands);
  DrawStage(program, "Render_reflection_CB");
}
