// What the stage renderers share: the standard transforms, the colour modulation of a stage and
// the end of every draw.
//
// Back-end thread only.
#pragma once

#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/BackEndState.h"

// The stage's generators as u_ColorModulate takes them: vertex or one minus vertex, else const.
inline int ModulatedColorGen(colorSource_t rgbGen) {
  return rgbGen == colorSource_t::VERTEX || rgbGen == colorSource_t::ONE_MINUS_VERTEX
             ? int(rgbGen)
             : int(colorSource_t::CONST);
}
inline int ModulatedAlphaGen(alphaSource_t alphaGen) {
  return alphaGen == alphaSource_t::VERTEX || alphaGen == alphaSource_t::ONE_MINUS_VERTEX
             ? int(alphaGen)
             : int(alphaSource_t::CONST);
}

// u_ModelMatrix, u_ModelViewProjectionMatrix and u_Time.
// FIXME: the model matrix is the identity until the back end tracks its current orientation.
template <typename Program>
void SetStandardTransforms(Program& program) {
  matrix_t identity;
  MatrixIdentity(identity);
  program.u_ModelMatrix::SetValue(false, identity);
  program.u_ModelViewProjectionMatrix::SetValue(
      false, glState.modelViewProjectionMatrix[glState.stackIndex]);
}

template <typename Program>
void SetStageColor(Program& program, const shaderStage_t& stage, int colorGen, bool lightFactor,
                   float factor) {
  program.u_AlphaThreshold::SetFromStateBits(stage.glState, 255);
  program.u_ColorModulate::SetUniform_ColorModulate(colorGen, ModulatedAlphaGen(stage.alphaGen),
                                                    lightFactor, factor);
  const float* color = tess.svars.color;
  program.u_Color::SetValue(color[0], color[1], color[2], color[3]);
}

template <typename Program>
void DrawStage(Program& program, const char* name) {
  program.SetVertexAttribPointers();
  Tess_DrawElements();
  GL_CheckErrors(__FILE__, __LINE__);
  GL_LogComment("--- %s ---\n", name);
}
