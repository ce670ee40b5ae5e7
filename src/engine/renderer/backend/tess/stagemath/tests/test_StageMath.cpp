/*
 * Checks the stage calculations against values worked out by hand: waves and noise, animation
 * frames, stage colours, texture matrices, normal scales and light modes. Most tests walk a table
 * of cases and name the current one with SCOPED_TRACE, so a failure shows its row. Small builders
 * make constant expressions, inputs, modifiers and expected matrices. The StageMath fixture fills
 * the global wave and noise tables once, and the tests then only read them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "engine/renderer/backend/tess/stagemath/LightModes.h"
#include "engine/renderer/backend/tess/stagemath/StageColor.h"
#include "engine/renderer/backend/tess/stagemath/TexMatrices.h"
#include "engine/renderer/backend/tess/stagemath/WaveForms.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

class StageMath : public ::testing::Test {
 protected:
  // Runs once before the suite's first test. The wave and noise functions read these tables, as do
  // the expected values taken from rendererGlobals, so nothing in the suite may run earlier.
  static void SetUpTestSuite() { R_BuildTables(); }
};

// An expression of one operation that yields value whatever the operands are. The count of 1 sets
// it apart from an empty expression, which gives the caller's fallback.
shaderExpression_t Constant(float value) {
  shaderExpression_t e{};
  e.operations[0] = {exprOpcode_t::CONSTANT, value};
  e.operationCount = 1;
  return e;
}

// Does the remainder in plain int arithmetic, apart from the fmod route in R_NoiseValue. It
// applies no mask, so it relies on the permutation entries lying in 0..255.
float NoiseByHand(int k) {
  int at = ((k % 256) + 256) % 256;
  for (int i = 0; i < 4; ++i) at = noisePerm[std::size_t(at)];
  return noiseTable[std::size_t(at)];
}

TEST_F(StageMath, NoiseTakesTheNonNegativeRemainder) {
  // Values on both sides of multiples of 256, where a wrong wrap would show, and a large one:
  // 1000003 leaves 67.
  for (int k : {0, 1, 255, 256, 257, -1, -255, -256, -257, 1000003}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(R_NoiseValue(k), NoiseByHand(k));
  }
  EXPECT_EQ(R_NoiseValue(-1), R_NoiseValue(255));
  // Far past the int range; 10^12 is a multiple of 256, so the walk starts at entry 0.
  EXPECT_EQ(R_NoiseValue(1e12), NoiseByHand(int(std::fmod(1e12, 256.0))));
}

// Every wave has base 2 and amplitude 3, so a swap of the two or a missing term changes the
// result.
TEST_F(StageMath, WaveFormsReadTheirTables) {
  const RendererGlobals& g = rendererGlobals;
  struct Case {
    waveFunction_t function;
    float phase;
    float time;
    float frequency;
    float expected;
  };
  // With 1024 entries, phase 0.25 is index 256; time 0.5 at frequency 0.5 arrives at the same
  // entry. Phase 0.6 lies in the square's second half, hence -1. Time -1.25 is index -1280, which
  // wraps to 768 and gives the sawtooth 0.75.
  const Case cases[] = {
      {GF_SIN, 0.25f, 0.0f, 1.0f, 2.0f + 3.0f * g.sinTable[256]},
      {GF_SIN, 0.0f, 0.5f, 0.5f, 2.0f + 3.0f * g.sinTable[256]},
      {GF_SQUARE, 0.6f, 0.0f, 1.0f, 2.0f - 3.0f},
      {GF_TRIANGLE, 0.0f, 0.125f, 1.0f, 2.0f + 3.0f * 0.5f},
      {GF_SAWTOOTH, 0.5f, 0.0f, 1.0f, 2.0f + 3.0f * 0.5f},
      {GF_INVERSE_SAWTOOTH, 0.25f, 0.0f, 1.0f, 2.0f + 3.0f * 0.75f},
      // A negative phase wraps as the int's low ten bits did: -256 & 1023 = 768.
      {GF_SIN, -0.25f, 0.0f, 1.0f, 2.0f + 3.0f * g.sinTable[768]},
      {GF_SAWTOOTH, 0.0f, -1.25f, 1.0f, 2.0f + 3.0f * 0.75f},
      // Noise and unknown functions read the sine table.
      {GF_NOISE, 0.25f, 0.0f, 1.0f, 2.0f + 3.0f * g.sinTable[256]},
      {waveFunction_t(42), 0.25f, 0.0f, 1.0f, 2.0f + 3.0f * g.sinTable[256]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "function " << c.function << " phase " << c.phase);
    // The fields are function, base, amplitude, phase and frequency, in that order.
    waveForm_t wave{c.function, 2.0f, 3.0f, c.phase, c.frequency};
    EXPECT_FLOAT_EQ(R_WaveFormValue(wave, c.time), c.expected);
  }
}

TEST_F(StageMath, WavesKeepRunningAfterHours) {
  // Frequency 100 after six hours: (phase + t x f) x 1024 is past the int range.
  waveForm_t square{GF_SQUARE, 0.0f, 1.0f, 0.5f, 100.0f};
  // The phase is 2160000.5, which a float still holds exactly. Times 1024 it is 2211840512, above
  // the largest int, and its remainder 512 starts the square's negative half.
  EXPECT_FLOAT_EQ(R_WaveFormValue(square, 21600.0f), -1.0f);
  square.phase = 0.0f;
  // Without the half-cycle phase the remainder is 0, the start of the positive half.
  EXPECT_FLOAT_EQ(R_WaveFormValue(square, 21600.0f), 1.0f);
  waveForm_t saw{GF_SAWTOOTH, 0.0f, 1.0f, 0.25f, 100.0f};
  EXPECT_FLOAT_EQ(R_WaveFormValue(saw, 21600.0f), 0.25f);
  // The phase is -2159999.75: remainder -768, wrapped to 256, the same entry as for the positive
  // time.
  EXPECT_FLOAT_EQ(R_WaveFormValue(saw, -21600.0f), 0.25f);

  waveForm_t noise{GF_NOISE, 0.0f, 1.0f, 0.0f, 1e6f};
  // x is 10^10, a whole number that float holds exactly, so the upper neighbour has weight 0 and
  // the result is one lattice value.
  EXPECT_FLOAT_EQ(R_NoiseWaveValue(noise, 1e4f), NoiseByHand(int(std::fmod(1e10, 256.0))));
  EXPECT_EQ(R_AnimationFrame(1e7f, 10.0f, 3), 1);  // 10^8 mod 3
}

TEST_F(StageMath, NoiseWaveInterpolatesNeighbours) {
  waveForm_t noise{GF_NOISE, 1.0f, 2.0f, 0.0f, 1.0f};
  // x = 2.25 lies a quarter of the way from 2 to 3, so the upper neighbour gets the smaller
  // weight.
  EXPECT_FLOAT_EQ(R_NoiseWaveValue(noise, 2.25f),
                  1.0f + 2.0f * (0.25f * NoiseByHand(3) + 0.75f * NoiseByHand(2)));
  // Flooring puts -0.5 between -1 and 0, and -1 wraps to 255. Truncation would have chosen 0 as
  // the lower neighbour.
  EXPECT_FLOAT_EQ(R_NoiseWaveValue(noise, -0.5f),
                  1.0f + 2.0f * (0.5f * NoiseByHand(0) + 0.5f * NoiseByHand(255)));
  noise.phase = 0.5f;
  noise.frequency = 2.0f;  // x = (t + phase) x frequency = 3.5
  // Noise adds the phase before multiplying by the frequency. Adding it afterwards, as the table
  // waves do, would give x = 3 and no blend.
  EXPECT_FLOAT_EQ(R_NoiseWaveValue(noise, 1.25f),
                  1.0f + 2.0f * (0.5f * NoiseByHand(4) + 0.5f * NoiseByHand(3)));
  EXPECT_EQ(R_AnyWaveValue(noise, 1.25f), R_NoiseWaveValue(noise, 1.25f));
}

TEST_F(StageMath, AnimationFrames) {
  struct Case {
    float time, speed;
    int count, expected;
  };
  // 2.5 x 2 = 5, and 5 mod 3 is 2. Negative products stay on image 0 instead of wrapping: -6 mod 4
  // would have been 2. A count of 1 returns before any arithmetic.
  const Case cases[] = {
      {2.5f, 2.0f, 3, 2},  {0.99f, 1.0f, 4, 0}, {7.0f, 1.0f, 4, 3}, {100.0f, 0.0f, 4, 0},
      {-3.0f, 2.0f, 4, 0}, {3.0f, -2.0f, 4, 0}, {5.0f, 1.0f, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.time << " x " << c.speed);
    EXPECT_EQ(R_AnimationFrame(c.time, c.speed, c.count), c.expected);
  }
}

// Where the stage colour comes from: the entity, the light or neither.
enum class Source { NONE, ENTITY, LIGHT };

// At time 0 a wave depends on its phase alone.
StageInputs InputsFor(Source source) {
  StageInputs inputs;
  inputs.operands.time = 0.0f;
  if (source == Source::ENTITY) {
    inputs.operands.hasEntity = true;
    // As fractions of 255 these are 0.2, 0.4, 0.8 and 0.6.
    const uint8_t rgba[4] = {51, 102, 204, 153};
    std::memcpy(inputs.operands.entityColor, rgba, 4);
  }
  if (source == Source::LIGHT) {
    inputs.operands.hasLight = true;
    // One channel in range, one above and one below, so both ends of the clamp are exercised.
    inputs.operands.lightColor[0] = 0.25f;
    inputs.operands.lightColor[1] = 1.5f;
    inputs.operands.lightColor[2] = -0.5f;
  }
  return inputs;
}

TEST_F(StageMath, ColourGenerators) {
  struct Case {
    colorSource_t rgbGen;
    alphaSource_t alphaGen;
    Source source;
    float expected[4];
  };
  // The light rows expect alpha 1 for ENTITY and 0 for ONE_MINUS_ENTITY, as a light supplies no
  // alpha of its own. Out-of-range enum values must take the default branch and give 1.
  const Case cases[] = {
      {colorSource_t::ENTITY, alphaSource_t::IDENTITY, Source::NONE, {1, 1, 1, 1}},
      {colorSource_t::ENTITY, alphaSource_t::ENTITY, Source::ENTITY, {0.2f, 0.4f, 0.8f, 0.6f}},
      {colorSource_t::ENTITY, alphaSource_t::ENTITY, Source::LIGHT, {0.25f, 1, 0, 1}},
      {colorSource_t::ONE_MINUS_ENTITY,
       alphaSource_t::ONE_MINUS_ENTITY,
       Source::NONE,
       {0, 0, 0, 0}},
      {colorSource_t::ONE_MINUS_ENTITY,
       alphaSource_t::ONE_MINUS_ENTITY,
       Source::ENTITY,
       {0.8f, 0.6f, 0.2f, 0.4f}},
      {colorSource_t::ONE_MINUS_ENTITY,
       alphaSource_t::ONE_MINUS_ENTITY,
       Source::LIGHT,
       {0.75f, 0, 1, 0}},
      {colorSource_t::ONE_MINUS_ENTITY, alphaSource_t::IDENTITY, Source::NONE, {0, 0, 0, 1}},
      {colorSource_t::VERTEX, alphaSource_t::VERTEX, Source::ENTITY, {0, 0, 0, 0}},
      {colorSource_t::IDENTITY, alphaSource_t::VERTEX, Source::NONE, {1, 1, 1, 0}},
      {colorSource_t::CONST, alphaSource_t::ONE_MINUS_VERTEX, Source::NONE, {0.2f, 0.4f, 0.6f, 1}},
      {colorSource_t::CONST, alphaSource_t::CONST, Source::LIGHT, {0.2f, 0.4f, 0.6f, 0.8f}},
      {colorSource_t::NOT_SET, alphaSource_t::PORTAL, Source::ENTITY, {1, 1, 1, 1}},
      {colorSource_t::IDENTITY_LIGHTING, alphaSource_t::IDENTITY, Source::LIGHT, {1, 1, 1, 1}},
      {colorSource_t::ONE_MINUS_VERTEX, alphaSource_t(77), Source::NONE, {1, 1, 1, 1}},
      {colorSource_t(99), alphaSource_t::IDENTITY, Source::NONE, {1, 1, 1, 1}},
      // wave: sawtooth 0.75 then clamped; alpha wave reads the same table.
      {colorSource_t::WAVE, alphaSource_t::WAVE, Source::NONE, {0.75f, 0.75f, 0.75f, 1}},
      {colorSource_t::ENTITY, alphaSource_t::ENTITY, Source::NONE, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rgbGen " << int(c.rgbGen) << " alphaGen " << int(c.alphaGen)
                                    << " source " << int(c.source));
    shaderStage_t stage{};
    stage.rgbGen = c.rgbGen;
    stage.alphaGen = c.alphaGen;
    // Gives 0.2, 0.4, 0.6 and 0.8. The constant and both waves are the same in every row, so a row
    // differs only in its generators and source.
    const uint8_t constColor[4] = {51, 102, 153, 204};
    std::memcpy(stage.constColor, constColor, 4);
    stage.rgbWaveForm = {GF_SAWTOOTH, 0.0f, 1.0f, 0.75f, 1.0f};
    stage.alphaWaveForm = {GF_SAWTOOTH, 0.5f, 2.0f, 0.5f, 1.0f};  // 0.5 + 2 x 0.5, clamped
    float color[4];
    R_ComputeStageColor(stage, InputsFor(c.source), color);
    // A small tolerance, because the byte values are divided by 255 and then, in places,
    // subtracted from 1.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(color[i], c.expected[i], 1e-6) << "channel " << i;
  }
}

TEST_F(StageMath, ExpressionColoursAndTheirDefaults) {
  struct Case {
    Source source;
    bool withExpressions;
    float expected[4];
  };
  // Without expressions, red, green and blue fall back to the light, the entity or 1, but alpha
  // falls back to 1 even where the entity's alpha is 0.6.
  const Case cases[] = {
      {Source::NONE, false, {1, 1, 1, 1}},
      {Source::ENTITY, false, {0.2f, 0.4f, 0.8f, 1}},
      {Source::LIGHT, false, {0.25f, 1, 0, 1}},
      {Source::LIGHT, true, {0.5f, 1, 0, 0.25f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << int(c.source) << " " << c.withExpressions);
    shaderStage_t stage{};
    stage.rgbGen = colorSource_t::CUSTOM_RGBs;
    stage.alphaGen = alphaSource_t::CUSTOM;
    if (c.withExpressions) {
      stage.redExpression = Constant(0.5f);
      // 3 and -2 lie outside 0..1 and must be clamped to 1 and 0.
      stage.greenExpression = Constant(3.0f);
      stage.blueExpression = Constant(-2.0f);
      stage.alphaExpression = Constant(0.25f);
    }
    float color[4];
    R_ComputeStageColor(stage, InputsFor(c.source), color);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(color[i], c.expected[i], 1e-6) << "channel " << i;
  }

  // The single rgb expression fills all the channels, so the three checks below each look at a
  // different one.
  shaderStage_t stage{};
  stage.rgbGen = colorSource_t::CUSTOM_RGB;
  float color[4];
  R_ComputeStageColor(stage, InputsFor(Source::NONE), color);
  EXPECT_FLOAT_EQ(color[0], 1.0f);
  stage.rgbExpression = Constant(0.375f);
  R_ComputeStageColor(stage, InputsFor(Source::NONE), color);
  EXPECT_FLOAT_EQ(color[2], 0.375f);
  stage.rgbExpression = Constant(7.0f);
  R_ComputeStageColor(stage, InputsFor(Source::NONE), color);
  EXPECT_FLOAT_EQ(color[1], 1.0f);
}

TEST_F(StageMath, LightmapStagesTakeTheMapLightFactor) {
  // Two stage kinds that take the factor beside two similarly named ones that must not.
  for (stageKind_t type : {stageKind_t::COLORMAP, stageKind_t::LIGHTMAP, stageKind_t::STYLELIGHTMAP,
                           stageKind_t::STYLECOLORMAP}) {
    SCOPED_TRACE(int(type));
    shaderStage_t stage{};
    stage.type = type;
    stage.rgbGen = colorSource_t::CONST;
    stage.alphaGen = alphaSource_t::IDENTITY;
    const uint8_t constColor[4] = {51, 102, 153, 204};
    std::memcpy(stage.constColor, constColor, 4);
    StageInputs inputs;
    inputs.mapLightFactor = 4.0f;
    float color[4];
    R_ComputeStageColor(stage, inputs, color);
    bool scaled = type == stageKind_t::STYLELIGHTMAP || type == stageKind_t::STYLECOLORMAP;
    EXPECT_NEAR(color[0], scaled ? 0.8f : 0.2f, 1e-6);
    // 0.6 x 4 = 2.4: the scaled colour is not clamped again.
    EXPECT_NEAR(color[2], scaled ? 2.4f : 0.6f, 1e-6);
    // Alpha stays 1 in the scaled stages too, because alphaGen is applied after the factor.
    EXPECT_FLOAT_EQ(color[3], 1.0f);
  }
}

// Column-major, as written down by hand: {m00, m10, m20, m30, m01, ...}.
using Matrix = std::array<float, 16>;

// Takes the 2x2 part row by row and stores it by columns, with the offsets in elements 12 and 13.
// z is element 10: 0 after any plain or centred scale, 1 for scrolls, shears and rotations.
Matrix TexMatrix(float m00, float m01, float m10, float m11, float t0, float t1, float z = 0) {
  return {m00, m10, 0, 0, m01, m11, 0, 0, 0, 0, z, 0, t0, t1, 0, 1};
}

// Takes at most eight modifiers, the size of list. The bundle refers to that local array, so the
// matrix has to be computed before returning.
Matrix Compute(std::initializer_list<textureModifier_t> mods, const StageInputs& inputs) {
  textureModifier_t list[8] = {};
  int count = 0;
  for (const textureModifier_t& mod : mods) list[count++] = mod;
  textureBundle_t bundle{};
  bundle.modifiers = list;
  bundle.texModCount = count;
  Matrix m;
  R_ComputeBundleTexMatrix(bundle, inputs, m.data());
  return m;
}

// Leaves every expression empty, so a test sets just the fields its kind reads.
textureModifier_t Mod(texModKind_t kind) {
  textureModifier_t mod{};
  mod.kind = kind;
  return mod;
}

TEST_F(StageMath, EachTexModAgainstItsMatrix) {
  StageInputs inputs;
  inputs.operands.time = 3.0f;
  // At time 3 the products are 1.5 and -0.75, which wrap to offsets 0.5 and 0.25.
  inputs.entityTexOffset[0] = 0.5f;
  inputs.entityTexOffset[1] = -0.25f;

  auto transform = Mod(texModKind_t::TRANSFORM);
  // All its entries in the s and t rows differ, so a transposed copy or a swapped offset would
  // fail.
  const Matrix given = TexMatrix(0.5f, 2.0f, -1.0f, 3.0f, 0.25f, 0.75f, 1.0f);
  std::copy(given.begin(), given.end(), transform.matrix);
  auto turb = Mod(texModKind_t::TURBULENT);
  turb.wave = {GF_SIN, 0.5f, 1.0f, 0.25f, 0.0f};  // a = 0.25: sin(0.25) and sin(0.5)
  auto scroll = Mod(texModKind_t::SCROLL);
  scroll.scroll[0] = 0.25f;
  scroll.scroll[1] = -0.25f;  // negative speed: still 0..1
  auto scale = Mod(texModKind_t::SCALE);
  scale.scale[0] = 2.0f;
  scale.scale[1] = 3.0f;
  auto stretch = Mod(texModKind_t::STRETCH);
  // Amplitude 0 leaves the base of 0.5, so the scale is 1 / 0.5 = 2 about the centre.
  stretch.wave = {GF_SIN, 0.5f, 0.0f, 0.0f, 1.0f};
  auto rotate = Mod(texModKind_t::ROTATE);
  rotate.rotationSpeed = 30.0f;  // -90 degrees at t = 3: (s, t) -> (t, 1 - s)
  auto entity = Mod(texModKind_t::ENTITY_TRANSLATE);
  auto exprScroll = Mod(texModKind_t::SCROLL_EXPRESSIONS);
  // 1.25 and -0.5 wrap to 0.25 and 0.5.
  exprScroll.sExpression = Constant(1.25f);
  exprScroll.tExpression = Constant(-0.5f);
  auto exprScale = Mod(texModKind_t::SCALE_EXPRESSIONS);
  exprScale.sExpression = Constant(2.0f);
  exprScale.tExpression = Constant(0.5f);
  auto centerScale = Mod(texModKind_t::CENTER_SCALE);
  // The offsets are 0.5 - 0.5 x 2 = -0.5 and 0.5 - 0.5 x 4 = -1.5.
  centerScale.sExpression = Constant(2.0f);
  centerScale.tExpression = Constant(4.0f);
  auto shear = Mod(texModKind_t::SHEAR);
  // The centre must stay fixed: 0.5 - 0.5 x 1.5 = -0.25 for s, and 0.5 - 0.5 x 1.25 = -0.125 for
  // t.
  shear.sExpression = Constant(0.5f);
  shear.tExpression = Constant(0.25f);
  auto exprRotate = Mod(texModKind_t::ROTATE_EXPRESSION);
  exprRotate.rotationExpression = Constant(90.0f);  // (s, t) -> (1 - t, s)

  struct Case {
    const char* name;
    textureModifier_t mod;
    Matrix expected;
  };
  // The base 0.5 joins each sine before the quarter weight, giving about 1.187 for s and 1.245 for
  // t.
  const float turbS = 1.0f + (0.5f + std::sin(0.25f)) * 0.25f;
  const float turbT = 1.0f + (0.5f + std::sin(0.5f)) * 0.25f;
  const Case cases[] = {
      {"transform", transform, given},
      {"turb", turb, TexMatrix(turbS, 0, 0, turbT, 0, 0)},
      {"scroll", scroll, TexMatrix(1, 0, 0, 1, 0.75f, 0.25f, 1)},
      {"scale", scale, TexMatrix(2, 0, 0, 3, 0, 0)},
      {"stretch", stretch, TexMatrix(2, 0, 0, 2, -0.5f, -0.5f)},
      {"rotate", rotate, TexMatrix(0, 1, -1, 0, 0, 1, 1)},
      {"entityTranslate", entity, TexMatrix(1, 0, 0, 1, 0.5f, 0.25f, 1)},
      {"scroll expressions", exprScroll, TexMatrix(1, 0, 0, 1, 0.25f, 0.5f, 1)},
      {"scale expressions", exprScale, TexMatrix(2, 0, 0, 0.5f, 0, 0)},
      {"centerScale", centerScale, TexMatrix(2, 0, 0, 4, -0.5f, -1.5f)},
      {"shear", shear, TexMatrix(1, 0.5f, 0.25f, 1, -0.25f, -0.125f, 1)},
      {"rotate expression", exprRotate, TexMatrix(0, -1, 1, 0, 1, 0, 1)},
      {"end of list", Mod(texModKind_t::NONE), TexMatrix(1, 0, 0, 1, 0, 0, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix m = Compute({c.mod}, inputs);
    for (int i = 0; i < 16; ++i)
      EXPECT_NEAR(m[std::size_t(i)], c.expected[std::size_t(i)], 1e-5) << i;
  }
}

TEST_F(StageMath, TexModsComposeInOrder) {
  StageInputs inputs;
  inputs.operands.time = 1.0f;
  auto scale = Mod(texModKind_t::SCALE);
  scale.scale[0] = scale.scale[1] = 2.0f;
  auto scroll = Mod(texModKind_t::SCROLL);
  scroll.scroll[0] = scroll.scroll[1] = 0.25f;
  // Post-multiplied: the scroll is applied to the coordinates first, then scaled.
  Matrix m = Compute({scale, scroll}, inputs);
  // The scroll of 0.25 is doubled by the scale listed before it.
  EXPECT_FLOAT_EQ(m[12], 0.5f);
  EXPECT_FLOAT_EQ(m[0], 2.0f);
  m = Compute({scroll, scale}, inputs);
  // In the other order the offset stays 0.25.
  EXPECT_FLOAT_EQ(m[12], 0.25f);
  // Nothing after the end of the list counts.
  m = Compute({scroll, Mod(texModKind_t::NONE), scale}, inputs);
  EXPECT_FLOAT_EQ(m[0], 1.0f);
  // Hours of a fast scroll still give an offset in 0..1.
  inputs.operands.time = 86400.0f;
  // The product is about -86 million, where floats are whole numbers, so the fraction comes out as
  // 0.
  scroll.scroll[0] = -1000.3f;
  m = Compute({scroll}, inputs);
  EXPECT_GE(m[12], 0.0f);
  EXPECT_LT(m[12], 1.0f);
}

TEST_F(StageMath, StretchOfZeroIsInfinite) {
  auto stretch = Mod(texModKind_t::STRETCH);
  // Base and amplitude 0 make the wave 0, and 1 / 0 is infinity in IEEE arithmetic.
  stretch.wave = {GF_SIN, 0.0f, 0.0f, 0.0f, 1.0f};
  Matrix m = Compute({stretch}, StageInputs{});
  EXPECT_TRUE(std::isinf(m[0]));
  EXPECT_TRUE(std::isinf(m[5]));
}

TEST_F(StageMath, NormalScale) {
  shaderStage_t stage{};
  stage.normalScale[0] = 1.0f;
  stage.normalScale[1] = 2.0f;
  stage.normalScale[2] = 3.0f;
  StageInputs inputs;
  inputs.normalScaleZ = 2.0f;
  vec3_t scale;
  // With no intensity expression the factor is 1, so x and y come through unchanged while z is 3 x
  // 2 = 6.
  R_StageNormalScale(stage, inputs, scale);
  EXPECT_FLOAT_EQ(scale[0], 1.0f);
  EXPECT_FLOAT_EQ(scale[1], 2.0f);
  EXPECT_FLOAT_EQ(scale[2], 6.0f);
  stage.normalIntensityExpression = Constant(0.5f);
  R_StageNormalScale(stage, inputs, scale);
  EXPECT_FLOAT_EQ(scale[0], 0.5f);
  EXPECT_FLOAT_EQ(scale[1], 1.0f);
  // Halving the intensity leaves z at 6.
  EXPECT_FLOAT_EQ(scale[2], 6.0f);
}

// Needs no tables, so it does without the fixture.
TEST(LightModes, WorldModelAndNone) {
  // The two pairs differ in both fields, so a result mixed from world and model would fail.
  const LightAndDeluxeMode world{3, 2}, model{2, 1};
  struct Case {
    const char* name;
    stageKind_t type;
    bool withoutLightmap, bsp;
    int lightmapNum;
    LightAndDeluxeMode expected;
  };
  // The list holds 4 lightmaps: 3 is the last valid number, while 4 and -1 fall back to vertex
  // light and also lose the deluxe mode.
  const Case cases[] = {
      {"world surface", stageKind_t::DIFFUSEMAP, false, true, 1, world},
      {"last lightmap", stageKind_t::DIFFUSEMAP, false, true, 3, world},
      {"lightmap past the list", stageKind_t::DIFFUSEMAP, false, true, 4, {1, 0}},
      {"no lightmap", stageKind_t::DIFFUSEMAP, false, true, -1, {1, 0}},
      {"model", stageKind_t::DIFFUSEMAP, false, false, 1, model},
      {"liquid on the world", stageKind_t::LIQUIDMAP, false, true, 1, model},
      {"collapsed colour map", stageKind_t::COLLAPSE_COLORMAP, false, true, 1, {0, 0}},
      {"shader without lightmap", stageKind_t::DIFFUSEMAP, true, true, 1, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LightModeSelection selection{c.type, c.withoutLightmap, c.bsp, c.lightmapNum, 4, world, model};
    LightAndDeluxeMode modes = R_LightAndDeluxeModeFor(selection);
    EXPECT_EQ(modes.light, c.expected.light);
    EXPECT_EQ(modes.deluxe, c.expected.deluxe);
  }
  // Grid lighting on the world keeps its modes whatever the lightmap number.
  LightModeSelection grid{stageKind_t::DIFFUSEMAP, false, true, -1, 0, {2, 1}, model};
  // There is no usable lightmap here either, but the fallback applies only to lightmap mode.
  EXPECT_EQ(R_LightAndDeluxeModeFor(grid).light, 2);
  EXPECT_EQ(R_LightAndDeluxeModeFor(grid).deluxe, 1);
}

}  // namespace
