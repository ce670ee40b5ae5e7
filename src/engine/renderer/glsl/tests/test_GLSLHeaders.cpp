// The header pieces as text, for the GLSL versions and profiles the renderer meets.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/GLSLHeaders.h"
#include "engine/renderer/glsl/GLShaderManager.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"

namespace {

// The reference leads into the manager's own header, so the text may change under it when the
// headers are rebuilt. The tests call this again after each GLSL_BuildHeaders.
const std::string& Text(GLHeaderKind kind) { return gl_shaderManager.Header(kind).text; }

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class GLSLHeaders : public ::testing::Test {
 protected:
  void SetUp() override {
    // Several of the settings are cheats.
    Cvar::SetCheatsAllowed(true);
    R_RegisterLegacyCvars();
    glConfig = {};
    glConfig.vidWidth = 640;
    glConfig.vidHeight = 480;
    // These come back in r_tileStep: 16 / 640 is 0.025 and 16 / 480 is 0.0333, printed with the
    // rounding of a float.
    glState.tileStep[0] = 16.0f / 640.0f;
    glState.tileStep[1] = 16.0f / 480.0f;
    glConfigExt = {};
    glConfigExt.realtimeLightLayers = 4;
  }
  void TearDown() override {
    // The cvars are reset while cheats are still allowed, since some of them are cheats, and are
    // registered again after that. A test that sets a further cvar has to add it to this list, or
    // its value reaches the tests that follow.
    for (const char* name :
         {"r_softShadows", "r_parallelShadowSplits", "r_showLightMaps", "r_rimLighting",
          "r_evsmPostProcess", "r_lightBleedReduction", "r_ambientScale", "r_showVertexColors"}) {
      Cvar_Reset(name);
    }
    R_RegisterLegacyCvars();
    Cvar::SetCheatsAllowed(false);
    glConfig = {};
    glConfigExt = {};
  }
  // Rebuilds all header pieces for one GLSL version and profile. The other flags in glConfigExt
  // stay as the test left them, so they have to be set before this call to have an effect.
  void Version(int glsl, bool core) {
    glConfigExt.shadingLanguageVersion = glsl;
    glConfigExt.glCoreProfile = core;
    GLSL_BuildHeaders();
  }
};

TEST_F(GLSLHeaders, OldVersionsGetTheirKeywordsAndShims) {
  // GLSL 1.20 has attribute and varying where later versions have in and out. The IN and OUT
  // macros hide this, so one shader source serves both.
  Version(120, false);
  EXPECT_EQ(Text(GLHeaderKind::VERSION_DECLARATION), "#version 120 \n\n");
  EXPECT_TRUE(Has(Text(GLHeaderKind::COMPAT), "float smoothstep(float edge0, float edge1"));
  EXPECT_EQ(gl_shaderManager.Header(GLHeaderKind::COMPAT).lineCount, 1);
  EXPECT_EQ(Text(GLHeaderKind::VERTEX), "#define IN attribute\n#define OUT(mode) varying\n");
  EXPECT_EQ(Text(GLHeaderKind::FRAGMENT),
            "#define IN(mode) varying\n#define outputColor gl_FragColor\n"
            "#define DECLARE_OUTPUT(type) /* empty*/\n");
  // With this extension 1.20 can declare an output of a chosen type, so outputColor becomes a real
  // variable and no longer stands for gl_FragColor.
  glConfigExt.gpuShader4Available = true;
  GLSL_BuildHeaders();
  EXPECT_EQ(
      Text(GLHeaderKind::FRAGMENT),
      "#define IN(mode) varying\n#define DECLARE_OUTPUT(type) varying out type outputColor;\n");
  EXPECT_EQ(Text(GLHeaderKind::VERSION_DECLARATION),
            "#version 120 \n\n#extension GL_EXT_gpu_shader4 : require\n"
            "#define HAVE_EXT_gpu_shader4 1\n");

  Version(130, false);
  EXPECT_EQ(Text(GLHeaderKind::COMPAT), "");
  EXPECT_TRUE(
      Text(GLHeaderKind::VERTEX).starts_with("#define IN in\n#define OUT(mode) mode out\n"));
  EXPECT_TRUE(Text(GLHeaderKind::FRAGMENT)
                  .starts_with("#define IN(mode) mode in\n"
                               "#define DECLARE_OUTPUT(type) out type outputColor;\n"));
  // The extension is still marked as available from above. Version 130 no longer has to require
  // it, but the HAVE define stays, so shaders can test for the feature the same way in each
  // version.
  EXPECT_EQ(Text(GLHeaderKind::VERSION_DECLARATION),
            "#version 130 \n\n#define HAVE_EXT_gpu_shader4 1\n");
}

TEST_F(GLSLHeaders, ExtensionRowsFollowTheVersionTheyBecameCoreIn) {
  glConfigExt.uniformBufferObjectAvailable = true;
  glConfigExt.textureRGAvailable = true;
  // Uniform buffers became core in GLSL 1.40: at 130 the extension has to be required, from 140 on
  // only the define is written. Core and compatibility differ in nothing but the version line.
  const struct {
    int glsl;
    bool core;
    std::string declaration;
  } cases[] = {
      {130, false,
       "#version 130 \n\n#define HAVE_ARB_texture_rg 1\n"
       "#extension GL_ARB_uniform_buffer_object : require\n"
       "#define HAVE_ARB_uniform_buffer_object 1\n"},
      {140, false,
       "#version 140 \n\n#define HAVE_ARB_texture_rg 1\n#define HAVE_ARB_uniform_buffer_object "
       "1\n"},
      {450, true,
       "#version 450 core\n\n#define HAVE_ARB_texture_rg 1\n"
       "#define HAVE_ARB_uniform_buffer_object 1\n"},
      {450, false,
       "#version 450 compatibility\n\n#define HAVE_ARB_texture_rg 1\n"
       "#define HAVE_ARB_uniform_buffer_object 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.glsl);
    Version(c.glsl, c.core);
    EXPECT_EQ(Text(GLHeaderKind::VERSION_DECLARATION), c.declaration);
  }

  // Bindless textures follow the renderer's decision, not only the driver's support.
  glConfigExt.bindlessTexturesAvailable = true;
  Version(450, true);
  EXPECT_FALSE(Has(Text(GLHeaderKind::VERSION_DECLARATION), "bindless"));
  EXPECT_FALSE(Has(Text(GLHeaderKind::FRAGMENT), "bindless"));
  glConfigExt.usingBindlessTextures = true;
  glConfigExt.computeShaderAvailable = true;
  glConfigExt.shaderAtomicCounterOpsAvailable = true;
  GLSL_BuildHeaders();
  EXPECT_TRUE(Has(Text(GLHeaderKind::VERSION_DECLARATION),
                  "#extension GL_ARB_bindless_texture : require\n"
                  "#define HAVE_ARB_bindless_texture 1\n"));
  EXPECT_TRUE(Has(Text(GLHeaderKind::FRAGMENT), "layout(bindless_sampler) uniform;\n"));
  EXPECT_TRUE(Has(Text(GLHeaderKind::COMPUTE), "layout(bindless_image) uniform;\n"));
  // Compute shaders have their own list of extensions. Texture RG is still switched on here and
  // yet has no row, while the compute shader and the atomic counter operations do.
  EXPECT_EQ(Text(GLHeaderKind::COMPUTE_VERSION_DECLARATION),
            "#version 450 core\n\n#define HAVE_ARB_compute_shader 1\n"
            "#define HAVE_ARB_uniform_buffer_object 1\n"
            "#extension GL_ARB_shader_atomic_counter_ops : require\n"
            "#define HAVE_ARB_shader_atomic_counter_ops 1\n"
            "#extension GL_ARB_bindless_texture : require\n#define HAVE_ARB_bindless_texture 1\n");
  // Counts of the two extension tables. A row added to or removed from a table means changing its
  // number here.
  EXPECT_EQ(kGraphicsExtensions.count, 16);
  EXPECT_EQ(kComputeExtensions.count, 18);
}

TEST_F(GLSLHeaders, DrawParametersPassTheDrawAndInstanceToTheFragmentStage) {
  glConfigExt.shaderDrawParametersAvailable = true;
  Version(460, true);
  // The built-in draw and instance numbers exist only in the vertex stage, so it declares flat
  // outputs to hand them on. They are integers, which cannot be interpolated.
  EXPECT_TRUE(Text(GLHeaderKind::VERTEX)
                  .ends_with("OUT(flat) int in_drawID;\nOUT(flat) int in_baseInstance;\n"
                             "#define drawID gl_DrawIDARB\n"
                             "#define baseInstance gl_BaseInstanceARB\n\n"));
  // The names drawID and baseInstance are the same as in the vertex stage but stand for the inputs
  // here, so shared code can use them in either one.
  EXPECT_TRUE(Text(GLHeaderKind::FRAGMENT)
                  .ends_with("IN(flat) int in_drawID;\nIN(flat) int in_baseInstance;\n"
                             "#define drawID in_drawID\n#define baseInstance in_baseInstance\n\n"));
  // Required even at 460, where draw parameters are core, since the defines use the names with the
  // ARB suffix.
  EXPECT_TRUE(Has(Text(GLHeaderKind::VERSION_DECLARATION),
                  "#extension GL_ARB_shader_draw_parameters : require\n"));
}

TEST_F(GLSLHeaders, TheEngineConstantsCarryTheSettingsAsDefines) {
  Version(450, true);
  const std::string& constants = Text(GLHeaderKind::ENGINE_CONSTANTS);
  // The #ifndef guards let a value defined earlier win. Eight decimals in scientific form give
  // nine digits, enough to bring back the same float, which is why M_PI ends in 274.
  EXPECT_TRUE(constants.starts_with(
      "#ifndef r_AmbientScale\n#define r_AmbientScale 1.00000000e+00\n#endif\n"
      "#ifndef r_SpecularScale\n#define r_SpecularScale 1.00000000e+00\n#endif\n"
      "#ifndef r_zNear\n#define r_zNear 3.00000000e+00\n#endif\n"
      "#ifndef M_PI\n#define M_PI 3.14159274e+00\n#endif\n"
      "#ifndef MAX_SHADOWMAPS\n#define MAX_SHADOWMAPS 5\n#endif\n"))
      << constants;
  // The number of bones was left at 0 in SetUp and still comes out as 4, so the array size in the
  // shaders does not fall to zero.
  for (const char* part : {
           "#define NUM_LIGHT_LAYERS 4\n",
           "#define r_FBufSize vec2(6.40000000e+02, 4.80000000e+02)\n",
           "#define r_tileStep vec2(2.50000004e-02, 3.33333351e-02)\n",
           "#define r_precomputedLighting 1\n",
           "const int MAX_GLSL_BONES = 4;\n",
           "#define r_halfLambertLighting 1\n",
           "#define r_glowMapping 1\n",
       }) {
    EXPECT_TRUE(Has(constants, part)) << part;
  }
  // A setting that is off has no define at all, not one with the value 0, so shaders can ask with
  // #ifdef.
  for (const char* absent : {"ESM", "r_realtimeLighting", "r_normalMapping", "r_rimLighting",
                             "r_vertexSkinning", "r_showLightMaps", "r_liquidMapping"}) {
    EXPECT_FALSE(Has(constants, absent)) << absent;
  }
  EXPECT_EQ(gl_shaderManager.Header(GLHeaderKind::WORLD).text,
            "#ifndef MAX_SURFACE_COMMANDS\n#define MAX_SURFACE_COMMANDS 4\n#endif\n");

  glConfigExt.realtimeLighting = true;
  glConfigExt.normalMapping = true;
  glConfigExt.vboVertexSkinningAvailable = true;
  glConfigExt.maxVertexSkinningBones = 233;
  Cvar_Set("r_rimLighting", "1");
  // Only the first debugging view is defined.
  Cvar_Set("r_showLightMaps", "1");
  Cvar::SetValue("r_showVertexColors", "on");
  // The changed cvars are registered again before the headers are rebuilt. The other tests that
  // set cvars keep this order of set, register and build.
  R_RegisterLegacyCvars();
  GLSL_BuildHeaders();
  for (const char* part : {
           "#define r_realtimeLighting 1\n#endif\n"
           "#ifndef r_realtimeLightingRenderer\n#define r_realtimeLightingRenderer 1\n",
           "#define r_normalMapping 1\n",
           "#define r_vertexSkinning 1\n#endif\nconst int MAX_GLSL_BONES = 233;\n",
           "#define r_rimLighting 1\n#endif\nconst float r_RimExponent = 3.00000000e+00;\n",
           "#define r_showLightMaps 1\n",
       }) {
    EXPECT_TRUE(Has(Text(GLHeaderKind::ENGINE_CONSTANTS), part)) << part;
  }
  // Both views were switched on above, so this shows that the second one gives way to the first.
  EXPECT_FALSE(Has(Text(GLHeaderKind::ENGINE_CONSTANTS), "r_showVertexColors"));
}

TEST_F(GLSLHeaders, EachShadowAlgorithmGetsItsDefines) {
  glConfigExt.shadowMapping = true;
  glConfig.driverType = GLDRV_OPENGL3;
  Cvar_Set("r_softShadows", "2");
  Cvar_Set("r_parallelShadowSplits", "3");
  Cvar_Set("r_evsmPostProcess", "1");
  R_RegisterLegacyCvars();
  // The algorithm goes into shadowingMode. The hardware matters for the variance modes: with 4 the
  // R300 gets VSM_CLAMP, and with 5 it gets the larger epsilon, 1e-4 instead of 1e-6. Both are
  // printed as the nearest float, hence 9.99999975e-05.
  const struct {
    int algorithm;
    int hardware;
    std::string part;
    // Looked for as a part of the text, so "VSM" rules out EVSM as well.
    std::string absent;
  } cases[] = {
      {2, GLHW_GENERIC, "#define ESM 1\n", "VSM"},
      {3, GLHW_GENERIC, "#define ESM 1\n", "VSM"},
      {4, GLHW_GENERIC, "#define VSM 1\n#endif\nconst float VSM_EPSILON = 9.99999975e-05;\n",
       "VSM_CLAMP"},
      {4, GLHW_R300, "#define VSM_CLAMP 1\n#endif\nconst float VSM_EPSILON = 9.99999975e-05;\n",
       "ESM"},
      {5, GLHW_GENERIC, "const float VSM_EPSILON = 9.99999997e-07;\n", "EVSM"},
      {5, GLHW_R300, "const float VSM_EPSILON = 9.99999975e-05;\n", "EVSM"},
      {6, GLHW_GENERIC,
       "#define EVSM 1\n#endif\nconst vec2 r_EVSMExponents = vec2(4.20000000e+01, 4.20000000e+01);"
       "\n#ifndef r_EVSMPostProcess\n#define r_EVSMPostProcess 1\n#endif\n"
       "const float VSM_EPSILON = 9.99999975e-05;\n",
       "ESM 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.algorithm);
    glConfigExt.shadowingMode = c.algorithm;
    glConfig.hardwareType = c.hardware;
    GLSL_BuildHeaders();
    const std::string& constants = Text(GLHeaderKind::ENGINE_CONSTANTS);
    EXPECT_TRUE(Has(constants, c.part)) << constants;
    EXPECT_FALSE(Has(constants, c.absent));
    // These do not depend on the algorithm. The constants are const floats, which the preprocessor
    // cannot see, so each has a HAVE define beside it for #ifdef. r_softShadows 2 gives 3 samples,
    // and the number of splits is part of the define's name.
    EXPECT_TRUE(Has(constants,
                    "const float r_overDarkeningFactor = 3.00000000e+01;\n"
                    "#ifndef HAVE_r_overDarkeningFactor\n#define HAVE_r_overDarkeningFactor 1\n"
                    "#endif\nconst float r_shadowMapDepthScale = 1.40999997e+00;\n"
                    "#ifndef HAVE_r_shadowMapDepthScale\n#define HAVE_r_shadowMapDepthScale 1\n"
                    "#endif\nconst float r_PCFSamples = 3.00000000e+00;\n"
                    "#ifndef HAVE_r_PCFSamples\n#define HAVE_r_PCFSamples 1\n#endif\n"
                    "#ifndef r_parallelShadowSplits_3\n"
                    "#define r_parallelShadowSplits_3\n#endif\n"));
    EXPECT_FALSE(Has(constants, "r_lightBleedReduction"));
  }
  // The highest setting replaces the fixed number of samples: PCSS is defined and r_PCFSamples is
  // gone. The algorithm is still 6 from the last case.
  Cvar_Set("r_softShadows", "6");
  R_RegisterLegacyCvars();
  GLSL_BuildHeaders();
  EXPECT_TRUE(Has(Text(GLHeaderKind::ENGINE_CONSTANTS), "#define PCSS 1\n"));
  EXPECT_FALSE(Has(Text(GLHeaderKind::ENGINE_CONSTANTS), "r_PCFSamples"));
}

// A locale whose decimal point is a comma, compiled into a directory of the test's own.
class CommaLocale {
 public:
  // Each step may fail without an exception. Active() then stays false, and the test can be
  // skipped.
  CommaLocale() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvex-locale-XXXXXX").string();
    // mkdtemp writes the real name over the six X in place, so it needs a string it may change. On
    // failure directory_ stays empty, and the destructor removes nothing.
    if (mkdtemp(pattern.data()) == nullptr) return;
    directory_ = pattern;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before localedef reads it.
    std::ofstream(directory_ + "/comma.def")
        << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\ngrouping -1\n"
           "END LC_NUMERIC\n";
    // The definition has only LC_NUMERIC; -c makes localedef write the locale in spite of its
    // warnings.
    std::string command = "localedef -c -f UTF-8 -i " + directory_ + "/comma.def " + directory_ +
                          "/comma >/dev/null 2>&1";
    (void)std::system(command.c_str());
    // setlocale looks for the locale in LOCPATH, so that is set first. Its result alone decides
    // success, which is why the exit code of the command can be ignored.
    setenv("LOCPATH", directory_.c_str(), 1);
    active_ = std::setlocale(LC_NUMERIC, "comma") != nullptr;
  }
  // The numeric locale goes back to "C" before the directory is deleted. The error code keeps
  // remove_all from throwing out of a destructor.
  ~CommaLocale() {
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
  }
  bool Active() const { return active_; }

 private:
  std::string directory_;
  bool active_ = false;
};

TEST_F(GLSLHeaders, NumbersKeepTheirPointInAnyLocale) {
  // Set before the locale changes: the cvar system reads numbers in the process's locale.
  Cvar_Set("r_ambientScale", "0.5");
  R_RegisterLegacyCvars();
  CommaLocale locale;
  if (!locale.Active()) GTEST_SKIP() << "localedef could not make a locale here";
  char printed[16];
  std::snprintf(printed, sizeof(printed), "%.1f", 0.5);
  // Proves that the comma is in force. Without it the checks below would pass even for code that
  // follows the locale.
  ASSERT_STREQ(printed, "0,5");

  Version(450, true);
  const std::string& constants = Text(GLHeaderKind::ENGINE_CONSTANTS);
  EXPECT_TRUE(Has(constants, "#define r_AmbientScale 5.00000000e-01\n"));
  // A plain comma could not be searched for, since vec2 values have one between their parts. There
  // a space follows, while a number printed in this locale would read 1,00000000e+00.
  EXPECT_FALSE(Has(constants, ",00")) << constants;
  EXPECT_EQ(GLSL_FormatFloat(-0.25f), "-2.50000000e-01");
}

}  // namespace
