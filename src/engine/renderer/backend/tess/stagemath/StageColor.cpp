/*
 * Turns a stage's rgbGen and alphaGen into one colour. R_ComputeStageColor runs ComputeRgb, scales
 * the result for the two style-light stage kinds, and then stores ComputeAlpha's value over
 * whatever alpha the first two steps left. In both generators a light takes precedence over an
 * entity, and with neither present the entity generators use constants.
 */
#include "engine/renderer/backend/tess/stagemath/StageColor.h"

#include <algorithm>

#include "engine/renderer/backend/tess/stagemath/WaveForms.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"

namespace {

float Clamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }

// Byte 51 gives 0.2; channel 3 is the entity's alpha.
float EntityByte(const ExpressionOperands& operands, int channel) {
  return std::min(operands.entityColor[channel] / 255.0f, 1.0f);
}

// Some cases write four channels and others three, so the caller fills color beforehand and sets
// the final alpha afterwards.
void ComputeRgb(const shaderStage_t& stage, const StageInputs& inputs, float color[4]) {
  const ExpressionOperands& operands = inputs.operands;
  const float time = operands.time;
  switch (stage.rgbGen) {
    case colorSource_t::ENTITY:
      if (operands.hasLight) {
        for (int c = 0; c < 3; ++c) color[c] = Clamp01(operands.lightColor[c]);
        color[3] = 1.0f;
      } else if (operands.hasEntity) {
        for (int c = 0; c < 4; ++c) color[c] = EntityByte(operands, c);
      } else {
        std::fill_n(color, 4, 1.0f);
      }
      return;
    case colorSource_t::ONE_MINUS_ENTITY:
      if (operands.hasLight) {
        for (int c = 0; c < 3; ++c) color[c] = 1.0f - Clamp01(operands.lightColor[c]);
      } else if (operands.hasEntity) {
        for (int c = 0; c < 3; ++c) color[c] = 1.0f - EntityByte(operands, c);
      } else {
        std::fill_n(color, 4, 0.0f);
      }
      return;
    case colorSource_t::VERTEX:
      // Zero, because the vertex colour is added on the GPU and must stand alone there.
      std::fill_n(color, 4, 0.0f);
      return;
    case colorSource_t::WAVE:
      std::fill_n(color, 4, Clamp01(R_AnyWaveValue(stage.rgbWaveForm, time)));
      return;
    case colorSource_t::CONST:
      for (int c = 0; c < 4; ++c) color[c] = stage.constColor[c] / 255.0f;
      return;
    case colorSource_t::CUSTOM_RGB:
      std::fill_n(color, 4, Clamp01(EvaluateExpression(stage.rgbExpression, 1.0f, operands)));
      return;
    case colorSource_t::CUSTOM_RGBs: {
      const shaderExpression_t* channels[3] = {&stage.redExpression, &stage.greenExpression,
                                               &stage.blueExpression};
      for (int c = 0; c < 3; ++c) {
        // Used when a channel has no expression. The clamp covers it too, so a light channel of
        // 1.5 ends as 1.
        float fallback = operands.hasLight    ? operands.lightColor[c]
                         : operands.hasEntity ? operands.entityColor[c] / 255.0f
                                              : 1.0f;
        color[c] = Clamp01(EvaluateExpression(*channels[c], fallback, operands));
      }
      return;
    }
    default:
      std::fill_n(color, 4, 1.0f);
      return;
  }
}

float ComputeAlpha(const shaderStage_t& stage, const StageInputs& inputs) {
  const ExpressionOperands& operands = inputs.operands;
  switch (stage.alphaGen) {
    case alphaSource_t::ENTITY:
      if (operands.hasLight) return 1.0f;
      return operands.hasEntity ? EntityByte(operands, 3) : 1.0f;
    case alphaSource_t::ONE_MINUS_ENTITY:
      if (operands.hasLight) return 0.0f;
      return operands.hasEntity ? 1.0f - EntityByte(operands, 3) : 0.0f;
    case alphaSource_t::VERTEX:
      return 0.0f;
    case alphaSource_t::ONE_MINUS_VERTEX:
      return 1.0f;
    case alphaSource_t::WAVE:
      // Unlike the rgb wave this skips R_AnyWaveValue, so a noise function here reads the sine
      // table.
      return Clamp01(R_WaveFormValue(stage.alphaWaveForm, operands.time));
    case alphaSource_t::PORTAL:
      return 1.0f;
    case alphaSource_t::CONST:
      return stage.constColor[3] / 255.0f;
    case alphaSource_t::CUSTOM:
      return Clamp01(EvaluateExpression(stage.alphaExpression, 1.0f, operands));
    default:
      return 1.0f;
  }
}

}  // namespace

void R_ComputeStageColor(const shaderStage_t& stage, const StageInputs& inputs, float color[4]) {
  // Generators that set only red, green and blue leave alpha to alphaGen below.
  std::fill_n(color, 4, 1.0f);
  ComputeRgb(stage, inputs, color);
  // The factor is applied after the generators' clamps, so channels may exceed 1: 0.6 with factor
  // 4 gives 2.4.
  if (stage.type == stageKind_t::STYLELIGHTMAP || stage.type == stageKind_t::STYLECOLORMAP) {
    for (int c = 0; c < 4; ++c) color[c] *= inputs.mapLightFactor;
  }
  // Has to come last: it replaces the alpha that the factor above has multiplied.
  color[3] = ComputeAlpha(stage, inputs);
}
