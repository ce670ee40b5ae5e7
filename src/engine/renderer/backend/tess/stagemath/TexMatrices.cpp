/*
 * Builds a bundle's texture matrix by folding its modifiers, one after another, into an identity
 * matrix. ApplyModifier reads the time, entity or expression values for one modifier and hands
 * them to small helpers that post-multiply the matrix in place. The modifier listed last therefore
 * acts on the coordinates first. The stage's normal-map scale is worked out separately, from the
 * same inputs.
 */
#include "engine/renderer/backend/tess/stagemath/TexMatrices.h"

#include <cmath>

#include "engine/renderer/backend/tess/stagemath/WaveForms.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"

namespace {

// In double, so a large time still gives an offset in 0..1.
float Fract(float value) {
  // Flooring makes negative input wrap upwards: -0.75 gives 0.25. A tiny negative such as -1e-20
  // yields exactly 1.0 here, and infinities yield NaN; both become 0 below.
  double v = value;
  double f = v - std::floor(v);
  return std::isfinite(f) && f < 1.0 ? float(f) : 0.0f;
}

void Translate(matrix_t m, float s, float t) { MatrixMultiplyTranslation(m, s, t, 0.0f); }

// The z factor of 0 clears the matrix's third column.
void Scale(matrix_t m, float s, float t) { MatrixMultiplyScale(m, s, t, 0.0f); }

// Centred operations act about the middle of the texture.
void CentredScale(matrix_t m, float s, float t) {
  // Maps s to (s - 0.5) x scale + 0.5, so a scale of 2 leaves an offset of -0.5.
  Translate(m, 0.5f, 0.5f);
  Scale(m, s, t);
  Translate(m, -0.5f, -0.5f);
}

void CentredRotation(matrix_t m, float degrees) {
  Translate(m, 0.5f, 0.5f);
  // Whole turns are dropped in double before the angle is used; the sign stays, so -750 becomes
  // -30.
  MatrixMultiplyZRotation(m, float(std::fmod(double(degrees), 360.0)));
  Translate(m, -0.5f, -0.5f);
}

void CentredShear(matrix_t m, float s, float t) {
  Translate(m, 0.5f, 0.5f);
  for (int row = 0; row < 4; ++row) {
    // Both old values are read before either is written, since each new column needs the other's
    // old value.
    float column0 = m[row];
    float column1 = m[4 + row];
    m[row] = column0 + t * column1;
    m[4 + row] = column1 + s * column0;
  }
  Translate(m, -0.5f, -0.5f);
}

void ApplyModifier(const textureModifier_t& mod, const ExpressionOperands& operands,
                   const StageInputs& inputs, matrix_t m) {
  const float time = operands.time;
  // The fallbacks are 1 for scales and 0 for offsets, shears and angles, so a missing expression
  // leaves s and t unchanged.
  auto expression = [&](const shaderExpression_t& e, float fallback) {
    return EvaluateExpression(e, fallback, operands);
  };
  switch (mod.kind) {
    case texModKind_t::TRANSFORM:
      MatrixMultiplyInPlace(m, mod.matrix);
      return;
    case texModKind_t::TURBULENT: {
      // Passed to std::sin as radians, not looked up in the wave tables; t runs 0.25 radians ahead
      // of s.
      float a = mod.wave.phase + time * mod.wave.frequency;
      Scale(m, 1.0f + (mod.wave.base + mod.wave.amplitude * std::sin(a)) * 0.25f,
            1.0f + (mod.wave.base + mod.wave.amplitude * std::sin(a + 0.25f)) * 0.25f);
      return;
    }
    case texModKind_t::SCROLL:
      Translate(m, Fract(time * mod.scroll[0]), Fract(time * mod.scroll[1]));
      return;
    case texModKind_t::SCALE:
      Scale(m, mod.scale[0], mod.scale[1]);
      return;
    case texModKind_t::STRETCH: {
      // A wave of value 0 makes the scale infinite, as scripts have always had it.
      float p = 1.0f / R_WaveFormValue(mod.wave, time);
      CentredScale(m, p, p);
      return;
    }
    case texModKind_t::ROTATE:
      // A positive speed turns the matrix by a negative angle: speed 30 at 3 seconds is -90
      // degrees.
      CentredRotation(m, -(time * mod.rotationSpeed));
      return;
    case texModKind_t::ENTITY_TRANSLATE:
      Translate(m, Fract(time * inputs.entityTexOffset[0]),
                Fract(time * inputs.entityTexOffset[1]));
      return;
    case texModKind_t::SCROLL_EXPRESSIONS:
      Translate(m, Fract(expression(mod.sExpression, 0.0f)),
                Fract(expression(mod.tExpression, 0.0f)));
      return;
    case texModKind_t::SCALE_EXPRESSIONS:
      Scale(m, expression(mod.sExpression, 1.0f), expression(mod.tExpression, 1.0f));
      return;
    case texModKind_t::CENTER_SCALE:
      CentredScale(m, expression(mod.sExpression, 1.0f), expression(mod.tExpression, 1.0f));
      return;
    case texModKind_t::SHEAR:
      CentredShear(m, expression(mod.sExpression, 0.0f), expression(mod.tExpression, 0.0f));
      return;
    case texModKind_t::ROTATE_EXPRESSION:
      CentredRotation(m, expression(mod.rotationExpression, 0.0f));
      return;
    case texModKind_t::NONE:
      return;
  }
}

}  // namespace

void R_ComputeBundleTexMatrix(const textureBundle_t& bundle, const StageInputs& inputs,
                              matrix_t matrix) {
  MatrixIdentity(matrix);
  for (int i = 0; i < bundle.texModCount; ++i) {
    const textureModifier_t& mod = bundle.modifiers[i];
    if (mod.kind == texModKind_t::NONE) break;
    ApplyModifier(mod, inputs.operands, inputs, matrix);
  }
}

void R_StageNormalScale(const shaderStage_t& stage, const StageInputs& inputs, vec3_t scale) {
  // Intensity scales x and y but not z.
  float intensity = EvaluateExpression(stage.normalIntensityExpression, 1.0f, inputs.operands);
  scale[0] = stage.normalScale[0] * intensity;
  scale[1] = stage.normalScale[1] * intensity;
  scale[2] = stage.normalScale[2] * inputs.normalScaleZ;
}
