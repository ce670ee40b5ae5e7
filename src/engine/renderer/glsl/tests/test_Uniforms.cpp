// The uniform classes without a GL: their types and sizes, the uniform numbering, the
// material-system layout and text, and what the setters store and the writers write for the
// material buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/glsl/GLSLHeaders.h"
#include "engine/renderer/glsl/GLShaderManager.h"
#include "engine/renderer/glsl/MaterialStruct.h"
#include "engine/renderer/glsl/ShaderSources.h"
#include "engine/renderer/glsl/Uniforms.h"
#include "engine/renderer/glsl/tests/TestPrograms.h"
#include "engine/renderer/settings/LegacyCvars.h"

namespace {

// Exercises the CPU side of the uniforms: small programs get uniform objects attached, and their
// sizes, order, text and written words are compared with values worked out by hand. A uniform
// joins its program's list when it is constructed with that program, and loading then numbers the
// list and assigns cache offsets. For material programs the same list also decides the struct text
// and the order in which stored values are written. The tests share glConfigExt, shaderKind and
// some cvars, so the fixture resets these around each test, and config flags must be set before a
// program is loaded.
class GLShader_testEmpty : public GLShader {
 public:
  explicit GLShader_testEmpty(bool materialVariant = false)
      : GLShader("testEmpty", "testEmpty", ATTR_POSITION, materialVariant) {}
};

// A non-global bool: no catalogue class is one, but the writer must still keep to its byte.
class u_testFlag : public GLUniform1Bool {
 public:
  explicit u_testFlag(GLShader* shader) : GLUniform1Bool(shader, "u_testFlag", false) {}
};

// GLShader has to stay the first base: bases are constructed in declaration order, and the uniform
// bases register with it through the pointer they are given. The last constructor argument makes
// this a material program, so its non-global setters just store their values and the test can run
// without a context.
class GLShader_testWriters : public GLShader,
                             public u_testFlag,
                             public u_AlphaThreshold,
                             public u_ColorModulate,
                             public u_Frustum {
 public:
  GLShader_testWriters()
      : GLShader("testWriters", "testWriters", ATTR_POSITION, true),
        u_testFlag(this),
        u_AlphaThreshold(this),
        u_ColorModulate(this),
        u_Frustum(this) {}
};

// Size and alignment count 32-bit words, while cache counts bytes. A vec3 therefore has size 3,
// alignment 4 and cache 12.
struct Expected {
  const char* type;
  std::uint32_t size, alignment, cache;
};

// The exact names are tested first, then anything containing "sampler", which also catches
// usampler3D and samplerCube. Whatever remains counts as a one-word scalar, so a new multi-word
// type needs its own line here.
Expected ByType(const std::string& type, bool bindless) {
  if (type == "vec2") return {"vec2", 2, 2, 8};
  if (type == "vec3") return {"vec3", 3, 4, 12};
  if (type == "vec4") return {"vec4", 4, 4, 16};
  if (type == "mat4") return {"mat4", 16, 4, 64};
  if (type.find("sampler") != std::string::npos) {
    // A bindless sampler is stored as a 64-bit handle, hence two words with two-word alignment.
    // Its cache slot stays at 8 bytes in both modes.
    std::uint32_t words = bindless ? 2 : 1;
    return {"sampler", words, words, 8};
  }
  return {"scalar", 1, 1, 4};
}

// Builds one uniform on a fresh program, so the program's texture count and list size reflect this
// class alone. The expected sizes follow from the type string the class reports, which means the
// check ties a class's type and its sizes together but does not prove that the type itself is the
// intended one.
template <typename Uniform>
void CheckClass(bool global, const char* name) {
  GLShader_testEmpty program;
  Uniform uniform(&program);
  SCOPED_TRACE(name);
  EXPECT_EQ(uniform.GetUniformName(), name);
  EXPECT_EQ(uniform.IsGlobal(), global);
  EXPECT_EQ(uniform.IsTexture(), uniform.GetUniformType().find("sampler") != std::string::npos);
  EXPECT_EQ(program.GetTextureUniformCount(), uniform.IsTexture() ? 1 : 0);
  Expected expected = ByType(uniform.GetUniformType(), glConfigExt.bindlessTexturesAvailable);
  // For an array class this is the size of one element: u_Frustum counts as 4 here although its
  // six vec4 fill 24 words in the struct.
  EXPECT_EQ(uniform.GetSTD430Size(), expected.size);
  EXPECT_EQ(uniform.GetSTD430Alignment(), expected.alignment);
  // Arrays take no cache space, which is why their setters have nothing to compare a new value
  // with.
  EXPECT_EQ(uniform.GetValueCacheSize(), uniform.GetArrayCount() != 0 ? 0 : expected.cache);
  ASSERT_EQ(program.GetUniforms().size(), 1u);
}

class Uniforms : public ::testing::Test {
 protected:
  // Starting from an empty config matters because the tests switch on bindless textures and the
  // material system, and either flag left on would change sizes and texts in the next test.
  void SetUp() override {
    R_RegisterLegacyCvars();
    glConfigExt = {};
    glConfigExt.shadingLanguageVersion = 460;
    glConfigExt.glCoreProfile = true;
  }
  void TearDown() override {
    glConfigExt = {};
    shaderKind = ShaderKind::UNSET;
    Cvar::SetValueForce("shaderpath", "");
  }
  // Loads a program's texts from the test family's directory.
  void Load(GLShader& program) {
    // The path and the shader kind are set before the headers are built and the sources loaded, so
    // that the texts come from the test directory. Loading also numbers the uniforms, so
    // GetLocationIndex and GetCacheOffset are checked after this call.
    Cvar::SetValueForce("shaderpath", directory.Path());
    shaderKind = ShaderKind::EXTERNAL;
    GLSL_BuildHeaders();
    gl_shaderManager.LoadShaderSources(program);
  }
  GLSLTest::ShaderDirectory directory;
};

TEST_F(Uniforms, EveryClassHasTheSizesOfItsType) {
  int classes = 0;
  for (bool bindless : {false, true}) {
    glConfigExt.bindlessTexturesAvailable = bindless;
    // Reset in each pass, so the total below counts the classes once and not once per bindless
    // mode.
    classes = 0;
#define CHECK_UNIFORM(Name, Base, Global) \
  CheckClass<Name>(Global, #Name);        \
  ++classes;
// The array list carries an element count where the other list carries the global flag, so array
// classes are checked as non-global.
#define CHECK_ARRAY_UNIFORM(Name, Base, Count) \
  CheckClass<Name>(false, #Name);              \
  ++classes;
    GLSL_UNIFORMS(CHECK_UNIFORM)
    GLSL_ARRAY_UNIFORMS(CHECK_ARRAY_UNIFORM)
#undef CHECK_UNIFORM
#undef CHECK_ARRAY_UNIFORM
    CheckClass<u_DeluxeMap>(false, "u_DeluxeMap");
    CheckClass<u_LightMap>(false, "u_LightMap");
    CheckClass<u_LightTiles>(true, "u_LightTiles");
    CheckClass<u_AlphaThreshold>(false, "u_AlphaThreshold");
    CheckClass<u_ColorModulate>(false, "u_ColorModulate");
    // The five classes checked by hand above are not produced by the two lists, which leaves 106
    // to come from the lists. Adding a class to either one means raising the total of 111.
    classes += 5;
  }
  EXPECT_EQ(classes, 111);

  GLShader_testEmpty program;
  u_Bones bones(&program);
  u_ShadowMatrix shadows(&program);
  // Two vec4 for each of 256 bones.
  EXPECT_EQ(bones.GetArrayCount(), 512u);
  EXPECT_EQ(shadows.GetArrayCount(), 5u);
  EXPECT_EQ(u_LightMap(&program).GetUniformType(), "sampler2D");
  EXPECT_EQ(u_ColorMap3D(&program).GetUniformType(), "sampler3D");
  EXPECT_EQ(u_LightTiles(&program).GetUniformType(), "usampler3D");
  EXPECT_EQ(u_EnvironmentMap0(&program).GetUniformType(), "samplerCube");
  u_Lights lights(&program);
  EXPECT_EQ(lights.GetBlockName(), "u_Lights");
  // The light block is kept in a list of its own, apart from the plain uniforms.
  EXPECT_EQ(program.GetUniformBlocks().size(), 1u);
  // The deform stage gives u_Time, a global float.
  GLDeformStage deform(&program);
  EXPECT_EQ(deform.GetUniformName(), "u_Time");
  EXPECT_TRUE(deform.IsGlobal());
}

TEST_F(Uniforms, LoadingNumbersTheUniformsAndLaysOutTheirCache) {
  GLSLTest::GLShader_testUniforms program;
  Load(program);
  const auto& uniforms = program.GetUniforms();
  ASSERT_EQ(uniforms.size(), 16u);
  // Cache slots: mat4 64, two arrays 0, vec3 12, four samplers 8, float, int, uint, bool 4,
  // vec2 8, two vec4 16, the deform stage's float 4.
  const std::uint32_t offsets[] = {0,   64,  64,  64,  76,  84,  92,  100,
                                   108, 112, 116, 120, 124, 132, 148, 164};
  // Each offset is the sum of the slots before it. The mat4 takes bytes 0 to 63, the two arrays
  // add nothing, so indexes 1, 2 and 3 all start at 64, and the vec3 at index 3 moves the first
  // sampler to 76.
  for (std::size_t i = 0; i < uniforms.size(); ++i) {
    EXPECT_EQ(uniforms[i]->GetLocationIndex(), i);
    EXPECT_EQ(uniforms[i]->GetCacheOffset(), offsets[i]) << uniforms[i]->GetUniformName();
  }
  // The last slot starts at 164 and holds a 4-byte float, giving 168.
  EXPECT_EQ(program.GetUniformStorageSize(), 168);
  EXPECT_EQ(program.GetUniformBlocks()[0]->GetBlockIndex(), 0);
  EXPECT_EQ(program.GetPermutations().size(), 8u);
  EXPECT_EQ(program.GetTextureUniformCount(), 4);
  // The texts are expanded: the piece between its #line directives.
  EXPECT_NE(program.GetVertexText().find("#line 10000 // testPiece.glsl\n"), std::string::npos);
  EXPECT_EQ(program.GetFragmentText().find("#line"), std::string::npos);
  EXPECT_TRUE(program.GetComputeText().empty());
}

// Members are sorted by falling alignment, ties keep their registration order, and the globals
// follow at the end. The sampler shows the effect of the mode: with two-word alignment it moves
// ahead of u_AlphaThreshold, with one word it stays behind it.
TEST_F(Uniforms, AMaterialProgramOrdersItsMembersByAlignment) {
  const struct {
    bool bindless;
    std::vector<std::string> order;
    int size, padding;
  } cases[] = {
      {true,
       {"u_Color", "u_LightColor", "u_ModelViewMatrix", "u_Frustum", "u_SpecularExponent",
        "u_ColorMap", "u_AlphaThreshold", "u_Frame", "u_lightLayer", "u_ViewOrigin", "u_ShowTris",
        "u_ModelViewMatrixTranspose", "u_Time"},
       55,
       1},
      {false,
       {"u_Color", "u_LightColor", "u_ModelViewMatrix", "u_Frustum", "u_SpecularExponent",
        "u_AlphaThreshold", "u_ColorMap", "u_Frame", "u_lightLayer", "u_ViewOrigin", "u_ShowTris",
        "u_ModelViewMatrixTranspose", "u_Time"},
       54,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bindless);
    glConfigExt.bindlessTexturesAvailable = c.bindless;
    GLSLTest::GLShader_testMaterial program;
    MaterialLayout layout = GLSL_MaterialLayout(program.GetUniforms());
    std::vector<std::string> order;
    for (const GLUniform* uniform : layout.uniforms) order.push_back(uniform->GetUniformName());
    EXPECT_EQ(order, c.order);
    // The size includes the gap after the vec3 but not the tail. With bindless handles the sum is
    // 4 + (3 + 1) + 16 + 24 + 2 + 2 + 1 + 1 + 1 = 55, and one pad word rounds it up to 56, a
    // multiple of the vec4 alignment. A one-word sampler gives 54 and two pad words.
    EXPECT_EQ(layout.structSize, c.size);
    EXPECT_EQ(layout.structPadding, c.padding);
  }
  // Only globals: no struct at all.
  GLShader_testEmpty globals(true);
  u_ModelMatrix model(&globals);
  u_Time time(&globals);
  MaterialLayout layout = GLSL_MaterialLayout(globals.GetUniforms());
  EXPECT_EQ(layout.structSize, 0);
  EXPECT_EQ(layout.structPadding, 0);
}

// Covers the generated text exactly, then its use during loading. The vec3 gets an explicit
// padding int so that the declared struct matches the word positions the writers use.
TEST_F(Uniforms, TheMaterialTextDeclaresTheStructAndDropsTheMemberUniforms) {
  glConfigExt.bindlessTexturesAvailable = true;
  glConfigExt.usingBindlessTextures = true;
  glConfigExt.usingMaterialSystem = true;
  GLSLTest::GLShader_testMaterial program;
  Load(program);
  EXPECT_EQ(program.GetMaterialStructSize(), 55);
  EXPECT_EQ(program.GetMaterialStructPadding(), 1);
  // Each line probes one rule of the line matching. Declarations of members go, even when indented
  // or followed by a comment. Globals, commented-out lines and a declaration without its semicolon
  // stay, and u_ModelViewMatrixTranspose must not be taken for the member whose name it begins
  // with.
  const std::string text =
      "uniform vec4 u_Color;\n"
      "uniform vec3 u_ViewOrigin; // global\n"
      "// uniform vec4 u_Color; is a comment\n"
      "uniform mat4 u_ModelViewMatrixTranspose;\n"
      "uniform mat4 u_ModelViewMatrix;\n"
      "\tuniform sampler2D u_ColorMap; // the colour map\n"
      "uniform vec4 u_Color\n"
      "vec4 c = u_Color;";
  // The sampler's define carries the suffix _initial and yields a uvec2, since the struct holds
  // the raw handle and not a sampler. The result also ends in a newline that the input lacks.
  EXPECT_EQ(GLSL_AddMaterialStruct(program, text),
            "#define USE_MATERIAL_SYSTEM\n"
            "\nstruct Material {\n"
            "  vec4 u_Color;\n"
            "  vec3 u_LightColor;\n"
            "  int u_LightColor_padding;\n"
            "  mat4 u_ModelViewMatrix;\n"
            "  vec4 u_Frustum[ 6 ];\n"
            "  vec2 u_SpecularExponent;\n"
            "  uvec2 u_ColorMap;\n"
            "  float u_AlphaThreshold;\n"
            "  uint u_Frame;\n"
            "  int u_lightLayer;\n"
            "  int material_padding0;\n"
            "};\n\n"
            "layout(std430, binding = 0) readonly buffer materialsSSBO {\n"
            "  Material materials[];\n"
            "};\n\n"
            "#define u_Color materials[baseInstance].u_Color\n"
            "#define u_LightColor materials[baseInstance].u_LightColor\n"
            "#define u_ModelViewMatrix materials[baseInstance].u_ModelViewMatrix\n"
            "#define u_Frustum materials[baseInstance].u_Frustum\n"
            "#define u_SpecularExponent materials[baseInstance].u_SpecularExponent\n"
            "#define u_ColorMap_initial uvec2( materials[baseInstance].u_ColorMap )\n"
            "#define u_AlphaThreshold materials[baseInstance].u_AlphaThreshold\n"
            "#define u_Frame materials[baseInstance].u_Frame\n"
            "#define u_lightLayer materials[baseInstance].u_lightLayer\n"
            "\n\n"
            "uniform vec3 u_ViewOrigin; // global\n"
            "// uniform vec4 u_Color; is a comment\n"
            "uniform mat4 u_ModelViewMatrixTranspose;\n"
            "uniform vec4 u_Color\n"
            "vec4 c = u_Color;\n");
  // The loaded texts were rewritten the same way.
  EXPECT_TRUE(program.GetVertexText().starts_with("#define USE_MATERIAL_SYSTEM\n"));
  EXPECT_EQ(program.GetVertexText().find("uniform mat4 u_ModelViewMatrix;"), std::string::npos);
  EXPECT_NE(program.GetVertexText().find("uniform mat4 u_ModelViewMatrixTranspose;"),
            std::string::npos);
  EXPECT_EQ(program.GetFragmentText().find("uniform vec4 u_Color;"), std::string::npos);

  // Without the material system the texts stay as they are.
  glConfigExt.usingMaterialSystem = false;
  // A new program is needed because the flag takes effect while the texts are loaded.
  GLSLTest::GLShader_testMaterial plain;
  Load(plain);
  EXPECT_NE(plain.GetFragmentText().find("uniform vec4 u_Color;"), std::string::npos);
  EXPECT_EQ(plain.GetFragmentText().find("struct Material"), std::string::npos);
}

TEST_F(Uniforms, TheWritersFillTheStructInListOrder) {
  glConfigExt.bindlessTexturesAvailable = true;
  glConfigExt.usingBindlessTextures = true;
  glConfigExt.usingMaterialSystem = true;
  GLSLTest::GLShader_testMaterial program;
  Load(program);
  // Material programs only store the values of their members: no GL is needed.
  const float model[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Eight floats fill two of the six vec4, which leaves four elements to show what an unset one
  // writes.
  const float frustum[8] = {21, 22, 23, 24, 25, 26, 27, 28};
  // The setters are called through their class because several bases have a SetValue, and an
  // unqualified call would be ambiguous.
  program.u_Color::SetValue(1, 2, 3, 4);
  program.u_LightColor::SetValue(5, 6, 7);
  program.u_ModelViewMatrix::SetValue(false, model);
  program.u_Frustum::SetValue(2, frustum);
  program.u_SpecularExponent::SetValue(8, 9);
  program.u_ColorMap::SetValueBindless(0x1122334455667788ull);
  program.u_AlphaThreshold::SetValue(0.5f);
  program.u_Frame::SetValue(77u);
  program.u_lightLayer::SetValue(-3);

  // The fill pattern makes untouched words visible. The buffer is longer than the 55 words
  // expected, so a small overrun would still land inside it.
  std::vector<std::uint32_t> buffer(64, 0xABABABABu);
  std::uint32_t* end = program.WriteUniformValues(buffer.data());
  EXPECT_EQ(end - buffer.data(), 55);
  // Copies the bits instead of converting the number: a word holding 0x3F800000 reads as 1.0.
  auto wordAsFloat = [&](int word) {
    float value;
    std::memcpy(&value, &buffer[std::size_t(word)], sizeof(value));
    return value;
  };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(wordAsFloat(i), float(i + 1));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(wordAsFloat(4 + i), float(5 + i));
  EXPECT_EQ(buffer[7], 0xABABABABu) << "a vec3 leaves its fourth word alone";
  for (int i = 0; i < 16; ++i) EXPECT_EQ(wordAsFloat(8 + i), model[i]);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(wordAsFloat(24 + i), frustum[i]);
  // Elements that were never set are written as zeros and not skipped, so they overwrite the fill
  // pattern, unlike the padding words.
  for (int i = 8; i < 24; ++i) EXPECT_EQ(wordAsFloat(24 + i), 0.0f) << "an element not set";
  EXPECT_EQ(wordAsFloat(48), 8.0f);
  EXPECT_EQ(wordAsFloat(49), 9.0f);
  std::uint64_t handle;
  std::memcpy(&handle, &buffer[50], sizeof(handle));
  EXPECT_EQ(handle, 0x1122334455667788ull);
  EXPECT_EQ(wordAsFloat(52), 0.5f);
  EXPECT_EQ(buffer[53], 77u);
  EXPECT_EQ(std::int32_t(buffer[54]), -3);
  EXPECT_EQ(buffer[55], 0xABABABABu) << "the pad word is not written";
}

TEST_F(Uniforms, TheDerivedSettersComputeWhatTheyStore) {
  GLShader_testWriters program;
  // Reads a value back through its writer, as the words that would reach the material buffer. The
  // caller gives the number of words the uniform writes.
  auto stored = [&](GLUniform& uniform, int words) {
    std::vector<float> values(static_cast<std::size_t>(words));
    std::vector<std::uint32_t> buffer(values.size() + 1, 0);
    uniform.WriteToMaterialBuffer(buffer.data());
    std::memcpy(values.data(), buffer.data(), values.size() * sizeof(float));
    return values;
  };
  // Fields 0, 6 and 7 share the threshold 1.5. Fields 4 and 5 use alpha / 255: for alpha 51, which
  // is 0.2, field 4 gives 0.2 - 2 = -1.8 and field 5 gives 1 - 0.2 = 0.8.
  const struct {
    int field;
    bool dpBlend;
    std::uint8_t alpha;
    float threshold;
  } thresholds[] = {
      {0, false, 0, 1.5f},  {1, false, 0, 1.0f},    {1, true, 0, 0.5f},    {2, false, 0, -1.5f},
      {3, false, 0, 0.5f},  {4, false, 255, -1.0f}, {5, false, 255, 0.0f}, {4, false, 51, 0.2f - 2},
      {5, false, 51, 0.8f}, {6, false, 0, 1.5f},    {7, false, 0, 1.5f},
  };
  for (const auto& t : thresholds) {
    SCOPED_TRACE(t.field);
    // Set before the setter runs, because the cvar changes the result for field 1 from 1.0 to 0.5.
    Cvar::SetValue("r_dpBlend", t.dpBlend ? "on" : "off");
    // Bits outside the alpha-test field change nothing.
    program.SetFromStateBits(0x4000065u | (std::uint32_t(t.field) << 23), t.alpha);
    EXPECT_FLOAT_EQ(stored(static_cast<u_AlphaThreshold&>(program), 1)[0], t.threshold);
  }
  Cvar::SetValue("r_dpBlend", "off");

  // The factor of 2.5 scales the colour but not the alpha. The vertex colour is not needed when
  // both results are 0, as in the first case; a nonzero value in either one asks for the
  // attribute.
  const struct {
    int colorGen, alphaGen;
    bool lightFactor;
    float color, alpha;
    bool readsColor;
  } modulates[] = {
      {8, 7, false, 0, 0, false},  {5, 3, false, 1, 1, true}, {5, 3, true, 2.5f, 1, true},
      {6, 4, false, -1, -1, true}, {8, 3, false, 0, 1, true}, {6, 7, false, -1, 0, true},
  };
  for (const auto& m : modulates) {
    SCOPED_TRACE(m.colorGen * 10 + m.alphaGen);
    program.SetUniform_ColorModulate(m.colorGen, m.alphaGen, m.lightFactor, 2.5f);
    std::vector<float> value = stored(static_cast<u_ColorModulate&>(program), 4);
    EXPECT_EQ(value, (std::vector<float>{m.color, m.color, m.color, m.alpha}));
    EXPECT_EQ((program.GetOptionalVertexAttributes() & ATTR_COLOR) != 0, m.readsColor);
  }

  // A bool writes its byte and moves on by a word.
  program.u_testFlag::SetValue(true);
  std::uint32_t word = 0xABABABABu;
  EXPECT_EQ(program.u_testFlag::WriteToMaterialBuffer(&word), &word + 1);
  std::uint8_t bytes[4];
  std::memcpy(bytes, &word, 4);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 0xAB);
  EXPECT_EQ(bytes[3], 0xAB);

  // More elements than the array has are not stored past it.
  std::vector<float> many(40, 9.0f);
  // Ten vec4 are offered to an array of six, so 24 floats may be kept. The 25th word of the buffer
  // below is a guard that has to stay 0.
  program.u_Frustum::SetValue(10, many.data());
  std::vector<std::uint32_t> frustum(25, 0);
  EXPECT_EQ(program.u_Frustum::WriteToMaterialBuffer(frustum.data()), frustum.data() + 24);
  EXPECT_EQ(frustum[24], 0u);
}

}  // namespace
