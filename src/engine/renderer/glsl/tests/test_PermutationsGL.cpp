// Building, selecting and destroying permutations of the test family on a real GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/DeformSteps.h"
#include "engine/renderer/glsl/programs/ShaderManager.h"
#include "engine/renderer/glsl/tests/ShaderGLFixture.h"

namespace GLSLTest {
namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr std::array<int, 4> kRed = {255, 0, 0, 255};
constexpr std::array<int, 4> kBlack = {0, 0, 0, 255};

// The wave names no function, so the shift is constant: Move(0.75f) moves a quad by 0.75 in x.
// Tests that need another deform overwrite the kind and wave of this one.
vertexDeform_t Move(float x) {
  vertexDeform_t deform{};
  deform.kind = DEFORM_MOVE;
  deform.moveOffset[0] = x;
  deform.wave = {GF_NONE, 1.0f, 0.0f, 0.0f, 0.0f};
  return deform;
}

std::vector<GLuint> Attached(GLuint program) {
  GLuint shaders[8];
  GLsizei count = 0;
  glGetAttachedShaders(program, 8, &count, shaders);
  return std::vector<GLuint>(shaders, shaders + count);
}

bool Contains(const std::vector<GLuint>& shaders, GLuint shader) {
  return std::ranges::find(shaders, shader) != shaders.end();
}

TEST_F(ShaderGL, BuildAllBuildsEveryCombinationThatCanBe) {
  ASSERT_TRUE(Start());
  auto* program = Add<GLShader_testUniforms>();
  EXPECT_EQ(gl_shaderManager.GetBuildQueue().size(), 1u);
  capture.Clear();
  gl_shaderManager.BuildAll();
  // Three macros give 2 * 2 * 2 = 8 combinations. The two tcGens, bits 1 and 2, exclude each
  // other, so 3 (011) and 7 (111) drop out and 6 are left.
  EXPECT_TRUE(capture.Contains("built 6 glsl shaders in ")) << "3 and 7 hold both tcGens";
  EXPECT_TRUE(capture.Contains("building testUniforms shader permutation with macro: none"));
  EXPECT_TRUE(
      capture.Contains("building testUniforms shader permutation with macro: USE_TCGEN_ENVIRONMENT "
                       "USE_DEPTH_FADE "));
  EXPECT_FALSE(capture.Contains("OpenGL error"));
  EXPECT_TRUE(gl_shaderManager.GetBuildQueue().empty());
  const auto& records = program->GetPermutations();
  // The table keeps an empty slot for a combination that cannot be built, so that the macro bits
  // stay usable as the index.
  ASSERT_EQ(records.size(), 8u);
  for (std::size_t bits = 0; bits < records.size(); ++bits) {
    SCOPED_TRACE(bits);
    bool buildable = (bits & 3) != 3;
    ASSERT_EQ(records[bits] != nullptr, buildable);
    if (!buildable) continue;
    EXPECT_TRUE(glIsProgram(records[bits]->program));
    EXPECT_TRUE(Contains(Attached(records[bits]->program), gl_shaderManager.GetDeformShaders()[0]));
    EXPECT_EQ(records[bits]->attributes, ATTR_POSITION);
  }

  // Built permutations are not built again, without a GL call.
  GLCallCounter calls;
  // False means that nothing was built, for either reason: permutation 0 exists already, and 3 is
  // a combination that is refused.
  EXPECT_FALSE(gl_shaderManager.BuildPermutation(*program, 0, 0));
  EXPECT_FALSE(gl_shaderManager.BuildPermutation(*program, 3, 0));
  EXPECT_EQ(GLCallCounter::created + GLCallCounter::useProgram + GLCallCounter::uniforms, 0);
  capture.Clear();
  gl_shaderManager.BuildAll();
  EXPECT_TRUE(capture.Contains("built 0 glsl shaders in "));
}

TEST_F(ShaderGL, TheActiveMacrosReachTheText) {
  ASSERT_TRUE(Start());
  auto* program = Add<GLShader_testUniforms>();
  program->BindProgram(0);
  // Uniform values belong to a GL program, so they are set after the bind that selects the
  // permutation, and again after the second bind, which selects another program.
  program->u_ModelMatrix::SetValue(false, kIdentity);
  program->u_Color::SetValue(1, 0, 0, 1);
  EXPECT_EQ(DrawQuad(-1, -1, 1, 1), kRed);
  program->GLCompileMacro_USE_TCGEN_ENVIRONMENT::SetEnabled(true);
  program->GLCompileMacro_USE_DEPTH_FADE::SetEnabled(true);
  program->BindProgram(0);
  program->u_ModelMatrix::SetValue(false, kIdentity);
  program->u_Color::SetValue(1, 0, 0, 1);
  EXPECT_EQ(DrawQuad(-1, -1, 1, 1), (std::array<int, 4>{255, 255, 255, 255}));
  // USE_TCGEN_ENVIRONMENT adds 1 and USE_DEPTH_FADE adds 4, which makes slot 5 for deform index 0.
  EXPECT_EQ(program->GetCurrentProgram(), program->GetPermutations()[5].get());
  EXPECT_EQ(glState.currentProgram, program->GetCurrentProgram());
}

TEST_F(ShaderGL, ADeformIndexGrowsTheTableAndSharesTheStages) {
  ASSERT_TRUE(Start());
  auto* program = Add<GLShader_testUniforms>();
  vertexDeform_t wave = Move(0.0f);
  wave.kind = DEFORM_WAVE;
  vertexDeform_t move = Move(1.0f);
  vertexDeform_t none = Move(1.0f);
  none.kind = DEFORM_NONE;
  // Each distinct list of steps gets the next free index: the empty list has 0, the wave 1, the
  // move 2. An equal move finds index 2 again, and a deform of kind DEFORM_NONE adds no step, so
  // its list counts as the empty one in spite of its offset.
  EXPECT_EQ(GLSL_BuildDeformSteps(nullptr, 0), 0);
  EXPECT_EQ(GLSL_BuildDeformSteps(&wave, 1), 1);
  EXPECT_EQ(GLSL_BuildDeformSteps(&move, 1), 2);
  vertexDeform_t sameMove = Move(1.0f);
  EXPECT_EQ(GLSL_BuildDeformSteps(&sameMove, 1), 2);
  EXPECT_EQ(GLSL_BuildDeformSteps(&none, 1), 0);
  ASSERT_EQ(gl_shaderManager.GetDeformShaders().size(), 3u);

  program->GLCompileMacro_USE_DEPTH_FADE::SetEnabled(true);
  program->BindProgram(2);
  const auto& records = program->GetPermutations();
  // A slot is the macro bits plus the deform index times 8. Index 2 needs (2 + 1) * 8 = 24
  // records, and USE_DEPTH_FADE (4) with index 2 lies at 4 + 16 = 20.
  ASSERT_EQ(records.size(), 24u);
  const ShaderProgram& deformed = *records[4 + 16];
  const ShaderProgram& base = *records[4];
  EXPECT_EQ(base.program, 0u) << "only the stages of the undeformed permutation are made";
  // The deformed record owns no vertex stage; it links the stages of the base record with the
  // shader of its deform. The base record therefore gets its stages before it has a program of its
  // own.
  EXPECT_EQ(deformed.vertexShader, 0u);
  std::vector<GLuint> attached = Attached(deformed.program);
  EXPECT_EQ(attached.size(), 3u);
  EXPECT_TRUE(Contains(attached, base.vertexShader));
  EXPECT_TRUE(Contains(attached, base.fragmentShader));
  EXPECT_TRUE(Contains(attached, gl_shaderManager.GetDeformShaders()[2]));
  EXPECT_EQ(program->GetCurrentProgram(), &deformed);

  // The undeformed permutation links the stages it already has.
  GLuint vertex = base.vertexShader;
  program->BindProgram(0);
  EXPECT_NE(base.program, 0u);
  EXPECT_EQ(base.vertexShader, vertex);
  EXPECT_TRUE(Contains(Attached(base.program), gl_shaderManager.GetDeformShaders()[0]));
  // An index no deform list has cannot be built.
  EXPECT_THROW(program->BindProgram(3), ShaderException);
  EXPECT_THROW(program->BindProgram(-1), ShaderException);
}

TEST_F(ShaderGL, EveryDeformKindCompilesAndMovesWhatItShould) {
  ASSERT_TRUE(Start());
  for (deformKind_t kind :
       {DEFORM_WAVE, DEFORM_NORMALS, DEFORM_BULGE, DEFORM_MOVE, DEFORM_ROTGROW}) {
    for (waveFunction_t function : {GF_SIN, GF_SQUARE, GF_TRIANGLE, GF_NOISE}) {
      vertexDeform_t deform = Move(0.5f);
      deform.kind = kind;
      deform.wave.function = function;
      // The amplitude varies with kind and function, so that two wave lists differ in more than
      // their function. An index of 0 would mean that the deform yielded no step.
      deform.wave.amplitude = float(kind) + float(function) / 10.0f;
      EXPECT_GT(GLSL_BuildDeformSteps(&deform, 1), 0);
    }
  }
  EXPECT_FALSE(capture.Contains("Couldn't compile"));

  auto* program = Add<GLShader_testUniforms>();
  vertexDeform_t move = Move(0.75f);
  int index = GLSL_BuildDeformSteps(&move, 1);
  // Index 0 is the control. The quad spans x from -1 to -0.25 and leaves the centre black; shifted
  // by 0.75 it spans -0.25 to 0.5 and paints it.
  for (int deform : {0, index}) {
    SCOPED_TRACE(deform);
    program->BindProgram(deform);
    program->u_ModelMatrix::SetValue(false, kIdentity);
    program->u_Color::SetValue(1, 0, 0, 1);
    // Left of the centre; moved by 0.75 it covers it.
    EXPECT_EQ(DrawQuad(-1, -1, -0.25f, 1), deform == 0 ? kBlack : kRed);
  }
}

TEST_F(ShaderGL, RecordsStayPutWhenATableGrowsUnderTheBoundPermutation) {
  ASSERT_TRUE(Start());
  auto* program = Add<GLShader_testUniforms>();
  vertexDeform_t move = Move(0.5f);
  ASSERT_EQ(GLSL_BuildDeformSteps(&move, 1), 1);
  vertexDeform_t farther = Move(0.25f);
  int second = GLSL_BuildDeformSteps(&farther, 1);
  ASSERT_EQ(second, 2);
  program->BindProgram(0);
  // glState keeps a plain pointer to the bound record. It stays valid because the table holds each
  // record through a pointer of its own: growing the table moves those pointers, not the records.
  ShaderProgram* bound = glState.currentProgram;
  ASSERT_EQ(bound, program->GetCurrentProgram());
  program->u_ModelMatrix::SetValue(false, kIdentity);
  program->u_Color::SetValue(0, 0, 1, 1);

  // Building deform 2 on first use grows the table from 8 to 24 records.
  GLuint deformed = program->GetProgram(second);
  EXPECT_NE(deformed, bound->program);
  EXPECT_EQ(program->GetPermutations().size(), 24u);
  EXPECT_EQ(program->GetCurrentProgram(), bound);
  EXPECT_EQ(glState.currentProgram, bound);
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(GLuint(current), bound->program) << "building leaves the bound program bound";

  program->u_Color::SetValue(1, 0, 0, 1);
  EXPECT_EQ(DrawQuad(-1, -1, 1, 1), kRed);
  float color[4] = {};
  glGetUniformfv(bound->program, bound->uniformLocations[program->u_Color::GetLocationIndex()],
                 color);
  EXPECT_EQ(color[0], 1.0f);

  // Binding the new permutation is a real switch, not one the state cache skips.
  GLCallCounter calls;
  program->BindProgram(second);
  EXPECT_EQ(GLCallCounter::useProgram, 1);
  // glState already points to the wanted record, so the second bind makes no glUseProgram call and
  // the count stays 1.
  program->BindProgram(second);
  EXPECT_EQ(GLCallCounter::useProgram, 1);
}

TEST_F(ShaderGL, ASwitchedOffFeatureMakesItsPermutationsUnbuildable) {
  ASSERT_TRUE(Start());
  // The feature flags are consulted while permutations are built, so they are set first.
  // Combinations with USE_DELUXE_MAPPING are refused; with relief mapping on, four others remain.
  glConfigExt.deluxeMapping = false;
  glConfigExt.reliefMapping = true;
  auto* program = Add<GLShader_testFeatures>();
  capture.Clear();
  gl_shaderManager.BuildAll();
  EXPECT_TRUE(capture.Contains("built 4 glsl shaders in "));
  EXPECT_TRUE(capture.Contains(
      "building testFeatures shader permutation with macro: USE_RELIEF_MAPPING TEST_FIXED "));
  program->GLCompileMacro_USE_DELUXE_MAPPING::SetEnabled(true);
  try {
    program->BindProgram(0);
    FAIL() << "a vetoed permutation was bound";
  } catch (const ShaderException& error) {
    // The message lists the macro enabled on the program, followed by a blank. TEST_FIXED, which
    // the build log prints, does not appear here.
    EXPECT_STREQ(error.what(),
                 "Invalid shader configuration: shader = 'testFeatures', macros = "
                 "'USE_DELUXE_MAPPING '");
  }
  // The height map in the normal map needs relief or normal mapping.
  glConfigExt.reliefMapping = false;
  glConfigExt.normalMapping = false;
  auto* other = Add<GLShader_testFeatures>();
  EXPECT_FALSE(gl_shaderManager.BuildPermutation(*other, 4, 0));
  // A refusal is not remembered: once normal mapping is on, the same call on the same program
  // succeeds.
  glConfigExt.normalMapping = true;
  EXPECT_TRUE(gl_shaderManager.BuildPermutation(*other, 4, 0));
}

TEST_F(ShaderGL, DestroyingTheShadersDeletesTheirGLObjects) {
  ASSERT_TRUE(Start());
  auto* program = Add<GLShader_testUniforms>();
  vertexDeform_t move = Move(0.5f);
  int deform = GLSL_BuildDeformSteps(&move, 1);
  program->BindProgram(deform);
  program->BindProgram(0);
  const ShaderProgram& record = *program->GetPermutations()[0];
  // The names are copied now because the records do not outlive the destruction. The slot deform
  // << 3 is the one without macros for that deform: 1 << 3 = 8.
  GLuint names[] = {record.program, record.vertexShader, record.fragmentShader,
                    program->GetPermutations()[std::size_t(deform) << 3]->program,
                    gl_shaderManager.GetDeformShaders()[std::size_t(deform)]};
  GLSL_DestroyShaders();
  EXPECT_EQ(glState.currentProgram, nullptr);
  EXPECT_TRUE(gl_shaderManager.GetShaders().empty());
  EXPECT_TRUE(gl_shaderManager.GetDeformShaders().empty());
  // GL only marks a program for deletion while it is current, and a shader while it is attached,
  // and still reports their names as valid. So these checks also need the program unbound and the
  // programs that use the shaders gone.
  EXPECT_FALSE(glIsProgram(names[0]));
  EXPECT_FALSE(glIsShader(names[1]));
  EXPECT_FALSE(glIsShader(names[2]));
  EXPECT_FALSE(glIsProgram(names[3]));
  EXPECT_FALSE(glIsShader(names[4]));
  // The next set starts its deform list again.
  Add<GLShader_testUniforms>()->BindProgram(0);
  EXPECT_EQ(gl_shaderManager.GetDeformShaders().size(), 1u);
}

}  // namespace
}  // namespace GLSLTest
