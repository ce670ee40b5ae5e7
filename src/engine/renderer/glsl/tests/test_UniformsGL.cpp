// The uniform setters, the light block, the sampler units and the material storage block on a
// real GL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/tests/ShaderGLFixture.h"

namespace GLSLTest {
namespace {

// Checks on a live context which GL calls the uniform setters make, and whether what they send or
// write arrives in the shaders. A test starts the context, adds a program and binds a permutation
// before it sets anything, because setters and location lookups work on the permutation bound
// last. Results are read back by counting uniform calls, querying the GL, drawing a quad or
// searching the captured log. Cvars that choose a mode are set before the start, as they affect
// how the context is configured.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A 1 x 1 texture of one grey level and full alpha, resident with a bindless handle while the
// object lives.
struct ResidentTexture {
  // The filter is set before the handle is requested for two reasons. The default minifying filter
  // expects mipmaps, which this one-level texture lacks, and a texture's parameters can no longer
  // be changed once a handle refers to it.
  explicit ResidentTexture(unsigned char level) {
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const unsigned char texel[4] = {level, level, level, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    handle = glGetTextureHandleARB(texture);
    glMakeTextureHandleResidentARB(handle);
  }
  // The handle gives up its residency first, because deleting the texture makes its handles
  // invalid. Both calls need the context, so the object must not outlive it.
  ~ResidentTexture() {
    glMakeTextureHandleNonResidentARB(handle);
    glDeleteTextures(1, &texture);
  }
  GLuint texture = 0;
  GLuint64 handle = 0;
};

// The calls one setting sends.
int Sent(const std::function<void()>& set) {
  // The counter has to exist before the setter runs, and its static count is read while it is
  // still alive.
  GLCallCounter calls;
  set();
  return GLCallCounter::uniforms;
}

// Looks in the permutation bound last, so the answer changes after a BindProgram that selects
// another one. The index is the number the uniform got when its program was loaded.
GLint LocationOf(const GLShader& program, const GLUniform& uniform) {
  return program.GetCurrentProgram()->uniformLocations[uniform.GetLocationIndex()];
}

TEST_F(ShaderGL, UnchangedValuesAreNotSentAgain) {
  ASSERT_TRUE(Start());
  auto* program = Add<GLShader_testUniforms>();
  program->BindProgram(0);
  const float nan = std::nanf("");
  // The steps depend on their order, since each one starts from the cache the previous one left.
  // The cache begins as zeros, like the uniforms of a newly linked program, so setting 0 first
  // sends nothing. Floats and vec3 compare by value, which makes -0 equal to 0 and NaN unequal to
  // itself. A vec4 compares bytes, so the sign bit of -0 counts as a change.
  const struct {
    const char* what;
    std::function<void()> set;
    int sent;
  } steps[] = {
      {"a float of 0 is what the cache holds", [&] { program->u_AlphaThreshold::SetValue(0.0f); },
       0},
      {"-0 equals 0", [&] { program->u_AlphaThreshold::SetValue(-0.0f); }, 0},
      {"a new float", [&] { program->u_AlphaThreshold::SetValue(0.5f); }, 1},
      {"the same float", [&] { program->u_AlphaThreshold::SetValue(0.5f); }, 0},
      {"NaN", [&] { program->u_AlphaThreshold::SetValue(nan); }, 1},
      {"NaN never equals", [&] { program->u_AlphaThreshold::SetValue(nan); }, 1},
      {"a vec4 of zeros", [&] { program->u_Color::SetValue(0, 0, 0, 0); }, 0},
      {"a vec4 compares bytes", [&] { program->u_Color::SetValue(-0.0f, 0, 0, 0); }, 1},
      {"the same bytes", [&] { program->u_Color::SetValue(-0.0f, 0, 0, 0); }, 0},
      {"the identity is not the zero cache",
       [&] { program->u_ModelMatrix::SetValue(false, kIdentity); }, 1},
      {"the identity again", [&] { program->u_ModelMatrix::SetValue(false, kIdentity); }, 0},
      {"an int", [&] { program->u_numLights::SetValue(0); }, 0},
      {"a new int", [&] { program->u_numLights::SetValue(3); }, 1},
      {"a uint", [&] { program->u_Frame::SetValue(7u); }, 1},
      {"the same uint", [&] { program->u_Frame::SetValue(7u); }, 0},
      {"a bool", [&] { program->u_ShowTris::SetValue(false); }, 0},
      {"a new bool", [&] { program->u_ShowTris::SetValue(true); }, 1},
      {"a vec2", [&] { program->u_SpecularExponent::SetValue(1, 2); }, 1},
      {"the same vec2", [&] { program->u_SpecularExponent::SetValue(1, 2); }, 0},
      {"a vec3 with -0", [&] { program->u_ViewOrigin::SetValue(-0.0f, 0, 0); }, 0},
      {"a vec3", [&] { program->u_ViewOrigin::SetValue(1, 2, 3); }, 1},
      {"arrays are sent every time", [&] { program->u_Bones::SetValue(1, kIdentity); }, 1},
      {"arrays again", [&] { program->u_Bones::SetValue(1, kIdentity); }, 1},
      {"matrix arrays", [&] { program->u_ShadowMatrix::SetValue(1, false, kIdentity); }, 1},
  };
  for (const auto& step : steps) EXPECT_EQ(Sent(step.set), step.sent) << step.what;

  // What the GL holds is what was sent.
  GLuint gl = program->GetCurrentProgram()->program;
  float vec3[3] = {};
  glGetUniformfv(gl, LocationOf(*program, static_cast<u_ViewOrigin&>(*program)), vec3);
  EXPECT_EQ(vec3[2], 3.0f);
  GLuint frame = 0;
  glGetUniformuiv(gl, LocationOf(*program, static_cast<u_Frame&>(*program)), &frame);
  EXPECT_EQ(frame, 7u);
  GLint lights = 0;
  glGetUniformiv(gl, LocationOf(*program, static_cast<u_numLights&>(*program)), &lights);
  EXPECT_EQ(lights, 3);
  float bone[4] = {};
  glGetUniformfv(gl, LocationOf(*program, static_cast<u_Bones&>(*program)), bone);
  // One vec4 was sent from the start of the identity, so the first bone element is 1, 0, 0, 0.
  EXPECT_EQ(bone[0], 1.0f);
  EXPECT_FALSE(capture.Contains("OpenGL error"));
}

TEST_F(ShaderGL, TracesGoIntoTheDebugStreamWhileTheLogFileIsOn) {
  Cvar::SetValue("r_glDebugProfile", "on");
  Cvar::SetValue("r_glDebugMode", "7");
  ASSERT_TRUE(Start());
  auto* program = Add<GLShader_testUniforms>();
  program->BindProgram(0);
  Cvar::SetCheatsAllowed(true);
  // Switched on after cheats are allowed, and the capture is cleared next, so that the messages
  // matched below come from the calls that follow.
  Cvar_Set("r_logFile", "1");
  capture.Clear();
  program->GLCompileMacro_USE_DEPTH_FADE::SetEnabled(true);
  // Enabling the macro does not change the bound program by itself. This second bind selects the
  // permutation and writes the trace that names the macro.
  program->BindProgram(0);
  program->u_numLights::SetValue(3);
  program->u_ViewOrigin::SetValue(1, 2, 3);
  Cvar_Set("r_logFile", "0");
  Cvar::SetCheatsAllowed(false);
  for (const char* name : {"r_glDebugProfile", "r_glDebugMode"}) Cvar_Reset(name);
  EXPECT_TRUE(
      capture.Contains("--- GL_BindProgram( name = 'testUniforms', macros = "
                       "'USE_DEPTH_FADE ' ) ---"));
  EXPECT_TRUE(
      capture.Contains("GLSL_SetUniform1i( u_numLights, shader: testUniforms, value: 3 ) ---"));
  EXPECT_TRUE(
      capture.Contains("GLSL_SetUniform3f( u_ViewOrigin, shader: testUniforms, value: [ "
                       "1.000000, 2.000000, 3.000000 ] ) ---"));
}

// GL uniform values belong to one program object, so a cache shared between permutations would
// wrongly skip the second send. Going back to the first permutation sends nothing, because its
// cache and its GL program both still hold the colour.
TEST_F(ShaderGL, EachPermutationKeepsItsOwnCache) {
  ASSERT_TRUE(Start());
  auto* program = Add<GLShader_testUniforms>();
  program->BindProgram(0);
  EXPECT_EQ(Sent([&] { program->u_Color::SetValue(1, 0, 0, 1); }), 1);
  program->GLCompileMacro_USE_DEPTH_FADE::SetEnabled(true);
  program->BindProgram(0);
  EXPECT_EQ(Sent([&] { program->u_Color::SetValue(1, 0, 0, 1); }), 1);
  program->GLCompileMacro_USE_DEPTH_FADE::SetEnabled(false);
  program->BindProgram(0);
  EXPECT_EQ(Sent([&] { program->u_Color::SetValue(1, 0, 0, 1); }), 0);
}

TEST_F(ShaderGL, AMaterialProgramSendsOnlyItsGlobals) {
  ASSERT_TRUE(Start());
  // Without the material system its texts are plain, so its members are ordinary uniforms the
  // setters leave alone.
  ASSERT_FALSE(glConfigExt.usingMaterialSystem);
  auto* program = Add<GLShader_testMaterial>();
  program->BindProgram(0);
  EXPECT_EQ(Sent([&] { program->u_Color::SetValue(1, 1, 1, 1); }), 0);
  EXPECT_EQ(Sent([&] { program->u_ModelViewMatrixTranspose::SetValue(false, kIdentity); }), 1);
  // Filled with 9 so that the 0 read back must have come from the GL, which proves that the
  // member's value was stored without being sent.
  float color[4] = {9, 9, 9, 9};
  glGetUniformfv(program->GetCurrentProgram()->program,
                 LocationOf(*program, static_cast<u_Color&>(*program)), color);
  EXPECT_EQ(color[0], 0.0f);
}

TEST_F(ShaderGL, TheLightBlockReadsTheBufferSetForIt) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(glConfigExt.uniformBufferObjectAvailable);
  auto* program = Add<GLShader_testUniforms>();
  program->BindProgram(0);
  // A block that the linker dropped has this index, and the buffer set below would then have
  // nothing to feed.
  ASSERT_NE(program->GetCurrentProgram()->uniformBlockIndexes[0], GL_INVALID_INDEX);
  const float green[4] = {0, 1, 0, 1};
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_UNIFORM_BUFFER, buffer);
  glBufferData(GL_UNIFORM_BUFFER, sizeof(green), green, GL_STATIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  program->u_ModelMatrix::SetValue(false, kIdentity);
  program->u_numLights::SetValue(1);
  // The buffer was unbound from the general target above, so the green pixel depends on this call
  // attaching it to the block.
  program->u_Lights::SetBuffer(buffer);
  EXPECT_EQ(DrawQuad(-1, -1, 1, 1), (std::array<int, 4>{0, 255, 0, 255}));
  glDeleteBuffers(1, &buffer);
}

TEST_F(ShaderGL, SamplersSitOnTheirUnitsInEveryPermutation) {
  ASSERT_TRUE(Start());
  auto* program = Add<GLShader_testSamplers>();
  capture.Clear();
  gl_shaderManager.BuildAll();
  EXPECT_TRUE(capture.Contains("built 2 glsl shaders in "));
  EXPECT_FALSE(capture.Contains("OpenGL error"));
  // The lowest permutation bit swaps one group of samplers for another: with it clear the light
  // grid samplers are absent, with it set the light map and deluxe map are.
  for (std::size_t bits : {0u, 1u}) {
    SCOPED_TRACE(bits);
    GLuint gl = program->GetPermutations()[bits]->program;
    for (const SamplerUnit& sampler : SamplerUnits::lightMapping) {
      GLint location = glGetUniformLocation(gl, sampler.name);
      bool grid = std::string(sampler.name).starts_with("u_LightGrid");
      bool mapped =
          std::string(sampler.name) == "u_LightMap" || std::string(sampler.name) == "u_DeluxeMap";
      if ((bits == 0 && grid) || (bits == 1 && mapped)) {
        // A sampler that a permutation does not use has no location, so there is no unit to
        // compare.
        EXPECT_EQ(location, -1) << sampler.name;
        continue;
      }
      ASSERT_NE(location, -1) << sampler.name;
      GLint unit = -1;
      glGetUniformiv(gl, location, &unit);
      EXPECT_EQ(unit, sampler.unit) << sampler.name;
    }
  }
}

// A handle is sent even when it equals the last one, unlike the cached scalar and vector values.
TEST_F(ShaderGL, BindlessHandlesAreSentOnEveryCall) {
  Cvar::SetValue("r_preferBindlessTextures", "on");
  ASSERT_TRUE(Start());
  // Put back straight after the start, before the skip or a failed check can leave the test early.
  Cvar::SetValue("r_preferBindlessTextures", "off");
  if (!glConfigExt.usingBindlessTextures) GTEST_SKIP() << "no bindless textures on this driver";
  auto* program = Add<GLShader_testUniforms>();
  program->BindProgram(0);
  ResidentTexture texture(255);
  EXPECT_EQ(Sent([&] { program->u_ColorMap::SetValueBindless(texture.handle); }), 1);
  EXPECT_EQ(Sent([&] { program->u_ColorMap::SetValueBindless(texture.handle); }), 1);
  EXPECT_FALSE(capture.Contains("OpenGL error"));
}

// The word offset of each member as the writers advance through the record.
std::map<std::string, GLint> WriterOffsets(const GLShader& program) {
  std::vector<std::uint32_t> record(1024);
  std::map<std::string, GLint> offsets;
  std::uint32_t* at = record.data();
  for (const GLUniform* uniform : program.GetUniforms()) {
    if (uniform->IsGlobal()) continue;
    // The distance in words times 4 gives bytes, the unit in which the GL reports GL_OFFSET. A
    // member eight words in is recorded as 32.
    offsets[uniform->GetUniformName()] = GLint(at - record.data()) * 4;
    at = uniform->WriteToMaterialBuffer(at);
  }
  return offsets;
}

// Compares two independent views of one record: the offsets the GL assigned to the declared struct
// and the positions the writers reach. If they differed, shaders would read a member from another
// member's words.
TEST_F(ShaderGL, TheMaterialBlockHasTheLayoutTheWritersFill) {
  Cvar::SetValue("r_materialSystem", "on");
  ASSERT_TRUE(Start());
  Cvar::SetValue("r_materialSystem", "off");
  if (!glConfigExt.usingMaterialSystem) GTEST_SKIP() << "no material system on this driver";
  auto* program = Add<GLShader_testMaterial>();
  program->BindProgram(0);
  GLuint gl = program->GetCurrentProgram()->program;

  std::map<std::string, GLint> expected = WriterOffsets(*program);
  ASSERT_EQ(expected.size(), 9u);
  for (const auto& [name, offset] : expected) {
    // The GL lists an array member by its first element, so u_Frustum needs the extra index to be
    // found.
    std::string variable = "materials[0]." + name + (name == "u_Frustum" ? "[0]" : "");
    GLuint index = glGetProgramResourceIndex(gl, GL_BUFFER_VARIABLE, variable.c_str());
    ASSERT_NE(index, GL_INVALID_INDEX) << variable;
    const GLenum properties[] = {GL_OFFSET, GL_TOP_LEVEL_ARRAY_STRIDE};
    GLint values[2] = {-1, -1};
    glGetProgramResourceiv(gl, GL_BUFFER_VARIABLE, index, 2, properties, 2, nullptr, values);
    // The stride is the size plus the tail padding in bytes. Here that is 56 words, or 224 bytes,
    // and it is the distance between two records in the buffer.
    EXPECT_EQ(values[0], offset) << name;
    EXPECT_EQ(values[1],
              (program->GetMaterialStructSize() + program->GetMaterialStructPadding()) * 4)
        << name;
  }

  // A record the writers fill draws with the values set.
  ResidentTexture black(0);
  program->u_Color::SetValue(0, 0, 1, 0);
  program->u_ModelViewMatrix::SetValue(false, kIdentity);
  program->u_ColorMap::SetValueBindless(black.handle);
  // This matrix is a global, so it goes straight to the bound program. The three values set before
  // it are merely stored until WriteUniformValues copies them into the record.
  program->u_ModelViewMatrixTranspose::SetValue(false, kIdentity);
  // Sized with the tail padding, so the buffer holds one whole record, and zeroed because the
  // writers leave padding words alone.
  std::vector<std::uint32_t> record(
      std::size_t(program->GetMaterialStructSize() + program->GetMaterialStructPadding()), 0);
  program->WriteUniformValues(record.data());
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
  glBufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(record.size() * 4), record.data(),
               GL_STATIC_DRAW);
  // Binding point 0 has to match the binding in the generated declaration of the materials block.
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
  EXPECT_EQ(DrawQuad(-1, -1, 1, 1), (std::array<int, 4>{0, 0, 255, 255}));
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
  glDeleteBuffers(1, &buffer);
  EXPECT_FALSE(capture.Contains("OpenGL error"));
}

}  // namespace
}  // namespace GLSLTest
