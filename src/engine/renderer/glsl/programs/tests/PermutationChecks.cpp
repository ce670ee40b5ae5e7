/*
 * Asks the GL about one linked permutation and compares the answers with what the program's class
 * registered. CheckPermutation is the way in: it stops at a missing or unlinked program, as the
 * later queries need a linked one, then runs the uniform, sampler, block and work-group checks in
 * turn. The uniform and block checks go from the GL's active list to the class, so a uniform the
 * linker removed is no failure, while an active one without a class is. A GL context must be
 * current.
 */
#include "engine/renderer/glsl/programs/tests/PermutationChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/glsl/GLUniform.h"

namespace ProgramsTest {
namespace {

GLenum TypeOf(const std::string& type) {
  static const std::map<std::string, GLenum> types = {
      {"float", GL_FLOAT},
      {"int", GL_INT},
      {"uint", GL_UNSIGNED_INT},
      {"bool", GL_BOOL},
      {"vec2", GL_FLOAT_VEC2},
      {"vec3", GL_FLOAT_VEC3},
      {"vec4", GL_FLOAT_VEC4},
      {"mat4", GL_FLOAT_MAT4},
      {"sampler2D", GL_SAMPLER_2D},
      {"sampler3D", GL_SAMPLER_3D},
      {"samplerCube", GL_SAMPLER_CUBE},
      {"usampler3D", GL_UNSIGNED_INT_SAMPLER_3D},
  };
  auto found = types.find(type);
  // A type missing from the table gives GL_NONE, which the GL reports for no active uniform, so
  // the comparison fails until the type is added.
  return found != types.end() ? found->second : GL_NONE;
}

// The compute programs' own names: textures, images and counters bound by unit.
bool IsComputeResource(const std::string& name) {
  return name == "depthTextureInitial" || name == "depthImageIn" || name == "depthImageOut" ||
         name == "depthImage" || name == "atomicCommandCounters";
}

const GLUniform* FindUniform(const GLShader& shader, const std::string& name) {
  for (const GLUniform* uniform : shader.GetUniforms()) {
    if (uniform->GetUniformName() == name) return uniform;
  }
  return nullptr;
}

void CheckUniforms(const GLShader& shader, GLuint program) {
  GLint count = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    GLchar buffer[256];
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = GL_NONE;
    glGetActiveUniform(program, GLuint(i), sizeof(buffer), &length, &size, &type, buffer);
    GLuint index = GLuint(i);
    GLint block = -1;
    glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block);
    std::string name(buffer, std::size_t(length));
    // Members of the light block are the block's; built-ins are the GL's.
    if (block != -1 || name.starts_with("gl_")) continue;
    // The GL names an array after its first element; without the cut the class's plain name would
    // not match.
    if (name.ends_with("[0]")) name.resize(name.size() - 3);
    SCOPED_TRACE(name);
    // Accepted in compute programs alone: the same name active in a drawing program still needs a
    // class.
    if (shader.HasComputeStage() && IsComputeResource(name)) continue;
    // With bindless textures the light tiles are read as an image, on the unit its binding names.
    if (name == "u_LightTilesImage") {
      EXPECT_NE(FindUniform(shader, "u_LightTiles"), nullptr) << shader.GetProgramName();
      EXPECT_EQ(type, GLenum(GL_UNSIGNED_INT_IMAGE_3D));
      continue;
    }
    const GLUniform* uniform = FindUniform(shader, name);
    // A failure leaves this function, not the caller: the remaining checks of the permutation
    // still run.
    ASSERT_NE(uniform, nullptr) << "an active uniform of no class of " << shader.GetProgramName();
    EXPECT_EQ(type, TypeOf(uniform->GetUniformType()));
    // The GL gives a uniform that is no array the size 1, so a class count of 0 is raised to 1
    // before comparing.
    EXPECT_LE(std::uint32_t(size), std::max(uniform->GetArrayCount(), 1u));
  }
}

void CheckSamplerUnits(GLuint program, std::span<const SamplerUnit> units) {
  for (const SamplerUnit& sampler : units) {
    GLint location = glGetUniformLocation(program, sampler.name);
    // The linker dropped this sampler, so there is no unit to read.
    if (location == -1) continue;
    GLint unit = -1;
    glGetUniformiv(program, location, &unit);
    EXPECT_EQ(unit, sampler.unit) << sampler.name;
  }
}

void CheckBlocks(const GLShader& shader, GLuint program) {
  GLint count = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &count);
  for (GLint i = 0; i < count; ++i) {
    GLchar buffer[256];
    GLsizei length = 0;
    glGetActiveUniformBlockName(program, GLuint(i), sizeof(buffer), &length, buffer);
    std::string name(buffer, std::size_t(length));
    // No catalogue program registers this block; its binding is left unchecked too.
    if (name == "ub_SurfaceBatches") continue;
    bool declared = std::ranges::any_of(shader.GetUniformBlocks(), [&](const GLUniformBlock* b) {
      return b->GetBlockName() == name;
    });
    EXPECT_TRUE(declared) << "an active block of no class: " << name;
    GLint binding = -1;
    glGetActiveUniformBlockiv(program, GLuint(i), GL_UNIFORM_BLOCK_BINDING, &binding);
    EXPECT_EQ(binding, i) << name << " is bound where its index says";
  }
}

void CheckWorkGroup(const GLShader& shader, GLuint program) {
  if (!shader.HasComputeStage()) return;
  GLint size[3] = {};
  glGetProgramiv(program, GL_COMPUTE_WORK_GROUP_SIZE, size);
  bool reduction = shader.GetProgramName() == "depthReduction";
  // depthReduction works in groups of 8 x 8 x 1, the others in 64 x 1 x 1; a compute program of
  // another size needs its own case.
  EXPECT_EQ(size[0], reduction ? 8 : 64);
  EXPECT_EQ(size[1], reduction ? 8 : 1);
  EXPECT_EQ(size[2], 1);
}

}  // namespace

void CheckPermutation(const GLShader& shader, const ShaderProgram& permutation,
                      std::span<const SamplerUnit> samplerUnits) {
  ASSERT_NE(permutation.program, 0u);
  GLint linked = GL_FALSE;
  glGetProgramiv(permutation.program, GL_LINK_STATUS, &linked);
  ASSERT_EQ(linked, GL_TRUE);
  CheckUniforms(shader, permutation.program);
  CheckSamplerUnits(permutation.program, samplerUnits);
  CheckBlocks(shader, permutation.program);
  CheckWorkGroup(shader, permutation.program);
}

}  // namespace ProgramsTest
