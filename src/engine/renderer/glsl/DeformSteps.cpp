/*
 * Translates a material's deform stages into one "#define DEFORM_STEPS" line made of DSTEP_ macro
 * calls. Each stage appends its calls in stage order, and the numbers from the material pass
 * through Fixed, which makes them valid GLSL literals. Compiling the result and finding its deform
 * index is left to gl_shaderManager.
 */
#include "engine/renderer/glsl/DeformSteps.h"

#include <charconv>
#include <cmath>
#include <cstddef>

#include "engine/renderer/glsl/GLShaderManager.h"

namespace {

// Indexed by waveFunction_t, so the order must follow that enum.
constexpr const char* kWaveMacros[] = {
    "DSTEP_NONE",     "DSTEP_SIN",          "DSTEP_SQUARE", "DSTEP_TRIANGLE",
    "DSTEP_SAWTOOTH", "DSTEP_INV_SAWTOOTH", "DSTEP_NOISE",
};
constexpr float kNormalAmplitudeScale = 0.98f;
constexpr float kBulgeSpeedScale = 0.001f;

// A function number no wave has deforms by nothing.
const char* WaveMacro(waveFunction_t function) {
  // The sign is tested before the cast, which would turn a negative number into a huge index.
  return function >= 0 && std::size_t(function) < std::size(kWaveMacros) ? kWaveMacros[function]
                                                                         : kWaveMacros[GF_NONE];
}

// As "%f" prints in the C locale. A value a material script made infinite or NaN would not
// compile; it deforms by nothing instead.
std::string Fixed(float value) {
  if (!std::isfinite(value)) value = 0.0f;
  constexpr int kDecimals = 6;
  // Any finite float fits: the longest is a sign, 39 digits, the point and six decimals, 47
  // characters. That is why the conversion result is not checked for an error.
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), double(value),
                              std::chars_format::fixed, kDecimals);
  return std::string(buffer, result.ptr);
}

std::string Step(const char* macro, const std::string& x, const std::string& y,
                 const std::string& z) {
  // The trailing blank separates the calls, which all stay on the one line of the define.
  return std::string(macro) + "(" + x + ", " + y + ", " + z + ") ";
}

// The order of the calls within a stage is part of the result: a wave that uses the position has
// it loaded first, and the modifying call comes last.
void AppendStage(std::string& text, const vertexDeform_t& deform) {
  const waveForm_t& wave = deform.wave;
  switch (deform.kind) {
    case DEFORM_WAVE:
      text += "DSTEP_LOAD_POS(1.0, 1.0, 1.0) ";
      text += Step(WaveMacro(wave.function), Fixed(wave.phase), Fixed(deform.spread),
                   Fixed(wave.frequency));
      text += "DSTEP_LOAD_NORM(1.0, 1.0, 1.0) ";
      text += Step("DSTEP_MODIFY_POS", Fixed(wave.base), Fixed(wave.amplitude), "1.0");
      break;
    case DEFORM_NORMALS:
      text += "DSTEP_LOAD_POS(1.0, 1.0, 1.0) ";
      // This kind always uses noise and takes just frequency and amplitude from the wave; its
      // function, phase and base have no effect.
      text += Step("DSTEP_NOISE", "0.0", "0.0", Fixed(wave.frequency));
      text +=
          Step("DSTEP_MODIFY_NORM", "0.0", Fixed(kNormalAmplitudeScale * wave.amplitude), "1.0");
      break;
    case DEFORM_BULGE:
      text += "DSTEP_LOAD_TC(1.0, 0.0, 0.0) ";
      // The speed is scaled down by a thousand: a bulgeSpeed of 1500 is written as 1.500000.
      text += Step("DSTEP_SIN", "0.0", Fixed(deform.bulgeWidth),
                   Fixed(kBulgeSpeedScale * deform.bulgeSpeed));
      text += "DSTEP_LOAD_NORM(1.0, 1.0, 1.0) ";
      text += Step("DSTEP_MODIFY_POS", "0.0", Fixed(deform.bulgeHeight), "1.0");
      break;
    case DEFORM_MOVE:
      // Unlike DEFORM_WAVE, no position is loaded and the spread is a fixed 0.0; the direction
      // comes from moveOffset.
      text += Step(WaveMacro(wave.function), Fixed(wave.phase), "0.0", Fixed(wave.frequency));
      text += Step("DSTEP_LOAD_VEC", Fixed(deform.moveOffset[0]), Fixed(deform.moveOffset[1]),
                   Fixed(deform.moveOffset[2]));
      text += Step("DSTEP_MODIFY_POS", Fixed(wave.base), Fixed(wave.amplitude), "1.0");
      break;
    case DEFORM_ROTGROW:
      text += "DSTEP_LOAD_POS(1.0, 1.0, 1.0) ";
      // For this kind moveOffset holds the three arguments of DSTEP_ROTGROW.
      text += Step("DSTEP_ROTGROW", Fixed(deform.moveOffset[0]), Fixed(deform.moveOffset[1]),
                   Fixed(deform.moveOffset[2]));
      text += "DSTEP_LOAD_COLOR(1.0, 1.0, 1.0) ";
      text += "DSTEP_MODIFY_COLOR(-1.0, 1.0, 0.0) ";
      break;
    default:
      break;
  }
}

}  // namespace

// With a count of 0 the pointer is not read and the macro is defined as empty. The text ends
// without a newline.
std::string GLSL_DeformStepText(const vertexDeform_t* deforms, int count) {
  std::string text = "#define DEFORM_STEPS ";
  for (int i = 0; i < count; ++i) AppendStage(text, deforms[i]);
  return text;
}

int GLSL_BuildDeformSteps(const vertexDeform_t* deforms, int count) {
  return gl_shaderManager.BuildDeformSteps(deforms, count);
}
