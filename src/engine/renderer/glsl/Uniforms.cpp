/*
 * Translates render state into the values of the alpha-test threshold and the vertex-colour
 * factor. Each setter works out its numbers on the CPU and hands them over in a single SetValue;
 * the colour setter also switches the colour attribute to match.
 */
#include "engine/renderer/glsl/Uniforms.h"

#include "engine/core/Format.h"
#include "engine/renderer/settings/Settings.h"

namespace {

// The alpha-test field of the GL state word.
constexpr int kAlphaTestShift = 23;
constexpr std::uint32_t kAlphaTestMask = 7;
enum AlphaTest : std::uint32_t { NONE, GT0, LT128, GE128, LTENT, GTENT };
// With alpha between 0 and 1 the sum is at least 1.5, so the discard rule is never met.
constexpr float kNeverDiscard = 1.5f;
constexpr float kOneOver255 = 1.0f / 255.0f;

// The material code's generator numbers for the vertex colour.
enum : int { CGEN_VERTEX = 5, CGEN_ONE_MINUS_VERTEX = 6 };
enum : int { AGEN_VERTEX = 3, AGEN_ONE_MINUS_VERTEX = 4 };

}  // namespace

void u_AlphaThreshold::SetFromStateBits(std::uint32_t stateBits, std::uint8_t entityAlpha) {
  float alpha = float(entityAlpha) * kOneOver255;
  float threshold = kNeverDiscard;
  switch ((stateBits >> kAlphaTestShift) & kAlphaTestMask) {
    case GT0:
      // 1.0 discards only alpha 0, while 0.5 discards everything up to alpha 0.5.
      threshold = r_dpBlend.Get() ? 0.5f : 1.0f;
      break;
    case LT128:
      // Alpha 0.5 gives |-1.0| and is discarded; alpha 0.4 gives |-1.1| and is kept.
      threshold = -1.5f;
      break;
    case GE128:
      threshold = 0.5f;
      break;
    case LTENT:
      threshold = alpha - 2.0f;
      break;
    case GTENT:
      // An entity alpha of 51 is 0.2, so the threshold is 0.8 and fragments with alpha up to 0.2
      // are discarded.
      threshold = 1.0f - alpha;
      break;
    default:
      break;
  }
  SetValue(threshold);
}

void u_ColorModulate::SetUniform_ColorModulate(int colorGen, int alphaGen, bool useLightFactor,
                                               float lightFactor) {
  if (Tracing()) {
    Trace(Str::Format(
        "--- u_ColorModulate::SetUniform_ColorModulate( program = %s, colorGen = %d, alphaGen = "
        "%d ) ---\n",
        shader_->GetProgramName(), colorGen, alphaGen));
  }
  float color = 0.0f;
  if (colorGen == CGEN_VERTEX) {
    color = useLightFactor ? lightFactor : 1.0f;
  } else if (colorGen == CGEN_ONE_MINUS_VERTEX) {
    // With u_Color at 1 this yields one minus the vertex colour; the light factor is not applied
    // here.
    color = -1.0f;
  }
  float alpha = alphaGen == AGEN_VERTEX ? 1.0f : alphaGen == AGEN_ONE_MINUS_VERTEX ? -1.0f : 0.0f;
  bool readsVertexColor = colorGen == CGEN_VERTEX || colorGen == CGEN_ONE_MINUS_VERTEX ||
                          alphaGen == AGEN_VERTEX || alphaGen == AGEN_ONE_MINUS_VERTEX;
  shader_->SetOptionalVertexAttribute(ATTR_COLOR, readsVertexColor);
  SetValue(color, color, color, alpha);
}
