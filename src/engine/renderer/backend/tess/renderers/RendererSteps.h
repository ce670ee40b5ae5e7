// What the stage renderers share: the standard transforms, the colour modulation of a stage and
// the end of every draw.
//
// Back-end thread only.
#pragma once

#include "engine/renderer/backend/tess/ReflectionProbes.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/backend/tess/VertexDeforms.h"
#include "engine/renderer/backend/tess/stagemath/StageInputs.h"
#include "engine/renderer/backend/tess/stagemath/TexMatrices.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/expressions/ExpressionEval.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"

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

// The alpha-test function of the state word (u_AlphaThreshold reads it).
constexpr uint32_t kAlphaTestBits = 7u << 23;

// The bundle's first image, or fallback for a bundle without one.
inline image_t* BundleImageOr(const shaderStage_t& stage, int bundle, image_t* fallback) {
  image_t* image = stage.bundles[bundle].images[0];
  return image != nullptr ? image : fallback;
}

inline image_t* NormalMapOf(const shaderStage_t& stage) {
  return BundleImageOr(stage, TB_NORMALMAP, rendererGlobals.flatImage);
}

// u_NormalScale of a stage that has a normal scale; false for one without.
template <typename Program>
bool SetNormalScale(Program& program, const shaderStage_t& stage, const StageInputs& inputs) {
  if (stage.normalFormat[0] == 0) return false;
  vec3_t scale;
  R_StageNormalScale(stage, inputs, scale);
  program.u_NormalScale::SetValue(scale[0], scale[1], scale[2]);
  return true;
}

// The relief values of a relief-mapped stage, its height map on unit unless the normal map's
// alpha holds the heights.
template <typename Program>
void SetReliefMapping(Program& program, const shaderStage_t& stage, int unit,
                      const ExpressionOperands& operands) {
  if (!stage.useReliefMapping) return;
  const shader_t& shader = *tess.surfaceShader;
  const float depthScale =
      EvaluateExpression(stage.depthScaleExpression, r_reliefDepthScale->value, operands);
  program.u_ReliefDepthScale::SetValue(depthScale * shader.reliefScale);
  program.u_ReliefOffsetBias::SetValue(shader.reliefOffset);
  if (!stage.heightMapInNormalMap) {
    program.u_HeightMap::SetValueBindless(
        GL_BindToTMU(unit, BundleImageOr(stage, TB_HEIGHTMAP, rendererGlobals.blackImage)));
  }
}

// u_SpecularExponent: the range and the least of the stage's exponents.
template <typename Program>
void SetSpecularExponent(Program& program, const shaderStage_t& stage,
                         const ExpressionOperands& operands) {
  const float minimum =
      EvaluateExpression(stage.specularExponentMin, r_specularExponentMin->value, operands);
  const float maximum =
      EvaluateExpression(stage.specularExponentMax, r_specularExponentMax->value, operands);
  program.u_SpecularExponent::SetValue(maximum - minimum, minimum);
}

// Where the loaded world's light grid lies, for the programs that sample it.
template <typename Program>
void SetLightGridPlacement(Program& program) {
  const world_t* world = rendererGlobals.world;
  if (world == nullptr) return;
  const float* origin = world->lightGridGLOrigin;
  const float* scale = world->lightGridGLScale;
  program.u_LightGridOrigin::SetValue(origin[0], origin[1], origin[2]);
  program.u_LightGridScale::SetValue(scale[0], scale[1], scale[2]);
}

// The light grid's images on the units the program samples them from, and where the grid lies,
// in the grid modes.
template <typename Program>
void BindLightGrid(Program& program, bool gridLighting, bool gridDeluxe, int lightUnit,
                   int directionUnit) {
  const RendererGlobals& g = rendererGlobals;
  if (gridLighting || gridDeluxe) SetLightGridPlacement(program);
  if (gridLighting && g.lightGrid1Image != nullptr) {
    program.u_LightGrid1::SetValueBindless(GL_BindToTMU(lightUnit, g.lightGrid1Image));
  }
  if (gridDeluxe && g.lightGrid2Image != nullptr) {
    program.u_LightGrid2::SetValueBindless(GL_BindToTMU(directionUnit, g.lightGrid2Image));
  }
}

// u_ModelMatrix from the current entity's orientation and u_ModelViewProjectionMatrix.
template <typename Program>
void SetStandardTransforms(Program& program) {
  program.u_ModelMatrix::SetValue(false, backEnd.orientation.transformMatrix);
  program.u_ModelViewProjectionMatrix::SetValue(
      false, glState.modelViewProjectionMatrix[glState.stackIndex]);
}

// The two probes nearest the surface's entity (or the eye, for the world), blended by distance.
template <typename Program>
void SetEnvironmentMaps(Program& program) {
  vec3_t position;
  RB_ReflectionPosition(position);
  const NearestProbes nearest = RB_NearestProbes(position, 2);
  GL_LogComment("Probe 0 distance = %f, probe 1 distance = %f, interpolation = %f\n",
                nearest.distances[0], nearest.distances[1], nearest.share);
  program.u_EnvironmentMap0::SetValueBindless(GL_BindToTMU(7, nearest.images[0]));
  program.u_EnvironmentMap1::SetValueBindless(GL_BindToTMU(8, nearest.images[1]));
  program.u_EnvironmentInterpolation::SetValue(1.0f - nearest.share);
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

// The liquid draws over the picture it refracts: it reads a copy of the view in the other main
// image, never the one it writes.
image_t* RB_CopyOfPicture();

template <typename Program>
void DrawStage(Program& program, const char* name) {
  program.SetVertexAttribPointers();
  Tess_DrawElements();
  GL_CheckErrors(__FILE__, __LINE__);
  GL_LogComment("--- %s ---\n", name);
}
