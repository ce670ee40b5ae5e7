// The catalogue's classes without a GL: the programs in their order, what each passes to the
// program record, and the uniforms, block, deform stage and macros its bases register.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/glsl/BuiltInFiles.h"
#include "engine/renderer/glsl/ShaderSources.h"
#include "engine/renderer/glsl/programs/tests/ProgramTable.h"

namespace ProgramsTest {
namespace {

// One hand-written row per program. The first test compares it with what the program's constructor
// produced, so changing a row of GLSL_PROGRAMS means changing its row here.
struct Expected {
  const char* name;
  const char* mainShaderName;
  int attributes;
  bool compute;
  bool material;
  // Counts what ends up in the uniform list: u_Time, added by GLDeformStage, is included; u_Lights
  // is not, since it is a block. generic2D lists nine uniforms and the deform stage, giving 10;
  // lighttile lists six bases, one of them u_Lights, giving 5.
  int uniforms;
  bool deform;
  // GLSL_MODEL_MACROS counts as two, so generic has 2 + 3 = 5.
  int macros;
};

// Built from the ATTR_ bits and not from the constants in GLSLPrograms, so a changed kSurface
// there no longer matches S here and the first test fails.
constexpr int P = ATTR_POSITION;
constexpr int PT = ATTR_POSITION | ATTR_TEXCOORD;
constexpr int PQ = ATTR_POSITION | ATTR_QTANGENT;
constexpr int S = ATTR_POSITION | ATTR_TEXCOORD | ATTR_QTANGENT;
constexpr int SC = S | ATTR_COLOR;

// In the order the shader set creates them.
const Expected kCatalogue[] = {
    {"generic2D", "generic", S, false, false, 10, true, 0},
    {"generic", "generic", S, false, false, 16, true, 5},
    {"lightMapping", "lightMapping", SC, false, false, 33, true, 10},
    {"genericMaterial", "generic", S, false, true, 16, true, 3},
    {"lightMappingMaterial", "lightMapping", SC, false, true, 33, true, 8},
    {"clearSurfaces", "clearSurfaces", P, true, false, 1, false, 0},
    {"processSurfaces", "processSurfaces", P, true, false, 3, false, 0},
    {"depthReduction", "depthReduction", P, true, false, 3, false, 0},
    {"cull", "cull", P, true, false, 15, false, 0},
    {"forwardLighting_projXYZ", "forwardLighting", S, false, false, 31, true, 5},
    {"forwardLighting_omniXYZ", "forwardLighting", S, false, false, 30, true, 5},
    {"forwardLighting_directionalSun", "forwardLighting", S, false, false, 38, true, 5},
    {"depthtile1", "depthtile1", P, false, false, 3, false, 0},
    {"depthtile2", "depthtile2", P, false, false, 2, false, 0},
    {"lighttile", "lighttile", PT, false, false, 5, false, 0},
    {"reflection", "reflection_CB", S, false, false, 14, true, 4},
    {"reflectionMaterial", "reflection_CB", S, false, true, 12, true, 2},
    {"skybox", "skybox", P, false, false, 9, false, 0},
    {"skyboxMaterial", "skybox", P, false, true, 9, false, 0},
    {"fogTarsk3", "fogTarsk3", PQ, false, false, 10, true, 2},
    {"fogTarsk3Material", "fogTarsk3", PQ, false, true, 8, true, 0},
    {"fogGlobal", "fogGlobal", P, false, false, 9, false, 0},
    {"heatHaze", "heatHaze", S, false, false, 17, true, 2},
    {"heatHazeMaterial", "heatHaze", S, false, true, 16, true, 0},
    {"screen", "screen", P, false, false, 2, false, 0},
    {"screenMaterial", "screen", P, false, true, 2, false, 0},
    {"contrast", "contrast", P, false, false, 2, false, 0},
    {"portal", "portal", P, false, false, 4, false, 0},
    {"cameraEffects", "cameraEffects", PT, false, false, 7, false, 0},
    {"blur", "blur", P, false, false, 5, false, 0},
    {"shadowFill", "shadowFill", S, false, false, 12, true, 3},
    {"debugShadowMap", "debugShadowMap", P, false, false, 2, false, 0},
    {"liquid", "liquid", S, false, false, 24, false, 4},
    {"liquidMaterial", "liquid", S, false, true, 25, false, 4},
    {"motionblur", "motionblur", P, false, false, 4, false, 0},
    {"ssao", "ssao", P, false, false, 4, false, 0},
    {"fxaa", "fxaa", P, false, false, 2, false, 0},
};

// Returns copies of the names in registration order, which is also bit order. The result stays
// valid after a temporary program such as GLShader_shadowFill() is gone.
std::vector<std::string> MacroNames(const GLShader& shader) {
  std::vector<std::string> names;
  for (const GLCompileMacro* macro : shader.GetCompileMacros()) names.push_back(macro->GetName());
  return names;
}

std::string FixedMacros(const GLShader& shader) {
  std::string macros;
  shader.AppendCompileMacros(macros);
  return macros;
}

// Shares its name with the function that returns the program table. Inside the tests the bare name
// means this class, so they call the function as ProgramsTest::Catalogue().
class Catalogue : public ::testing::Test {
 protected:
  // Clears the shared GL configuration, so values left there by another test cannot affect the
  // programs made here.
  void SetUp() override { glConfigExt = {}; }
};

TEST_F(Catalogue, EveryProgramPassesItsValuesAndRegistersItsBases) {
  const std::vector<ProgramEntry>& entries = ProgramsTest::Catalogue();
  // Ends the test on a length mismatch, because the loop indexes both tables with one counter.
  ASSERT_EQ(entries.size(), std::size(kCatalogue));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Expected& expected = kCatalogue[i];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(entries[i].name, expected.name) << "the catalogue's order";
    std::unique_ptr<GLShader> program = entries[i].make();
    EXPECT_EQ(program->GetProgramName(), expected.name);
    EXPECT_EQ(program->GetMainShaderName(), expected.mainShaderName);
    EXPECT_EQ(program->GetRequiredVertexAttributes(), expected.attributes);
    EXPECT_EQ(program->GetOptionalVertexAttributes(), 0);
    EXPECT_EQ(program->HasComputeStage(), expected.compute);
    EXPECT_EQ(program->HasVertexStage(), !expected.compute);
    EXPECT_EQ(program->HasFragmentStage(), !expected.compute);
    EXPECT_EQ(program->IsMaterialVariant(), expected.material);
    // Holds the naming rule both ways: a name ending in Material needs the flag, and the flag
    // needs the ending.
    EXPECT_EQ(std::string(program->GetProgramName()).ends_with("Material"), expected.material);
    ASSERT_EQ(program->GetUniforms().size(), std::size_t(expected.uniforms));
    // In the rows that take it, GLDeformStage follows the uniforms, so its u_Time is the last
    // entry; a uniform listed after it would fail here. The size assertion above also guards
    // back(): the smallest expected count is 1, so an empty list has already ended the test.
    EXPECT_EQ(program->GetUniforms().back()->GetUniformName() == "u_Time", expected.deform);
    EXPECT_EQ(dynamic_cast<GLDeformStage*>(program.get()) != nullptr, expected.deform);
    EXPECT_EQ(program->GetCompileMacros().size(), std::size_t(expected.macros));
    for (std::size_t bit = 0; bit < program->GetCompileMacros().size(); ++bit) {
      // A macro's position in the list gives its bit: index 0 gives 1, index 3 gives 8. With a
      // shared bit, two macros could not be told apart in a mask.
      EXPECT_EQ(program->GetCompileMacros()[bit]->GetBit(), 1u << bit);
    }
    bool lights = expected.name == std::string("lighttile") ||
                  std::string(expected.name).starts_with("lightMapping");
    ASSERT_EQ(program->GetUniformBlocks().size(), lights ? 1u : 0u);
    if (lights) {
      EXPECT_EQ(program->GetUniformBlocks()[0]->GetBlockName(), "u_Lights");
    }
  }
}

TEST_F(Catalogue, MacroBitsArePerProgram) {
  GLShader_lightMapping lightMapping;
  EXPECT_EQ(
      MacroNames(lightMapping),
      (std::vector<std::string>{
          "USE_BSP_SURFACE", "USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION", "USE_DELUXE_MAPPING",
          "USE_GRID_LIGHTING", "USE_GRID_DELUXE_MAPPING", "USE_HEIGHTMAP_IN_NORMALMAP",
          "USE_RELIEF_MAPPING", "USE_REFLECTIVE_SPECULAR", "USE_PHYSICAL_MAPPING"}));
  // GetBit is called through a named base, as each macro base has one and the bare call would be
  // ambiguous. USE_PHYSICAL_MAPPING is the tenth macro, so its bit is 1 << 9 = 512.
  EXPECT_EQ(lightMapping.GLCompileMacro_USE_PHYSICAL_MAPPING::GetBit(), 1u << 9);
  EXPECT_EQ(lightMapping.GLCompileMacro_USE_DELUXE_MAPPING::GetBit(), 1u << 3);
  GLShader_lightMappingMaterial material;
  // The material row has no model macros, so USE_DELUXE_MAPPING moves from fourth place to second
  // and its bit from 8 to 2. A mask made for one program means something else for another.
  EXPECT_EQ(material.GLCompileMacro_USE_DELUXE_MAPPING::GetBit(), 1u << 1);

  GLShader_generic generic;
  EXPECT_EQ(
      MacroNames(generic),
      (std::vector<std::string>{"USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION",
                                "USE_TCGEN_ENVIRONMENT", "USE_TCGEN_LIGHTMAP", "USE_DEPTH_FADE"}));
  EXPECT_EQ(MacroNames(GLShader_shadowFill()),
            (std::vector<std::string>{"USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION",
                                      "LIGHT_DIRECTIONAL"}));
  EXPECT_EQ(MacroNames(GLShader_liquid()),
            (std::vector<std::string>{"USE_GRID_DELUXE_MAPPING", "USE_GRID_LIGHTING",
                                      "USE_HEIGHTMAP_IN_NORMALMAP", "USE_RELIEF_MAPPING"}));
}

// A row that gains a fixed define needs its own branch here with the exact text, the blank at the
// end included.
TEST_F(Catalogue, ThreeProgramsGiveEveryPermutationAFixedDefine) {
  for (const ProgramEntry& entry : ProgramsTest::Catalogue()) {
    SCOPED_TRACE(entry.name);
    std::string fixed = FixedMacros(*entry.make());
    if (entry.name == "generic2D") {
      EXPECT_EQ(fixed, "GENERIC_2D ");
    } else if (entry.name == "forwardLighting_projXYZ") {
      EXPECT_EQ(fixed, "LIGHT_PROJ ");
    } else if (entry.name == "forwardLighting_directionalSun") {
      EXPECT_EQ(fixed, "LIGHT_DIRECTIONAL ");
    } else {
      EXPECT_EQ(fixed, "");
    }
  }
}

TEST_F(Catalogue, TheProgramPointersStartAndEndNull) {
  for (const ProgramEntry& entry : ProgramsTest::Catalogue()) EXPECT_EQ(entry.get(), nullptr);
  GLShader_fxaa fxaa;
  // An object on the stack will do, because GLSL_ClearProgramPointers assigns null and deletes
  // nothing. The call also means no pointer to fxaa is left behind when the test ends.
  gl_fxaaShader = &fxaa;
  GLSL_ClearProgramPointers();
  EXPECT_EQ(gl_fxaaShader, nullptr);
}

// The pieces a built-in file inserts, in order.
std::vector<std::string> Inserts(const std::string& text) {
  std::vector<std::string> pieces;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::size_t first = line.find_first_not_of(" \t");
    // The 8 is the length of "#insert " with its blank. For "  #insert material_vp", first is 2
    // and the name starts at 10. The rest of the line is taken as it is, so a blank after the name
    // would become part of it.
    if (first != std::string::npos && line.compare(first, 8, "#insert ") == 0) {
      pieces.push_back(line.substr(first + 8));
    }
  }
  return pieces;
}

