// Which programs a shader set creates and when it builds them, the fall-back from external to
// built-in texts, the world-dependent programs, restarts and the tear-down, on a real GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/glsl/BuiltInFiles.h"
#include "engine/renderer/glsl/GLShaderManager.h"
#include "engine/renderer/glsl/ShaderSources.h"
#include "engine/renderer/glsl/programs/CreateShaders.h"
#include "engine/renderer/glsl/programs/ShaderManager.h"
#include "engine/renderer/glsl/programs/tests/ProgramTable.h"
#include "engine/renderer/glsl/programs/tests/ProgramsGLFixture.h"
#include "engine/renderer/glsl/tests/TestPrograms.h"

namespace ProgramsTest {
namespace {

// The names come in the order in which the manager holds its shaders, so comparing the result with
// a literal list checks the order of creation as well as the set.
std::vector<std::string> Created() {
  std::vector<std::string> names;
  for (const auto& shader : gl_shaderManager.GetShaders()) {
    names.push_back(shader->GetProgramName());
  }
  return names;
}

// The name must be one that FindProgram knows, since its entry is used at once. This tells whether
// the program's global pointer is set, which is the case as soon as it is created, long before any
// permutation is built.
bool Has(const std::string& program) { return FindProgram(program)->get() != nullptr; }

// A permutation slot may be null, and one that exists counts only when it holds a nonzero GL
// program. Programs that are merely created and queued therefore give false.
bool AnyBuilt() {
  for (const auto& shader : gl_shaderManager.GetShaders()) {
    for (const auto& permutation : shader->GetPermutations()) {
      if (permutation != nullptr && permutation->program != 0) return true;
    }
  }
  return false;
}

// A directory with every built-in text but those named.
class ExternalTexts {
 public:
  // Writes the texts into a new directory. A name in left gets no file, so the first program that
  // loads it fails; with the default empty list the directory is a complete external set.
  explicit ExternalTexts(const std::vector<std::string>& left = {}) {
    // mkdtemp replaces the six trailing X characters in place, so it needs a writable string, and
    // the pattern holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "corvex-texts-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    for (std::size_t i = 0; i < kBuiltInFileCount; ++i) {
      const BuiltInFile& file = kBuiltInFiles[i];
      if (std::find(left.begin(), left.end(), file.name) != left.end()) continue;
      // The size is passed explicitly and the stream is binary, so the file has exactly the bytes
      // of the built-in text. The temporary stream closes at the end of the statement, which
      // flushes each file before the next is opened.
      std::ofstream(path_ + "/" + file.name, std::ios::binary) << std::string(file.text, file.size);
    }
  }
  ~ExternalTexts() {
    // With an error code, a failed removal is dropped instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

class CreateShaders : public ProgramsGL {
 protected:
  // The setting outlives a single test, so it is emptied here; otherwise the next test would start
  // with a path whose directory is already gone, as the ExternalTexts in a test body is destroyed
  // before the tear-down.
  void TearDown() override {
    ProgramsGL::TearDown();
    Cvar::SetValueForce("shaderpath", "");
  }
};

TEST_F(CreateShaders, DefaultsCreateFourteenProgramsInOrderAndBuildNone) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(Created(), (std::vector<std::string>{"generic2D", "generic", "lightMapping",
                                                 "depthtile1", "depthtile2", "lighttile", "skybox",
                                                 "fogTarsk3", "fogGlobal", "heatHaze", "screen",
                                                 "portal", "cameraEffects", "motionblur"}));
  // Creation only queues: the queue has one place for each of the fourteen names above, and no
  // permutation has a GL program yet.
  EXPECT_EQ(gl_shaderManager.GetBuildQueue().size(), 14u);
  EXPECT_FALSE(AnyBuilt());
  EXPECT_FALSE(capture.Contains("glsl shaders in"));
  std::vector<std::string> created = Created();
  // The check goes both ways over the whole catalogue: a listed program must have its pointer set,
  // and one that is not listed must have a null pointer.
  for (const ProgramEntry& entry : Catalogue()) {
    bool listed = std::ranges::find(created, entry.name) != created.end();
    EXPECT_EQ(entry.get() != nullptr, listed) << entry.name;
  }
  EXPECT_EQ(gl_shaderManager.GetDeformShaders().size(), 1u) << "the list without steps";
}

TEST_F(CreateShaders, TheSettingsAndTheGLDecideWhichProgramsExist) {
  // Only the programs named in present or absent are checked, so a case states just what its
  // settings decide and says nothing of the others.
  struct Case {
    const char* what;
    Settings settings;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  };
  // Several programs depend on more than one setting. For example, blur is expected with
  // cg_shadows 3 and also with bloom alone, but not with shadows 1 and no bloom. With cg_shadows 4
  // the tiled renderer expects only the projXYZ forward program, while the legacy renderer has all
  // three and no tile programs.
  const Case cases[] = {
      {"no real-time lights, with shadows",
       {{"r_realtimeLighting", "0"}, {"cg_shadows", "3"}},
       {"shadowFill", "debugShadowMap", "blur"},
       {"forwardLighting_projXYZ", "forwardLighting_omniXYZ", "forwardLighting_directionalSun",
        "depthtile1", "depthtile2", "lighttile"}},
      {"the legacy light renderer",
       {{"r_realtimeLightingRenderer", "0"}},
       {"forwardLighting_projXYZ", "forwardLighting_omniXYZ", "forwardLighting_directionalSun"},
       {"depthtile1", "lighttile", "shadowFill"}},
      {"tiled lights with shadows",
       {{"cg_shadows", "4"}},
       {"depthtile1", "depthtile2", "lighttile", "forwardLighting_projXYZ", "shadowFill"},
       {"forwardLighting_omniXYZ", "forwardLighting_directionalSun"}},
      {"no portals but liquids, which sample the portal view",
       {{"r_noportals", "1"}, {"r_liquidMapping", "1"}},
       {"portal", "liquid"},
       {}},
      {"no portals", {{"r_noportals", "1"}}, {}, {"portal", "liquid"}},
      {"shadows 1 and no bloom",
       {{"cg_shadows", "1"}},
       {},
       {"blur", "shadowFill", "debugShadowMap"}},
      {"bloom", {{"r_bloom", "1"}}, {"screen", "contrast", "blur"}, {"shadowFill"}},
      {"no sky and no heat haze",
       {{"r_drawSky", "0"}, {"r_heatHaze", "0"}},
       {},
       {"skybox", "heatHaze"}},
      {"static reflections at the first start",
       {{"r_reflectionMapping", "1"}, {"r_physicalMapping", "0"}},
       {"reflection"},
       {"reflectionMaterial"}},
      {"post effects", {{"r_FXAA", "1"}, {"r_ssao", "1"}}, {"fxaa", "ssao"}, {}},
  };
  // Each case has its own start and stop, because latched settings such as cg_shadows are taken
  // only when the renderer starts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Start(c.settings));
    for (const char* program : c.present) EXPECT_TRUE(Has(program)) << program;
    for (const char* program : c.absent) EXPECT_FALSE(Has(program)) << program;
    for (const char* program : {"genericMaterial", "cull", "clearSurfaces"}) {
      EXPECT_FALSE(Has(program)) << "the material system is off";
    }
    Stop();
  }
}

TEST_F(CreateShaders, SSAOWithoutTextureGatherWarnsAndTheRestGoesOn) {
  ASSERT_TRUE(Start({{"r_arb_texture_gather", "0"}, {"r_ssao", "1"}, {"r_FXAA", "1"}}));
  // The count is exact, so a warning repeated for each use of the setting would fail as well as a
  // missing one.
  EXPECT_EQ(
      capture.CountContaining("SSAO not used because GL_ARB_texture_gather is not available."), 1);
  EXPECT_FALSE(Has("ssao"));
  // With ssao left out, fxaa ends the list: the missing extension costs one program and does not
  // stop the creation of the set.
  EXPECT_EQ(Created().back(), "fxaa");
}

TEST_F(CreateShaders, LightLayersBeyondTheLargest3DTextureAreCut) {
  ASSERT_TRUE(Start({{"r_realtimeLightLayers", "64"}}));
  // The limit is lowered in the live configuration after the start, and the restart then applies
  // it. With 64 layers asked for and a largest size of 32, 32 layers remain, and the 512 lights
  // reported per tile are 16 for each of them.
  glConfigExt.max3DTextureSize = 32;
  // Drops the lines of the first start, so that the messages below can only come from the restart.
  capture.Clear();
  GLSL_Restart_f();
  EXPECT_TRUE(
      capture.Contains("r_realtimeLightLayers exceeds maximum 3D texture size, using 32 instead"));
  EXPECT_TRUE(
      capture.Contains("Using 32 dynamic light layers, 512 dynamic lights available per tile"));
  EXPECT_EQ(glConfigExt.realtimeLightLayers, 32);
  // The reduced number has to reach the shader texts too. The newline in the pattern makes it
  // match 32 as the whole value and not as the beginning of a longer one.
  EXPECT_NE(gl_shaderManager.Header(GLHeaderKind::ENGINE_CONSTANTS)
                .text.find("#define NUM_LIGHT_LAYERS 32\n"),
            std::string::npos);
}

TEST_F(CreateShaders, BrokenExternalTextsFallBackToTheBuiltInOnes) {
  // heatHaze is the tenth of the fourteen default programs, so nine external ones already exist
  // when its fragment text cannot be loaded.
  ExternalTexts texts({"heatHaze_fp.glsl"});
  Cvar::SetValueForce("shaderpath", texts.Path());
  ASSERT_TRUE(Start());
  std::vector<std::string> lines = capture.Lines();
  // Gives the index of the first line with the text, or the number of lines when there is none.
  auto at = [&](const std::string& text) {
    return std::ranges::find_if(
               lines,
               [&](const std::string& line) { return line.find(text) != std::string::npos; }) -
           lines.begin();
  };
  auto loading = at("Loading external shaders.");
  auto failed = at("External shaders failed: Cannot load shader from file " + texts.Path() +
                   "/heatHaze_fp.glsl: ");
  auto attempting = at("Attempting to use built in shaders instead.");
  auto now = at("Now using built-in shaders because external shaders failed.");
  EXPECT_LT(loading, failed);
  EXPECT_LT(failed, attempting);
  EXPECT_LT(attempting, now);
  // A message that is missing gets the index lines.size(). Together with the strict order above,
  // this bound on the last index proves that all four lines were written.
  EXPECT_LT(now, std::ptrdiff_t(lines.size()));
  EXPECT_FALSE(capture.Contains("External shaders in use."));

  EXPECT_EQ(shaderKind, ShaderKind::BUILT_IN);
  // Were the nine programs made before the failure kept, the count would be 23.
  EXPECT_EQ(Created().size(), 14u) << "one complete set, nothing of the failed one";
  // The number of header lines is an input of ProcessInserts, so the expected text is made with
  // the headers of a fragment shader; another set of headers could give a different text from the
  // same source.
  EXPECT_EQ(
      gl_heatHazeShader->GetFragmentText(),
      GLShaderManager::ProcessInserts(
          "heatHaze_fp.glsl", *GLSL_FindBuiltInSource("heatHaze_fp.glsl"),
          gl_shaderManager.LineCount({GLHeaderKind::VERSION_DECLARATION, GLHeaderKind::COMPAT,
                                      GLHeaderKind::ENGINE_CONSTANTS, GLHeaderKind::FRAGMENT})));
}

// A program whose texts fail is in no list, and its pointer does not lead to freed memory.
TEST_F(CreateShaders, AProgramWhoseTextsFailIsFreedAndItsPointerCleared) {
  ASSERT_TRUE(Start());
  ExternalTexts texts({"lightMapping_vp.glsl"});
  // The set is taken down and created by hand with the external kind. GLSL_CreateShaders lets the
  // exception out, whereas a normal start would answer it with the built-in texts and hide the
  // half-made set.
  GLSL_DestroyShaders();
  Cvar::SetValueForce("shaderpath", texts.Path());
  shaderKind = ShaderKind::EXTERNAL;
  EXPECT_THROW(GLSL_CreateShaders(), ShaderException);
  // lightMapping is third in the order, so the two programs before it are complete and stay, both
  // in the list and in the queue.
  EXPECT_EQ(Created(), (std::vector<std::string>{"generic2D", "generic"}));
  EXPECT_EQ(gl_shaderManager.GetBuildQueue().size(), 2u);
  EXPECT_EQ(gl_lightMappingShader, nullptr);
  EXPECT_NE(gl_genericShader, nullptr);
  EXPECT_EQ(gl_skyboxShader, nullptr) << "nothing after it is created";
  // The partial set is removed and the kind put back before the fixture's tear-down, so that
  // nothing later looks for texts in the temporary directory.
  GLSL_DestroyShaders();
  shaderKind = ShaderKind::BUILT_IN;
}

TEST_F(CreateShaders, LazyShadersDecideWhenPermutationsAreBuilt) {
  // A small set: no lights, no mapping, no sky.
  const Settings small = {{"r_realtimeLighting", "0"},
                          {"r_deluxeMapping", "0"},
                          {"r_normalMapping", "0"},
                          {"r_drawSky", "0"},
                          {"r_heatHaze", "0"}};
  Settings atStart = small;
  atStart.emplace_back("r_lazyShaders", "0");
  ASSERT_TRUE(Start(atStart));
  EXPECT_TRUE(capture.Contains("built "));
  // With 0 the start itself works off the queue, so nothing is left waiting.
  EXPECT_TRUE(gl_shaderManager.GetBuildQueue().empty());
  const auto& generic = gl_genericShader->GetPermutations();
  EXPECT_NE(generic[0], nullptr);
  EXPECT_NE(generic[0]->program, 0u);
  Stop();

  Settings onUse = small;
  onUse.emplace_back("r_lazyShaders", "2");
  capture.Clear();
  ASSERT_TRUE(Start(onUse));
  EXPECT_FALSE(capture.Contains("glsl shaders in"));
  EXPECT_FALSE(AnyBuilt());
  GetRefAPI()->EndRegistration();
  EXPECT_FALSE(AnyBuilt()) << "2 builds nothing in advance";
  // Binding is a use, so it builds the permutation it needs; only after this call does slot 0 hold
  // a GL program.
  gl_fogGlobalShader->BindProgram(0);
  EXPECT_NE(gl_fogGlobalShader->GetPermutations()[0]->program, 0u);
  Stop();

  // External texts with a world loaded are built at once, so that the fall-back can catch them.
  ExternalTexts texts;
  Cvar::SetValueForce("shaderpath", texts.Path());
  ASSERT_TRUE(Start(small));
  EXPECT_FALSE(AnyBuilt());
  // The restart has to come after this call. The same external texts built nothing at the start
  // without a world, as the check above shows, although the lazy setting is unchanged.
  GLSL_InitWorldShaders();
  capture.Clear();
  GLSL_Restart_f();
  EXPECT_TRUE(capture.Contains("External shaders in use."));
  EXPECT_TRUE(capture.Contains("built "));
  EXPECT_TRUE(gl_shaderManager.GetBuildQueue().empty());
}

// Latched settings (cg_shadows among them) wait for the renderer's next start; the others take
// effect at the next restart of the shader set.
TEST_F(CreateShaders, RestartTakesChangedSettingsAndTearDownClearsEverything) {
  ASSERT_TRUE(Start());
  EXPECT_TRUE(Has("portal"));
  // Neither setting is latched, so changing them between two restarts is enough.
  Set("r_noportals", "1");
  Set("r_znear", "4");
  GLSL_Restart_f();
  EXPECT_FALSE(Has("portal"));
  // The value is written with eight decimals and an exponent, so 4 becomes 4.00000000e+00.
  EXPECT_NE(gl_shaderManager.Header(GLHeaderKind::ENGINE_CONSTANTS)
                .text.find("#define r_zNear 4.00000000e+00\n"),
            std::string::npos);

  // The explicit tear-down lets the empty state be seen while the renderer is still running. The
  // manager's three lists and the global pointers are separate state, and each has to be cleared.
  GLSL_DestroyShaders();
  EXPECT_TRUE(gl_shaderManager.GetShaders().empty());
  EXPECT_TRUE(gl_shaderManager.GetBuildQueue().empty());
  EXPECT_TRUE(gl_shaderManager.GetDeformShaders().empty());
  for (const ProgramEntry& entry : Catalogue()) EXPECT_EQ(entry.get(), nullptr) << entry.name;
}

TEST_F(CreateShaders, EachWorldHasOneCullProgram) {
  ASSERT_TRUE(Start({{"r_materialSystem", "1"}}));
  // Asking for the material system is not enough: the GL must support it, and the configuration
  // tells whether it is really in use.
  if (!glConfigExt.usingMaterialSystem) GTEST_SKIP() << "no material system on this GL";
  // The fourteen default programs keep their relative order, and eight more stand between them,
  // the material variants directly after the plain ones where a group has both.
  EXPECT_EQ(Created(), (std::vector<std::string>{"generic2D",
                                                 "generic",
                                                 "lightMapping",
                                                 "genericMaterial",
                                                 "lightMappingMaterial",
                                                 "clearSurfaces",
                                                 "processSurfaces",
                                                 "depthReduction",
                                                 "depthtile1",
                                                 "depthtile2",
                                                 "lighttile",
                                                 "skybox",
                                                 "skyboxMaterial",
                                                 "fogTarsk3",
                                                 "fogTarsk3Material",
                                                 "fogGlobal",
                                                 "heatHaze",
                                                 "heatHazeMaterial",
                                                 "screen",
                                                 "portal",
                                                 "cameraEffects",
                                                 "motionblur"}));
  EXPECT_FALSE(Has("cull")) << "no world yet";
  GLSL_InitWorldShaders();
  ASSERT_TRUE(Has("cull"));
  // Builds a permutation of the first world's program, so the second call has to replace a program
  // that is already in use and not just a queued one.
  gl_cullShader->GetProgram(0);
  GLSL_InitWorldShaders();
  EXPECT_EQ(std::ranges::count(Created(), "cull"), 1) << "the last world's replaces it";
  EXPECT_EQ(std::ranges::count(gl_shaderManager.GetBuildQueue(), gl_cullShader), 1);
  // A restart with the world still loaded creates it in the catalogue's order.
  GLSL_Restart_f();
  std::vector<std::string> names = Created();
  auto cull = std::ranges::find(names, "cull");
  ASSERT_NE(cull, names.end());
  // The two neighbours fix the place of cull: they stand side by side in the list without a world,
  // and the restart puts it between them.
  EXPECT_EQ(*(cull - 1), "depthReduction");
  EXPECT_EQ(*(cull + 1), "depthtile1");
}

}  // namespace
}  // namespace ProgramsTest
