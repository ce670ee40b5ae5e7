/*
 * Checks the text of the report that R_PrintGfxInfo logs about the GL context. The fixture starts
 * no renderer: it fills the globals glConfig and glConfigExt by hand, and each test changes the
 * fields it is about before calling Print. Print empties the capture, runs the report and leaves
 * its lines there for Printed and Contains. Settings that come from cvars must be registered again
 * after a change, before Print is called.
 */
#include <gtest/gtest.h>

#include "engine/core/Cvar.h"
#include "engine/core/Log.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/init/GfxInfo.h"
#include "engine/renderer/settings/LegacyCvars.h"

namespace {

// Colour codes that start a report line. In these tests green marks a feature in use, yellow
// something unknown or assumed, and red something missing or limited.
constexpr const char* kGreen = "^x0f0";
constexpr const char* kYellow = "^xff0";
constexpr const char* kRed = "^xf00";

class GfxInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    // Off while a test runs, so that repeated lines are not held back from the capture; TearDown
    // turns it on again for other tests.
    Log::Suppression().enabled = false;
    R_RegisterLegacyCvars();
    // Both globals are shared by all tests, so they are emptied first. Fields not set below stay
    // zero, which is why the first test expects "GL_MAX_VERTEX_ATTRIBS 0".
    glConfig = {};
    glConfigExt = {};
    T_strncpyz(glConfig.vendorString, "Mesa", kGLStringSize);
    glConfig.vidWidth = 320;
    glConfig.vidHeight = 240;
    glConfig.colorBits = 24;
    glConfig.driverType = GLDRV_OPENGL3;
    glConfigExt.glCoreProfile = true;
    glConfigExt.glMajor = 4;
    glConfigExt.glMinor = 5;
    glConfigExt.glRequestedMajor = 3;
    glConfigExt.glRequestedMinor = 2;
    glConfigExt.vboVertexSkinningAvailable = true;
    glConfigExt.maxVertexSkinningBones = 256;
    glConfigExt.textureRGBA16BlendAvailable = 1;
  }
  void TearDown() override { Log::Suppression().enabled = true; }

  // Clearing first means that the checks see only the latest report.
  std::vector<std::string> Print() {
    capture.Clear();
    R_PrintGfxInfo();
    return capture.Lines();
  }
  // Compares the whole line, colour code included; capture.Contains is used where a part is enough
  // or a text must be absent.
  bool Printed(const std::string& line) {
    for (const std::string& printed : capture.Lines()) {
      if (printed == line) return true;
    }
    return false;
  }
  TestSupport::CaptureTarget capture;
};

TEST_F(GfxInfo, ACoreContextReport) {
  glConfigExt.hardwareVendor = glHardwareVendor_t::SOFTWARE;
  glConfigExt.glEnabledExtensionsString = "GL_ARB_sync";
  glConfig.textureCompression = 1;
  Print();
  EXPECT_TRUE(Printed(std::string(kGreen) + "OpenGL hardware vendor: Software rasterizer"));
  // The driver vendor was left at its zero value, which is reported as unknown.
  EXPECT_TRUE(Printed(std::string(kYellow) + "OpenGL driver vendor: Unknown"));
  EXPECT_TRUE(Printed("GL_VENDOR: Mesa"));
  EXPECT_TRUE(Printed("GL_MAX_VERTEX_ATTRIBS 0"));
  EXPECT_FALSE(capture.Contains("GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB"));
  EXPECT_TRUE(Printed("PIXELFORMAT: color(24-bits)"));
  EXPECT_TRUE(Printed("MODE: -2, 320 x 240 fullscreen"));
  // The highest version is added only with extended validation, as the last test shows.
  EXPECT_TRUE(Printed("Using OpenGL version 4.5, requested: 3.2"));
  EXPECT_TRUE(Printed(std::string(kGreen) + "Using OpenGL 3.x context."));
  EXPECT_TRUE(Printed(std::string(kGreen) + "Using an OpenGL core profile."));
  EXPECT_TRUE(Printed("OpenGL 3.x context is not forward compatible."));
  EXPECT_TRUE(Printed(std::string(kGreen) + "Using OpenGL extensions: GL_ARB_sync"));
  EXPECT_FALSE(capture.Contains("Missing OpenGL extensions"));
  EXPECT_TRUE(Printed(std::string(kRed) + "Missing half-float vertex format."));
  EXPECT_TRUE(Printed(std::string(kGreen) + "Using S3TC (DXTC) texture compression."));
  EXPECT_TRUE(Printed(std::string(kGreen) +
                      "Using GPU vertex skinning with max 256 bones in a single pass, models are "
                      "hardware accelerated."));
  EXPECT_TRUE(Printed(std::string(kGreen) + "Using GL_RGBA16 with GL_FRAMEBUFFER_BLEND."));
  EXPECT_FALSE(capture.Contains("dual processor"));
  EXPECT_FALSE(capture.Contains("texturemode"));  // debug lines
}

