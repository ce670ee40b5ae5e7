/*
 * Decides from a stage's colour sources, texture modifiers, images and expressions which of its
 * values can change between frames. Three tests each fill a flag of their own, and the overall
 * flag joins them with a check for expressions. A stage whose only special feature is a scrolling
 * modifier gets texMatricesDynamic and dynamic, and the other two stay false.
 */
#include "engine/renderer/material/StageDynamics.h"

#include "engine/renderer/shaders/records/ShaderRecords.h"

namespace {

// An expression without operations counts as absent; one with operations counts as changing, even
// if it would give a constant.
bool Set(const shaderExpression_t& expression) { return expression.operationCount > 0; }

bool ColorDynamic(const shaderStage_t& stage) {
  switch (stage.rgbGen) {
    case colorSource_t::WAVE:
    case colorSource_t::CUSTOM_RGB:
    case colorSource_t::CUSTOM_RGBs:
      return true;
    default:
      break;
  }
  // Reached only when the rgb source is not an animated one, so either source alone is enough.
  return stage.alphaGen == alphaSource_t::WAVE || stage.alphaGen == alphaSource_t::CUSTOM;
}

bool ModifierDynamic(const textureModifier_t& modifier) {
  switch (modifier.kind) {
    case texModKind_t::TURBULENT:
    case texModKind_t::SCROLL:
    case texModKind_t::ROTATE:
    case texModKind_t::ENTITY_TRANSLATE:
      return true;
    // A stretch moves only through its wave, so function value 0 leaves the matrix constant.
    case texModKind_t::STRETCH:
      return modifier.wave.function != waveFunction_t(0);
    default:
      return Set(modifier.sExpression) || Set(modifier.tExpression) ||
             Set(modifier.rotationExpression);
  }
}

bool TexMatricesDynamic(const shaderStage_t& stage) {
  for (const textureBundle_t& bundle : stage.bundles) {
    for (int i = 0; i < bundle.texModCount; ++i) {
      if (ModifierDynamic(bundle.modifiers[i])) return true;
    }
  }
  return false;
}

bool TexturesDynamic(const shaderStage_t& stage) {
  for (const textureBundle_t& bundle : stage.bundles) {
    if (bundle.imageCount > 1 || bundle.showsVideo) return true;
  }
  return false;
}

// The expressions of texture modifiers are not listed, as ModifierDynamic looks at those. An
// expression missing from both places would leave its stage classed as static.
bool AnyExpression(const shaderStage_t& stage) {
  const shaderExpression_t* expressions[] = {
      &stage.condition,
      &stage.rgbExpression,
      &stage.redExpression,
      &stage.greenExpression,
      &stage.blueExpression,
      &stage.alphaExpression,
      &stage.alphaTestExpression,
      &stage.refractionIndexExpression,
      &stage.specularExponentMin,
      &stage.specularExponentMax,
      &stage.fresnelPowerExpression,
      &stage.fresnelScaleExpression,
      &stage.fresnelBiasExpression,
      &stage.normalIntensityExpression,
      &stage.fogDensityExpression,
      &stage.depthScaleExpression,
      &stage.deformMagnitudeExpression,
  };
  for (const shaderExpression_t* expression : expressions) {
    if (Set(*expression)) return true;
  }
  return false;
}

}  // namespace

void R_ClassifyMaterialStage(shaderStage_t& stage) {
  stage.colorDynamic = ColorDynamic(stage);
  stage.texMatricesDynamic = TexMatricesDynamic(stage);
  stage.texturesDynamic = TexturesDynamic(stage);
  // Comes last because it reads the three flags set above.
  stage.dynamic = stage.colorDynamic || stage.texMatricesDynamic || stage.texturesDynamic ||
                  AnyExpression(stage);
}
