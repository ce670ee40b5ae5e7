/*
 * Runs a finished batch through its shader's stages. Tess_StageIteratorColor calls Tess_BatchSetUp
 * once for buffers and culling, then, for each stage that passes Tess_StageIsActive, fills
 * tess.svars and calls the stage's own renderer. The batch must still hold its counts and bindings
 * here, which is why Tess_End clears it only afterwards.
 */
#include "engine/renderer/backend/tess/StageIterators.h"

#include "engine/core/Log.h"
#include "engine/renderer/backend/tess/Autosprite.h"
#include "engine/renderer/backend/tess/StageSetup.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/backend/tess/VertexDeforms.h"
#include "engine/renderer/buffers/Streaming.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/expressions/ExpressionEval.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"

void Tess_BatchSetUp() {
  // Comes before the upload below, so that the buffers receive the rewritten vertices.
  if (tess.surfaceShader->autoSpriteMode != 0) {
    Tess_AutospriteDeform(tess.surfaceShader->autoSpriteMode);
  }
  // With no pair bound, or the stream's own VBO bound, the batch was written on the CPU and still
  // has to be uploaded. Another bound VBO means static buffers, which stay bound.
  if (glState.currentVBO == nullptr || glState.currentIBO == nullptr ||
      glState.currentVBO == tessStream.vbo) {
    Tess_UpdateVBOs();
    R_BindVBO(tessStream.vbo);
    R_BindIBO(tessStream.ibo);
  }
  const int cull = int(tess.surfaceShader->cull);
  const frameEntity_t* entity = backEnd.currentEntity;
  const bool swapped = entity != nullptr && (entity->e.renderFlags & RF_SWAPCULL) != 0;
  // Two-sided (1) stays two-sided; front and back trade places.
  GL_Cull(swapped ? 2 - cull : cull);
}

void Tess_LogIterator(const char* name) {
  GL_LogComment("--- %s( %s, %i vertices, %i triangles ) ---\n", name, tess.surfaceShader->name,
                int(tessStream.numVertexes), int(tessStream.numIndexes) / 3);
}

bool Tess_StageIsActive(const shaderStage_t& stage) {
  if (!stage.active) return false;
  // Any nonzero result counts as true, negative ones included.
  return EvaluateExpression(stage.condition, 1.0f, Tess_StageInputs().operands) != 0.0f;
}

GLShader_generic& Tess_SelectGenericProgram(bool tcGenEnvironment, bool tcGenLightmap) {
  GLShader_generic& program = *gl_genericShader;
  Tess_SelectVertexDeforms(program);
  program.GLCompileMacro_USE_TCGEN_ENVIRONMENT::SetEnabled(tcGenEnvironment);
  program.GLCompileMacro_USE_TCGEN_LIGHTMAP::SetEnabled(tcGenLightmap);
  // Macro settings stay on the shared program, so each one is set both ways on every call;
  // otherwise the last caller's choice would carry over.
  program.GLCompileMacro_USE_DEPTH_FADE::SetEnabled(false);
  return program;
}

void Tess_StageIteratorColor() {
  if (tess.surfaceShader == nullptr) return;
  Tess_LogIterator("Tess_StageIteratorColor");
  Tess_BatchSetUp();
  const shader_t& shader = *tess.surfaceShader;
  if (shader.polygonOffset) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    // The shader's amount scales only the units, not the slope factor.
    GL_PolygonOffset(r_offsetFactor->value, r_offsetUnits->value * shader.polygonOffsetAmount);
  }
  for (shaderStage_t* stage = tess.stages; stage != tess.stagesEnd; ++stage) {
    if (!Tess_StageIsActive(*stage) || stage->renderer == nullptr) continue;
    // Colour and matrices go into tess.svars, which the next stage overwrites, so they are
    // computed right before this stage's renderer runs.
    Tess_ComputeColor(stage);
    Tess_ComputeTexMatrices(stage);
    stage->renderer(stage);
  }
  if (shader.polygonOffset) glDisable(GL_POLYGON_OFFSET_FILL);
}

// Draws nothing; Tess_InstantQuad passes it to Tess_Begin and issues its own draw.
void Tess_StageIteratorNonDrawing() { Log::Warn("non-drawing tessellation overflow"); }
