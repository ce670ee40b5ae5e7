// The step text of a material's deform stages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/renderer/glsl/DeformSteps.h"

namespace {

vertexDeform_t Deform(deformKind_t kind, waveFunction_t function) {
  vertexDeform_t deform{};
  deform.kind = kind;
  deform.moveOffset[0] = 1.0f;
  deform.moveOffset[1] = 2.0f;
  deform.moveOffset[2] = 3.0f;
  deform.wave = {function, 0.25f, 0.5f, 0.125f, 2.0f};
  deform.spread = 0.75f;
  deform.bulgeWidth = 4.0f;
  deform.bulgeHeight = 5.0f;
  // Written as 1.000000 in the bulge's DSTEP_SIN, a thousandth of the value here.
  deform.bulgeSpeed = 1000.0f;
  return deform;
}

TEST(DeformSteps, EachKindWritesItsSteps) {
  const struct {
    vertexDeform_t deform;
    std::string steps;
  } cases[] = {
      {Deform(DEFORM_WAVE, GF_SIN),
       "DSTEP_LOAD_POS(1.0, 1.0, 1.0) DSTEP_SIN(0.125000, 0.750000, 2.000000) "
       "DSTEP_LOAD_NORM(1.0, 1.0, 1.0) DSTEP_MODIFY_POS(0.250000, 0.500000, 1.0) "},
      {Deform(DEFORM_NORMALS, GF_NONE),
       "DSTEP_LOAD_POS(1.0, 1.0, 1.0) DSTEP_NOISE(0.0, 0.0, 2.000000) "
       "DSTEP_MODIFY_NORM(0.0, 0.490000, 1.0) "},
      {Deform(DEFORM_BULGE, GF_NONE),
       "DSTEP_LOAD_TC(1.0, 0.0, 0.0) DSTEP_SIN(0.0, 4.000000, 1.000000) "
       "DSTEP_LOAD_NORM(1.0, 1.0, 1.0) DSTEP_MODIFY_POS(0.0, 5.000000, 1.0) "},
      {Deform(DEFORM_MOVE, GF_INVERSE_SAWTOOTH),
       "DSTEP_INV_SAWTOOTH(0.125000, 0.0, 2.000000) DSTEP_LOAD_VEC(1.000000, 2.000000, 3.000000) "
       "DSTEP_MODIFY_POS(0.250000, 0.500000, 1.0) "},
      {Deform(DEFORM_ROTGROW, GF_NONE),
       "DSTEP_LOAD_POS(1.0, 1.0, 1.0) DSTEP_ROTGROW(1.000000, 2.000000, 3.000000) "
       "DSTEP_LOAD_COLOR(1.0, 1.0, 1.0) DSTEP_MODIFY_COLOR(-1.0, 1.0, 0.0) "},
      {Deform(DEFORM_NONE, GF_SIN), ""},
      {Deform(deformKind_t(9), GF_SIN), ""},
  };
  // DEFORM_NONE and the unknown kind 9 add no steps, but the define itself is still written, as it
  // is for no stages at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.deform.kind));
    EXPECT_EQ(GLSL_DeformStepText(&c.deform, 1), "#define DEFORM_STEPS " + c.steps);
  }
  EXPECT_EQ(GLSL_DeformStepText(nullptr, 0), "#define DEFORM_STEPS ");
}

TEST(DeformSteps, EveryWaveFunctionHasItsMacro) {
  // Indexed by the value of waveFunction_t, so the names have to keep the order of that enum up to
  // GF_NOISE. A new function needs its name here.
  const char* macros[] = {"DSTEP_NONE",     "DSTEP_SIN",          "DSTEP_SQUARE", "DSTEP_TRIANGLE",
                          "DSTEP_SAWTOOTH", "DSTEP_INV_SAWTOOTH", "DSTEP_NOISE"};
  for (int function = 0; function <= GF_NOISE; ++function) {
    vertexDeform_t deform = Deform(DEFORM_MOVE, waveFunction_t(function));
    EXPECT_TRUE(GLSL_DeformStepText(&deform, 1)
                    .starts_with(std::string("#define DEFORM_STEPS ") + macros[function] + "("));
  }
  // Numbers a script could not mean deform by nothing rather than break the shader.
  vertexDeform_t odd = Deform(DEFORM_MOVE, waveFunction_t(42));
  // NaN and infinity are both written as 0.000000, and the unknown function 42 becomes DSTEP_NONE.
  // The finite numbers of the same stage are kept.
  odd.wave.base = std::nanf("");
  odd.moveOffset[0] = INFINITY;
  EXPECT_EQ(
      GLSL_DeformStepText(&odd, 1),
      "#define DEFORM_STEPS DSTEP_NONE(0.125000, 0.0, 2.000000) "
      "DSTEP_LOAD_VEC(0.000000, 2.000000, 3.000000) DSTEP_MODIFY_POS(0.000000, 0.500000, 1.0) ");
  // Stages follow one another.
  vertexDeform_t two[] = {Deform(DEFORM_ROTGROW, GF_NONE), Deform(DEFORM_NORMALS, GF_NONE)};
  std::string text = GLSL_DeformStepText(two, 2);
  // The steps run in the order of the text, so the first stage has to be written first.
  EXPECT_LT(text.find("DSTEP_ROTGROW"), text.find("DSTEP_NOISE"));
}

}  // namespace