TEST_F(GfxInfo, AnOldContextReport) {
  glConfig.driverType = GLDRV_ICD;
  glConfig.hardwareType = GLHW_R300;
  glConfigExt.glCoreProfile = false;
  glConfigExt.glMajor = 2;
  glConfigExt.glMinor = 1;
  glConfigExt.maxAluInstructions = 64;
  // With 232 bones the line turns red and says that some models may miss out; the 256 of SetUp
  // gives the green line.
  glConfigExt.maxVertexSkinningBones = 232;
  // The field has three states: 1 is available, 0 is missing, and -1 is reported in yellow as
  // assumed.
  glConfigExt.textureRGBA16BlendAvailable = -1;
  glConfigExt.drawBuffersAvailable = true;
  glConfigExt.maxDrawBuffers = 4;
  // The texture mode lines are debug output, so the level is raised just for this report and then
  // put back.
  Cvar::SetValue("logs.level.default", "debug");
  Print();
  Cvar::SetValue("logs.level.default", "notice");
  EXPECT_TRUE(Printed("GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB: 64"));
  EXPECT_TRUE(Printed("GL_MAX_DRAW_BUFFERS: 4"));
  EXPECT_TRUE(Printed(std::string(kRed) + "Using OpenGL 2.x context."));
  EXPECT_FALSE(capture.Contains("forward compatible"));
  EXPECT_FALSE(capture.Contains("profile."));
  EXPECT_TRUE(Printed(std::string(kRed) + "Using ATI R300 approximations."));
  EXPECT_TRUE(Printed(std::string(kRed) +
                      "Using GPU vertex skinning with max 232 bones in a single pass, some models "
                      "may not be hardware accelerated."));
  EXPECT_TRUE(Printed(std::string(kYellow) +
                      "Using GL_RGBA16 with GL_FRAMEBUFFER_BLEND (assumed to be available)."));
  // Neither extension list is printed while both are empty.
  EXPECT_FALSE(capture.Contains("OpenGL extensions:"));
  EXPECT_TRUE(capture.Contains("texturemode: GL_LINEAR_MIPMAP_LINEAR"));
  EXPECT_TRUE(capture.Contains("replaceMaterialMinDimensionIfPresentWithMaxDimension: 0"));
}

TEST_F(GfxInfo, ExtendedValidationAndMissingFeatures) {
  Cvar_Set("r_glExtendedValidation", "1");
  // Registering again makes the changed cvar take effect in the report; the same is done after the
  // reset so that later tests see the default.
  R_RegisterLegacyCvars();
  glConfigExt.glHighestMajor = 4;
  glConfigExt.glHighestMinor = 6;
  glConfigExt.glMissingExtensionsString = "GL_KHR_shader_subgroup";
  glConfigExt.vboVertexSkinningAvailable = false;
  glConfigExt.textureRGBA16BlendAvailable = 0;
  glConfig.smpActive = true;
  Print();
  Cvar_Reset("r_glExtendedValidation");
  R_RegisterLegacyCvars();
  EXPECT_TRUE(Printed("Using OpenGL version 4.5, requested: 3.2, highest: 4.6"));
  EXPECT_TRUE(Printed(std::string(kRed) + "Missing OpenGL extensions: GL_KHR_shader_subgroup"));
  EXPECT_TRUE(Printed(std::string(kRed) +
                      "Missing GPU vertex skinning, models are not hardware-accelerated."));
  EXPECT_TRUE(Printed(std::string(kRed) + "Missing GL_RGBA16 with GL_FRAMEBUFFER_BLEND."));
  EXPECT_TRUE(Printed("Using dual processor acceleration."));
}

}  // namespace
