/*
 * Runs GLSL_CheckFeatures against invented driver capabilities, without a GL. The function takes
 * its input from two places, the capability fields of the global glConfigExt and the cvars, and
 * writes the resulting feature flags back into the same glConfigExt. The fixture starts each test
 * from a driver that can do everything needed; a test then takes a capability away or changes a
 * setting, calls the function and checks both the flags and the logged reason. A changed input has
 * no effect until the function is called again, so several tests call it more than once.
 */
#include <gtest/gtest.h>

#include "engine/core/Cvar.h"
#include "engine/core/Log.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/glsl/ShaderFeatures.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"

namespace {

// A core-profile GL 4.5 implementation that has what every feature needs.
GLConfigExt CapableDriver() {
  GLConfigExt ext;
  ext.glCoreProfile = true;
  ext.uniformBufferObjectAvailable = true;
  ext.maxUniformBlockSize = 65536;
  ext.textureIntegerAvailable = true;
  ext.textureFloatAvailable = true;
  ext.max3DTextureSize = 2048;
  ext.materialSystemAvailable = true;
  ext.bindlessTexturesAvailable = true;
  return ext;
}

class ShaderFeatures : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests read the log, so suppression must be off while they run; TearDown switches it on
    // again.
    Log::Suppression().enabled = false;
    R_RegisterLegacyCvars();
    glConfigExt = CapableDriver();
  }
  void TearDown() override {
    // A cvar that a test changes must be in this list, or its value leaks into the next test.
    // Registering again afterwards brings the legacy settings back in step with the reset values.
    for (const char* name : {"r_realtimeLightLayers", "r_realtimeLightingRenderer",
                             "r_colorGrading", "cg_shadows", "r_bloom", "r_materialSystem",
                             "r_preferBindlessTextures", "r_deluxeMapping", "r_reliefMapping"}) {
      Cvar_Reset(name);
    }
    R_RegisterLegacyCvars();
    Log::Suppression().enabled = true;
  }
  TestSupport::CaptureTarget capture;
};

TEST_F(ShaderFeatures, ACapableDriverGetsTheSettings) {
  glConfigExt.reflectionCubeMapsBuilt = true;
  GLSL_CheckFeatures();
  EXPECT_TRUE(glConfigExt.realtimeLighting);
  EXPECT_EQ(glConfigExt.realtimeLightLayers, 4);
  EXPECT_TRUE(
      capture.Contains("Using 4 dynamic light layers, 64 dynamic lights available per tile"));
  EXPECT_TRUE(glConfigExt.colorGrading);
  // Mode 1 does not use shadow mapping; the tests that want it ask for mode 2 or 4.
  EXPECT_EQ(glConfigExt.shadowingMode, 1);
  EXPECT_FALSE(glConfigExt.shadowMapping);
  EXPECT_TRUE(glConfigExt.deluxeMapping && glConfigExt.normalMapping &&
              glConfigExt.specularMapping && glConfigExt.physicalMapping);
  EXPECT_FALSE(glConfigExt.reliefMapping);
  EXPECT_FALSE(glConfigExt.bloom);
  EXPECT_TRUE(glConfigExt.motionBlur);
  EXPECT_FALSE(glConfigExt.reflectionCubeMapsBuilt);
  EXPECT_FALSE(glConfigExt.usingMaterialSystem);
  EXPECT_FALSE(glConfigExt.usingBindlessTextures);
}

TEST_F(ShaderFeatures, MissingCapabilitiesSwitchFeaturesOff) {
  glConfigExt.uniformBufferObjectAvailable = false;
  glConfigExt.textureIntegerAvailable = false;
  glConfigExt.textureFloatAvailable = false;
  Cvar::SetValue("cg_shadows", "4");
  GLSL_CheckFeatures();
  EXPECT_FALSE(glConfigExt.realtimeLighting);
  EXPECT_TRUE(capture.Contains("because GL_ARB_uniform_buffer_object is not available."));
  // Every check is made, not only the first that fails.
  EXPECT_TRUE(capture.Contains("because GL_EXT_texture_integer is not available."));
  // The chosen mode is kept although shadow mapping itself is off, so the mode alone does not tell
  // whether shadow maps are in use.
  EXPECT_EQ(glConfigExt.shadowingMode, 4);
  EXPECT_FALSE(glConfigExt.shadowMapping);
  EXPECT_TRUE(
      capture.Contains("Shadow mapping disabled because ARB_texture_float is not available"));

  capture.Clear();
  // Only the driver is renewed: cg_shadows is still 4, which is why shadow mapping comes on this
  // time.
  glConfigExt = CapableDriver();
  // The layer count is capped by the largest 3D texture size: of the 64 asked for, 32 remain.
  glConfigExt.max3DTextureSize = 32;
  Cvar::SetValue("r_realtimeLightLayers", "64");
  GLSL_CheckFeatures();
  EXPECT_EQ(glConfigExt.realtimeLightLayers, 32);
  EXPECT_TRUE(
      capture.Contains("r_realtimeLightLayers exceeds maximum 3D texture size, using 32 instead"));
  EXPECT_TRUE(glConfigExt.shadowMapping);

  // A size of 0 counts as no 3D texture support, which both colour grading and the tiled renderer
  // need.
  glConfigExt.max3DTextureSize = 0;
  GLSL_CheckFeatures();
  EXPECT_FALSE(glConfigExt.colorGrading);
  EXPECT_TRUE(capture.Contains("Color grading disabled because of missing 3D texture support."));
  EXPECT_TRUE(capture.Contains(
      "Tiled dynamic light renderer disabled because of missing 3D texture support."));
}

