// Every permutation the shader set builds, program by program over a table of configurations:
// built as BuildAll builds them, with a deform of each kind, on both drivers, and with the GLSL
// versions of old drivers. One ctest case per configuration and program, so that the cases spread
// over the CI's cores; the sanitizer builds run one configuration per driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/glsl/DeformSteps.h"
#include "engine/renderer/glsl/GLSLHeaders.h"
#include "engine/renderer/glsl/GLShaderManager.h"
#include "engine/renderer/glsl/programs/ShaderManager.h"
#include "engine/renderer/glsl/programs/tests/PermutationChecks.h"
#include "engine/renderer/glsl/programs/tests/ProgramTable.h"
#include "engine/renderer/glsl/programs/tests/ProgramsGLFixture.h"

namespace ProgramsTest {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// In a sanitizer build, Shards leaves out each configuration without a sanitizedDriver, and
// RunsHere goes by that field instead of driver.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// NONE matches neither driver in RunsHere. As a sanitizedDriver it also keeps the configuration
// from getting any test case in the sanitizer builds.
enum class Driver { NONE, BOTH, LLVMPIPE, ZINK };

// The table fills the fields by position, so their order matters, and a new field belongs at the
// end with a default value.
struct Configuration {
  const char* name;
  Settings settings;
  std::vector<const char*> programs;
  // The GLSL version and capabilities of an older driver, in a compatibility context; 0 for the
  // context's own.
  int glslVersion = 0;
  // The world-dependent programs, as after loading a world.
  bool world = false;
  Driver driver = Driver::BOTH;
  // Where the sanitizer builds run it.
  Driver sanitizedDriver = Driver::NONE;
};

// Thirteen of the fourteen programs of a default start. The missing one, screen, is built in
// postEffects and in the configurations for old drivers.
const std::vector<const char*> kDefaultPrograms = {
    "generic2D", "generic",   "lightMapping", "depthtile1", "depthtile2",    "lighttile", "skybox",
    "fogTarsk3", "fogGlobal", "heatHaze",     "portal",     "cameraEffects", "motionblur"};
// The default programs without the three for light tiles, which the lowered capabilities may rule
// out.
const std::vector<const char*> kOldDriverPrograms = {
    "generic2D", "generic", "lightMapping", "skybox",        "fogTarsk3", "fogGlobal",
    "heatHaze",  "screen",  "portal",       "cameraEffects", "motionblur"};
const std::vector<const char*> kShadowPrograms = {"forwardLighting_projXYZ", "shadowFill",
                                                  "debugShadowMap", "blur"};

// The settings other than shadows leave the shadow programs' texts alone, and the shadow
// settings touch only those.
const std::vector<Configuration>& Configurations() {
  // Shards keeps pointers to the elements, so the vector must live until the last test and never
  // change; a constant static local gives both.
  static const std::vector<Configuration> configurations = {
      {"defaults", {}, kDefaultPrograms, 0, false, Driver::BOTH, Driver::LLVMPIPE},
      {"allMapping",
       {{"r_reliefMapping", "1"}, {"r_liquidMapping", "1"}},
       {"generic", "lightMapping", "heatHaze", "liquid", "portal"}},
      {"reflections",
       {{"r_reflectionMapping", "1"}, {"r_physicalMapping", "0"}, {"r_reliefMapping", "1"}},
       {"lightMapping", "reflection"}},
      {"esmLow", {{"cg_shadows", "2"}}, kShadowPrograms},
      {"esmPCF", {{"cg_shadows", "3"}, {"r_softShadows", "2"}}, kShadowPrograms},
      {"vsmPCSS",
       {{"cg_shadows", "4"}, {"r_softShadows", "6"}, {"r_lightBleedReduction", "0.2"}},
       kShadowPrograms},
      {"vsm", {{"cg_shadows", "5"}, {"r_softShadows", "1"}}, kShadowPrograms},
      {"evsm", {{"cg_shadows", "6"}, {"r_softShadows", "3"}}, kShadowPrograms},
      {"evsmPostProcess", {{"cg_shadows", "6"}, {"r_evsmPostProcess", "1"}}, kShadowPrograms},
      {"legacyLights",
       {{"r_realtimeLightingRenderer", "0"},
        {"cg_shadows", "4"},
        {"r_parallelShadowSplits", "2"},
        {"r_showParallelShadowSplits", "1"}},
       {"forwardLighting_projXYZ", "forwardLighting_omniXYZ", "forwardLighting_directionalSun",
        "shadowFill"}},
      {"postEffects",
       {{"r_bloom", "1"}, {"r_FXAA", "1"}, {"r_ssao", "1"}, {"r_highPrecisionRendering", "1"}},
       {"screen", "contrast", "blur", "fxaa", "ssao", "cameraEffects"}},
      {"materialSystem",
       {{"r_materialSystem", "1"},
        {"r_bloom", "1"},
        {"r_liquidMapping", "1"},
        {"r_reflectionMapping", "1"},
        {"r_physicalMapping", "0"}},
       {"genericMaterial", "lightMappingMaterial", "clearSurfaces", "processSurfaces",
        "depthReduction", "cull", "reflectionMaterial", "skyboxMaterial", "fogTarsk3Material",
        "heatHazeMaterial", "screenMaterial", "liquidMaterial"},
       0,
       true,
       Driver::ZINK,
       Driver::ZINK},
      {"glsl120", {}, kOldDriverPrograms, 120, false, Driver::LLVMPIPE},
      {"glsl130", {}, kOldDriverPrograms, 130, false, Driver::LLVMPIPE},
      {"glsl140", {}, kOldDriverPrograms, 140, false, Driver::LLVMPIPE},
  };
  return configurations;
}

struct Shard {
  const Configuration* configuration;
  const char* program;
};

// One entry for each pair of configuration and program. In the sanitizer builds only defaults and
// materialSystem remain, which makes 13 + 12 = 25 entries.
std::vector<Shard> Shards() {
  std::vector<Shard> shards;
  for (const Configuration& configuration : Configurations()) {
    if (kSanitized && configuration.sanitizedDriver == Driver::NONE) continue;
    for (const char* program : configuration.programs) shards.push_back({&configuration, program});
  }
  return shards;
}

// GoogleTest needs a distinct name for each instance, made of letters, digits and underscores,
// such as defaults_generic. So configuration names must be unique and plain, and a program may be
// listed only once in each.
std::string ShardName(const ::testing::TestParamInfo<Shard>& info) {
  return std::string(info.param.configuration->name) + "_" + info.param.program;
}

// For example, defaults runs on both drivers in an ordinary build but only on llvmpipe in a
// sanitizer build, where its sanitizedDriver decides.
bool RunsHere(const Configuration& configuration, bool zink) {
  Driver driver = kSanitized ? configuration.sanitizedDriver : configuration.driver;
  return driver == Driver::BOTH || driver == (zink ? Driver::ZINK : Driver::LLVMPIPE);
}

// What a driver of an older GLSL version offers.
void LowerCapabilities(int version) {
  glConfigExt.shadingLanguageVersion = version;
  // Uniform buffers came into the language with 1.40 and integer textures with 1.30. So 130 has
  // integer textures but no uniform buffers, and 120 has neither.
  glConfigExt.uniformBufferObjectAvailable = version >= 140;
  glConfigExt.textureIntegerAvailable = version >= 130;
  glConfigExt.computeShaderAvailable = false;
  glConfigExt.gpuShader5Available = false;
  glConfigExt.textureGatherAvailable = false;
  glConfigExt.SSBOAvailable = false;
  glConfigExt.shaderDrawParametersAvailable = false;
  glConfigExt.materialSystemAvailable = false;
  glConfigExt.bindlessTexturesAvailable = false;
  // From 130 on the real limit of the context stays; below that, 0 stands for no 3D textures.
  glConfigExt.max3DTextureSize = version >= 130 ? glConfigExt.max3DTextureSize : 0;
}

// Leaves the shader set with this one program, so that BuildAll builds it alone.
void KeepOnly(GLShader* kept) {
  // The others are collected first, because RemoveShader changes the list that the loop walks
  // over.
  std::vector<const GLShader*> others;
  for (const auto& shader : gl_shaderManager.GetShaders()) {
    if (shader.get() != kept) others.push_back(shader.get());
  }
  for (const GLShader* other : others) gl_shaderManager.RemoveShader(other);
}

class Sweep : public ProgramsGL, public ::testing::WithParamInterface<Shard> {};

TEST_P(Sweep, EveryPermutationBuildsAndShowsItsClass) {
  const Configuration& configuration = *GetParam().configuration;
  Settings settings = configuration.settings;
  // With 2 nothing is built in advance, so the work of this case is left to the BuildAll below,
  // after the set has been cut down to one program.
  settings.emplace_back("r_lazyShaders", "2");
  if (configuration.glslVersion != 0) {
    // A core context need not accept the old language versions, so a compatibility context is
    // requested, and its profile is checked after the start.
    settings.insert(
        settings.end(),
        {{"r_glMajorVersion", "3"}, {"r_glMinorVersion", "3"}, {"r_glProfile", "compat"}});
  }
  ASSERT_TRUE(Start(settings));
  // The driver is known only once a context exists, so the choice comes after the start.
  if (!RunsHere(configuration, OnZink())) {
    GTEST_SKIP() << "this configuration runs on the other driver";
  }
  if (configuration.glslVersion != 0) {
    ASSERT_FALSE(glConfigExt.glCoreProfile);
    // The order matters: the set made for the real capabilities goes first, then they are lowered,
    // and only then are the headers and programs made anew from them. The version line shows that
    // the lowered values were used.
    GLSL_DestroyShaders();
    LowerCapabilities(configuration.glslVersion);
    GLSL_InitShaders();
    ASSERT_TRUE(gl_shaderManager.Header(GLHeaderKind::VERSION_DECLARATION)
                    .text.starts_with("#version " + std::to_string(configuration.glslVersion)));
  }
  // This must come before the lookup of the program, since cull exists only once a world has been
  // set up.
  if (configuration.world) GLSL_InitWorldShaders();

  const ProgramEntry* entry = FindProgram(GetParam().program);
  ASSERT_NE(entry, nullptr);
  GLShader* program = entry->get();
  // A null pointer means that the set was created without this program, as happens to the material
  // programs when the GL does not support that system.
  if (program == nullptr) GTEST_SKIP() << "the GL here cannot have this program";
  KeepOnly(program);

  // Only messages from BuildAll may count below, above all its report of how many programs it
  // built.
  capture.Clear();
  gl_shaderManager.BuildAll();
  EXPECT_FALSE(capture.Contains("Couldn't compile"));
  EXPECT_FALSE(capture.Contains("OpenGL error"));
  int built = 0;
  for (const auto& permutation : program->GetPermutations()) {
    if (permutation == nullptr || permutation->program == 0) continue;
    ++built;
    CheckPermutation(*program, *permutation, entry->samplerUnits);
  }
  EXPECT_GT(built, 0);
  // The report must give the same number as the slots counted here, so no build is lost and none
  // belongs to another program.
  EXPECT_TRUE(capture.Contains("built " + std::to_string(built) + " glsl shaders in "));

  // Only programs with the deform stage have permutations for deforms; for the others the test
  // ends here.
  if (dynamic_cast<GLDeformStage*>(program) == nullptr) return;
  for (deformKind_t kind :
       {DEFORM_WAVE, DEFORM_NORMALS, DEFORM_BULGE, DEFORM_MOVE, DEFORM_ROTGROW}) {
    SCOPED_TRACE(kind);
    // One set of values serves all five kinds. They are not zero, so that no kind is left with a
    // deform that does nothing.
    vertexDeform_t deform{};
    deform.kind = kind;
    deform.moveOffset[2] = 1.0f;
    deform.wave = {GF_SIN, 0.5f, 1.0f, 0.25f, 2.0f};
    deform.spread = 0.1f;
    deform.bulgeWidth = deform.bulgeHeight = deform.bulgeSpeed = 1.0f;
    // Index 0 is the list without steps, which exists from the start, so a real deform must get a
    // higher one.
    int index = GLSL_BuildDeformSteps(&deform, 1);
    ASSERT_GT(index, 0);
    // Builds the permutation on demand, so it has to come before the slot is read below.
    ASSERT_NE(program->GetProgram(index), 0u);
    const auto& permutations = program->GetPermutations();
    CheckPermutation(*program,
                     *permutations[std::size_t(index) << program->GetCompileMacros().size()],
                     entry->samplerUnits);
  }
}

// Shards is evaluated when the tests are registered, before any GL context exists. That is why the
// choice of driver is made inside the test, by skipping.
INSTANTIATE_TEST_SUITE_P(Catalogue, Sweep, ::testing::ValuesIn(Shards()), ShardName);

}  // namespace
}  // namespace ProgramsTest