// Puts the names of all built-in files in unused and strikes out what is accounted for: first the
// stage files of the programs, then the pieces that files insert. What remains must be exactly the
// five names at the end. A file added to the built-in texts therefore fails the test until a
// program or an #insert uses it or that list names it, and the count of 64 has to change as well.
TEST(BuiltInTexts, TheTableHoldsEveryProgramsFilesAndThePiecesTheyInsert) {
  EXPECT_EQ(kBuiltInFileCount, 64u);
  std::set<std::string> unused;
  for (std::size_t i = 0; i < kBuiltInFileCount; ++i) unused.insert(kBuiltInFiles[i].name);
  for (const ProgramEntry& entry : ProgramsTest::Catalogue()) {
    std::unique_ptr<GLShader> program = entry.make();
    for (const char* stage : {"_vp.glsl", "_fp.glsl", "_cp.glsl"}) {
      std::string name = program->GetMainShaderName() + stage;
      // Fragment files are judged by the vertex stage too, as no program has one without the
      // other. The comparison works both ways, so a compute program must not have a _vp or _fp
      // file.
      bool has =
          std::string(stage) == "_cp.glsl" ? program->HasComputeStage() : program->HasVertexStage();
      EXPECT_EQ(GLSL_FindBuiltInSource(name) != nullptr, has) << name;
      unused.erase(name);
    }
  }

  const std::vector<std::string> vertexFetch = {"vertexSimple_vp", "vertexSkinning_vp",
                                                "vertexAnimation_vp"};
  std::map<std::string, std::vector<std::string>> inserted;
  for (std::size_t i = 0; i < kBuiltInFileCount; ++i) {
    std::string name = kBuiltInFiles[i].name;
    for (const std::string& piece : Inserts(*GLSL_FindBuiltInSource(name))) {
      EXPECT_NE(GLSL_FindBuiltInSource(piece + ".glsl"), nullptr) << name << " inserts " << piece;
      // A piece must not have inserts of its own, so one pass over a file finds everything that
      // goes into it.
      EXPECT_TRUE(Inserts(*GLSL_FindBuiltInSource(piece + ".glsl")).empty()) << piece;
      inserted[name].push_back(piece);
      unused.erase(piece + ".glsl");
    }
  }
  auto has = [&](const std::string& file, const std::string& piece) {
    // operator[] adds an empty list for a file that inserts nothing, so the answer is then false
    // and not an error.
    const std::vector<std::string>& pieces = inserted[file];
    return std::find(pieces.begin(), pieces.end(), piece) != pieces.end();
  };
  // The seven main names of the rows that take GLSL_MODEL_MACROS.
  for (const char* main : {"fogTarsk3", "forwardLighting", "generic", "heatHaze", "lightMapping",
                           "reflection_CB", "shadowFill"}) {
    std::vector<std::string> fetch;
    for (const std::string& piece : inserted[std::string(main) + "_vp.glsl"]) {
      if (piece.starts_with("vertex")) fetch.push_back(piece);
    }
    // The whole list is compared, so a missing, extra or reordered vertex piece fails.
    EXPECT_EQ(fetch, vertexFetch) << main;
  }
  for (const char* main : {"forwardLighting", "lightMapping", "liquid"}) {
    EXPECT_TRUE(has(std::string(main) + "_fp.glsl", "computeLight_fp")) << main;
  }
  for (const char* main :
       {"forwardLighting", "heatHaze", "lightMapping", "liquid", "reflection_CB"}) {
    EXPECT_TRUE(has(std::string(main) + "_fp.glsl", "reliefMapping_fp")) << main;
  }
  // The eight main names used by the material variants; both stages need their piece.
  for (const char* main : {"fogTarsk3", "generic", "heatHaze", "lightMapping", "liquid",
                           "reflection_CB", "screen", "skybox"}) {
    EXPECT_TRUE(has(std::string(main) + "_vp.glsl", "material_vp")) << main;
    EXPECT_TRUE(has(std::string(main) + "_fp.glsl", "material_fp")) << main;
  }
  for (const char* main : {"generic", "lightMapping"}) {
    EXPECT_TRUE(has(std::string(main) + "_vp.glsl", "shaderProfiler_vp")) << main;
    EXPECT_TRUE(has(std::string(main) + "_fp.glsl", "shaderProfiler_fp")) << main;
  }
  EXPECT_TRUE(has("fxaa_fp.glsl", "fxaa3_11_fp"));
  for (const char* main : {"clearSurfaces", "cull", "depthReduction", "processSurfaces"}) {
    EXPECT_TRUE(has(std::string(main) + "_cp.glsl", "common_cp")) << main;
  }
  // The deform text is compiled on its own; the other two pairs belong to no program.
  EXPECT_EQ(unused, (std::set<std::string>{"deformVertexes_vp.glsl", "dispersion_C_fp.glsl",
                                           "dispersion_C_vp.glsl", "refraction_C_fp.glsl",
                                           "refraction_C_vp.glsl"}));
}

}  // namespace
}  // namespace ProgramsTest