TEST_F(ShaderFeatures, UniformBlocksSmallerThanTheLightBufferSwitchTheTiledRendererOff) {
  // 16 KiB is all GL promises, and what many ARM drivers give.
  glConfigExt.maxUniformBlockSize = 16384;
  GLSL_CheckFeatures();
  EXPECT_FALSE(glConfigExt.realtimeLighting);
  EXPECT_TRUE(capture.Contains(
      "Tiled dynamic light renderer disabled because GL_MAX_UNIFORM_BLOCK_SIZE is too small: "
      "16384 (49152 needed)"));

  // The legacy renderer needs no uniform block.
  capture.Clear();
  Cvar::SetValue("r_realtimeLightingRenderer", "0");
  GLSL_CheckFeatures();
  EXPECT_TRUE(glConfigExt.realtimeLighting);
  EXPECT_FALSE(capture.Contains("GL_MAX_UNIFORM_BLOCK_SIZE"));

  capture.Clear();
  Cvar::SetValue("r_realtimeLightingRenderer", "1");
  // Exactly the needed size is enough; only a smaller one switches the renderer off.
  glConfigExt.maxUniformBlockSize = 49152;
  GLSL_CheckFeatures();
  EXPECT_TRUE(glConfigExt.realtimeLighting);
}

TEST_F(ShaderFeatures, OldProfileLimitsAndDeluxeMapping) {
  glConfigExt.glCoreProfile = false;
  glConfigExt.maxAluInstructions = 96;
  glConfigExt.maxTexIndirections = 8;
  // Bloom and shadow mapping are off by default and must be asked for here, as a feature is
  // reported as disabled only if it was wanted. Relief mapping stays at its default, off, so the
  // limit of 96 brings no message for it.
  Cvar::SetValue("r_bloom", "on");
  Cvar::SetValue("cg_shadows", "2");
  GLSL_CheckFeatures();
  EXPECT_FALSE(glConfigExt.realtimeLighting);
  EXPECT_TRUE(capture.Contains(
      "Tiled dynamic light rendered disabled because GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB is too "
      "small: 96"));
  EXPECT_TRUE(capture.Contains(
      "Deluxe mapping disabled because GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB is too small: 96"));
  EXPECT_FALSE(capture.Contains("Relief mapping disabled"));
  EXPECT_FALSE(glConfigExt.normalMapping || glConfigExt.specularMapping ||
               glConfigExt.physicalMapping);
  for (const char* name : {"Shadow mapping", "Bloom", "Motion blur"}) {
    EXPECT_TRUE(capture.Contains(std::string(name) +
                                 " disabled because GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB is "
                                 "too small: 8"));
  }
  EXPECT_FALSE(glConfigExt.shadowMapping || glConfigExt.bloom || glConfigExt.motionBlur);

  // Without deluxe mapping, normal, specular and physical mapping go too.
  glConfigExt = CapableDriver();
  Cvar_Set("r_deluxeMapping", "0");
  // Registering again lets the legacy setting take up the new value before the check reads it.
  R_RegisterLegacyCvars();
  GLSL_CheckFeatures();
  EXPECT_FALSE(glConfigExt.deluxeMapping || glConfigExt.normalMapping ||
               glConfigExt.specularMapping || glConfigExt.physicalMapping);
}

TEST_F(ShaderFeatures, MaterialSystemAndBindlessTextures) {
  Cvar::SetValue("r_materialSystem", "on");
  GLSL_CheckFeatures();
  EXPECT_TRUE(glConfigExt.usingMaterialSystem);
  // The material system brings bindless textures with it, though r_preferBindlessTextures was not
  // set.
  EXPECT_TRUE(glConfigExt.usingBindlessTextures);

  // The setting is still on, but without the capability the material system goes, and bindless
  // textures go with it.
  glConfigExt.materialSystemAvailable = false;
  GLSL_CheckFeatures();
  EXPECT_FALSE(glConfigExt.usingMaterialSystem);
  EXPECT_FALSE(glConfigExt.usingBindlessTextures);
  // The preference alone is enough to get bindless textures without the material system, as long
  // as the driver has them.
  Cvar::SetValue("r_preferBindlessTextures", "on");
  GLSL_CheckFeatures();
  EXPECT_TRUE(glConfigExt.usingBindlessTextures);
  glConfigExt.bindlessTexturesAvailable = false;
  GLSL_CheckFeatures();
  EXPECT_FALSE(glConfigExt.usingBindlessTextures);
}

}  // namespace
