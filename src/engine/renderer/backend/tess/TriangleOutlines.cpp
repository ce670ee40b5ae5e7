/*
 * Outlines a batch by drawing its geometry again in line mode with the generic program.
 * Tess_OutlinesBatch decides from the batch's iterator and the two switches whether that happens.
 * Tess_DrawTris then sets the program up afresh from state still held in tess, such as the deform
 * variant, the bones and the texture matrix, so it has to run before the batch is cleared.
 */
#include "engine/renderer/backend/tess/TriangleOutlines.h"

#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/backend/tess/VertexDeforms.h"
#include "engine/renderer/gl/BufferObjects.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// Indexed by the batch counter modulo eight: batch 9 takes entry 1, red.
constexpr float kBatchColors[8][4] = {{0.2f, 0.2f, 0.2f, 1}, {1, 0, 0, 1}, {0, 1, 0, 1},
                                      {1, 1, 0, 1},          {0, 0, 1, 1}, {0, 1, 1, 1},
                                      {1, 0, 1, 1},          {1, 1, 1, 1}};
constexpr float kRed[4] = {1, 0, 0, 1};
constexpr float kBlue[4] = {0, 0, 1, 1};
constexpr float kWhite[4] = {1, 1, 1, 1};

const float* OutlineColor() {
  if (r_showBatches->integer != 0) return kBatchColors[backEnd.pc.batches % 8];
  const VBO* bound = glState.currentVBO;
  if (bound == nullptr) return kWhite;
  return bound == tessStream.vbo ? kRed : kBlue;
}

}  // namespace

bool Tess_OutlinesBatch(void (*iterator)()) {
  // Batches of these three iterators are refused whatever the switches say; for others either
  // switch is enough.
  if (iterator == Tess_StageIteratorShadowFill || iterator == Tess_StageIteratorNonDrawing ||
      iterator == Tess_StageIteratorSky) {
    return false;
  }
  return r_showTris->integer != 0 || r_showBatches->integer != 0;
}

void Tess_DrawTris() {
  GL_LogComment("--- DrawTris ---\n");
  GLShader_generic& program = Tess_SelectGenericProgram(false, false);
  // The first stage's deform variant makes the lines follow the deformed surface; a batch with no
  // stages has no entry to read and takes variant 0.
  program.BindProgram(tess.stages != tess.stagesEnd ? tess.stages[0].deformVariant : 0);
  GL_State(GLS_DEPTHMASK_TRUE | GLS_POLYMODE_LINE);
  program.u_AlphaThreshold::SetFromStateBits(0, 255);
  const float* color = OutlineColor();
  program.u_ColorModulate::SetUniform_ColorModulate(int(colorSource_t::CONST),
                                                    int(alphaSource_t::CONST), false, 1.0f);
  program.u_Color::SetValue(color[0], color[1], color[2], color[3]);
  // The model matrix of the stage renderers: the identity until the back end tracks its current
  // orientation.
  matrix_t identity;
  MatrixIdentity(identity);
  program.u_ModelMatrix::SetValue(false, identity);
  program.u_ModelViewProjectionMatrix::SetValue(
      false, glState.modelViewProjectionMatrix[glState.stackIndex]);
  Tess_SetVertexDeforms(program);
  program.u_Time::SetValue(backEnd.refdef.timeSeconds);
  program.u_ColorMap::SetValueBindless(GL_BindToTMU(0, rendererGlobals.whiteImage));
  program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[0]);
  program.SetVertexAttribPointers();
  // Both ends at 0 put the lines at the nearest depth. The full range must come back after the
  // draw, or later geometry would land there too.
  glDepthRange(0, 0);
  Tess_DrawElements();
  glDepthRange(0, 1);
}
