#include "engine/renderer/backend/tess/StageIterators.h"

#include "engine/core/Log.h"
#include "engine/renderer/backend/tess/StageSetup.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/buffers/Streaming.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/expressions/ExpressionEval.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

template <typename Program>
void DrawWith(Program& program, const shaderStage_t& stage) {
  matrix_t identity;
  MatrixIdentity(identity);
  program.BindProgram(stage.deformVariant);
  GL_State(stage.glState);
  program.u_AlphaThreshold::SetFromStateBits(stage.glState, 255);
  program.u_ColorModulate::SetUniform_ColorModulate(int(stage.rgbGen), int(stage.alphaGen), false,
                                                    1.0f);
  Tess_ComputeColor(&stage);
  Tess_ComputeTexMatrices(&stage);
  const float* color = tess.svars.color;
  program.u_Color::SetValue(color[0], color[1], color[2], color[3]);
  program.u_ModelMatrix::SetValue(false, identity);
  program.u_ModelViewProjectionMatrix::SetValue(
      false, glState.modelViewProjectionMatrix[glState.stackIndex]);
  program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_COLORMAP]);
  program.u_Time::SetValue(backEnd.refdef.timeSeconds);
  program.u_ColorMap::SetValueBindless(GL_BindTextureBundle(0, &stage.bundles[TB_COLORMAP]));
  program.SetVertexAttribPointers();
  Tess_DrawElements();
}

// FIXME: the stage renderers take over drawing each stage with its own program, colour, texture
// matrices and animated images; until then every stage is one texture times its colour.
void DrawStageGeneric(const shaderStage_t& stage) {
  if (backEnd.projection2D) {
    DrawWith(*gl_generic2DShader, stage);
    return;
  }
  DrawWith(Tess_SelectGenericProgram(stage.tcGenEnvironment, stage.tcGenLightmap), stage);
}

// What every drawing iterator does first: upload what the batch wrote and set the culling.
void BatchSetUp() {
  // FIXME: autosprite deforms rewrite the batch here once they exist.
  if (glState.currentVBO == nullptr || glState.currentIBO == nullptr ||
      glState.currentVBO == tessStream.vbo) {
    Tess_UpdateVBOs();
    R_BindVBO(tessStream.vbo);
    R_BindIBO(tessStream.ibo);
  }
  GL_Cull(int(tess.surfaceShader->cull));
}

void LogIterator(const char* name) {
  GL_LogComment("--- %s( %s, %i vertices, %i triangles ) ---\n", name, tess.surfaceShader->name,
                int(tessStream.numVertexes), int(tessStream.numIndexes) / 3);
}

}  // namespace

bool Tess_StageIsActive(const shaderStage_t& stage) {
  if (!stage.active) return false;
  return EvaluateExpression(stage.condition, 1.0f, Tess_StageInputs().operands) != 0.0f;
}

GLShader_generic& Tess_SelectGenericProgram(bool tcGenEnvironment, bool tcGenLightmap) {
  GLShader_generic& program = *gl_genericShader;
  program.GLCompileMacro_USE_VERTEX_SKINNING::SetEnabled(false);
  program.GLCompileMacro_USE_VERTEX_ANIMATION::SetEnabled(false);
  program.GLCompileMacro_USE_TCGEN_ENVIRONMENT::SetEnabled(tcGenEnvironment);
  program.GLCompileMacro_USE_TCGEN_LIGHTMAP::SetEnabled(tcGenLightmap);
  program.GLCompileMacro_USE_DEPTH_FADE::SetEnabled(false);
  return program;
}

void Tess_StageIteratorColor() {
  if (tess.surfaceShader == nullptr) return;
  LogIterator("Tess_StageIteratorColor");
  BatchSetUp();
  const shader_t& shader = *tess.surfaceShader;
  if (shader.polygonOffset) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    GL_PolygonOffset(r_offsetFactor->value, r_offsetUnits->value * shader.polygonOffsetAmount);
  }
  for (shaderStage_t* stage = tess.stages; stage != tess.stagesEnd; ++stage) {
    if (Tess_StageIsActive(*stage)) DrawStageGeneric(*stage);
  }
  if (shader.polygonOffset) glDisable(GL_POLYGON_OFFSET_FILL);
}

void Tess_StageIteratorPortal() {
  if (tess.surfaceShader == nullptr) return;
  LogIterator("Tess_StageIteratorPortal");
  BatchSetUp();
  for (shaderStage_t* stage = tess.stages; stage != tess.stagesEnd; ++stage) {
    if (Tess_StageIsActive(*stage)) DrawStageGeneric(*stage);
  }
}

void Tess_StageIteratorNonDrawing() { Log::Warn("non-drawing tessellation overflow"); }
