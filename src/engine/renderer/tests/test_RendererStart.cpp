// The renderer's start on a real window under Xvfb, on the driver the test run chose (llvmpipe,
// or zink over lavapipe).
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/tests/RendererTestSupport.h"
#include "engine/sys/GLWindow.h"

namespace {

// The hooks are lambdas without captures, so what they report goes to variables at namespace
// scope.
SDL_Window* inputWindow = nullptr;
int inputShutdowns = 0;

// A test sets its cvars, calls Start and then checks two things: the captured log, which tells
// which decisions were made, and the configuration, which holds their results. Cvars that steer
// the start must be set before it.
class RendererStart : public TestSupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    // Installed before any start, so that the window a start creates is handed to the first hook.
    R_SetInputHooks({[](SDL_Window* window) { inputWindow = window; }, [] { ++inputShutdowns; }});
  }
};

TEST_F(RendererStart, ValidatesThePreferredContextAndReportsTheDriver) {
  ASSERT_TRUE(Start());
  EXPECT_TRUE(capture.Contains("SDL using driver \"x11\""));
  EXPECT_STREQ(Cvar_VariableString("r_sdlDriver"), "x11");
  EXPECT_TRUE(capture.Contains("Validating best OpenGL context."));
  // Without extended validation only the flagged rows are tried: 3.2 core is the first.
  EXPECT_FALSE(capture.Contains("Invalid context"));
  EXPECT_TRUE(capture.Contains("Using preferred context - 24-bit OpenGL 3.2 core"));
  EXPECT_FALSE(capture.Contains("Highest available context"));
  EXPECT_TRUE(capture.Contains("Provided OpenGL context uses core profile."));
  EXPECT_TRUE(capture.Contains("Provided OpenGL context uses 24-bit channel depth."));
  EXPECT_TRUE(capture.Contains("Using GL3 Renderer in OpenGL 3.x mode..."));
  EXPECT_EQ(inputWindow, GLimp_Window());

  EXPECT_EQ(config_.vidWidth, 320);
  EXPECT_EQ(config_.vidHeight, 240);
  EXPECT_EQ(config_.colorBits, 24);
  EXPECT_EQ(config_.driverType, GLDRV_OPENGL3);
  EXPECT_EQ(config_.textureCompression, 1);
  EXPECT_STREQ(config_.vendorString, "Mesa");
  EXPECT_TRUE(configExt_.glCoreProfile);
  // Major * 10 + minor puts a version into one number: 3.2 becomes 32. The request is 3.2, yet the
  // driver may return any later compatible version, which is why the provided one below is at
  // least 45.
  EXPECT_EQ(configExt_.glRequestedMajor * 10 + configExt_.glRequestedMinor, 32);
  EXPECT_GE(configExt_.glMajor * 10 + configExt_.glMinor, 45);
  // 0 means the highest version was not searched for, as that needs extended validation.
  EXPECT_EQ(configExt_.glHighestMajor, 0);
  EXPECT_EQ(configExt_.driverVendor, glDriverVendor_t::MESA);
  // Zink translates OpenGL to Vulkan, while llvmpipe renders on the CPU. Both are Mesa drivers, so
  // only the hardware vendor tells them apart.
  EXPECT_EQ(configExt_.hardwareVendor,
            OnZink() ? glHardwareVendor_t::TRANSLATION : glHardwareVendor_t::SOFTWARE);
  EXPECT_GE(configExt_.shadingLanguageVersion, 450);
  EXPECT_TRUE(configExt_.uniformBufferObjectAvailable);
  EXPECT_TRUE(configExt_.syncAvailable);
  EXPECT_TRUE(configExt_.realtimeLighting);
  EXPECT_NE(configExt_.glExtensionsString.find("GL_ARB_sync"), std::string::npos);
  // The list starts with a name and not with a separator.
  EXPECT_EQ(configExt_.glExtensionsString.front(), 'G');

  // Without this the text of the start could satisfy the checks on the command's output.
  capture.Clear();
  Cmd::ExecuteCommandLine("gfxinfo", false);
  EXPECT_TRUE(capture.Contains("GL_VENDOR: Mesa"));
  EXPECT_TRUE(capture.Contains("MODE: -1, 320 x 240 windowed"));
  EXPECT_TRUE(capture.Contains("Using OpenGL version 4."));
  Cmd::ExecuteCommandLine("listModes", false);
  EXPECT_TRUE(capture.Contains("Mode 3 :  640x480"));
  // The ratio is printed in its customary form: 2560 to 1600 would reduce to 8:5.
  EXPECT_TRUE(capture.Contains("Mode 19: 2560x1600 (16:10)"));
}

// Stop(false) ends the renderer but leaves the window and its size, and the next start takes them
// over. Stop(true) also gives up the window, the input and SDL's video.
TEST_F(RendererStart, ARestartWithoutTheWindowKeepsItAndItsSize) {
  ASSERT_TRUE(Start());
  SDL_Window* window = GLimp_Window();
  Stop(false);
  // The commands go even when the window stays, and the next start registers them again.
  EXPECT_FALSE(Cmd::CommandExists("gfxinfo"));
  EXPECT_EQ(glConfig.vidWidth, 320);
  capture.Clear();
  ASSERT_TRUE(Start());
  EXPECT_EQ(GLimp_Window(), window);
  // SDL's video was never shut down, so the second start has no reason to initialise it.
  EXPECT_FALSE(capture.Contains("SDL_Init"));
  EXPECT_EQ(config_.vidWidth, 320);
  EXPECT_TRUE(Cmd::CommandExists("gfxinfo"));

  // After a full stop the size and the driver strings are cleared, so nothing can take them for
  // those of a live context.
  Stop(true);
  EXPECT_EQ(GLimp_Window(), nullptr);
  EXPECT_EQ(inputShutdowns, 1);
  EXPECT_EQ(glConfig.vidWidth, 0);
  EXPECT_EQ(glConfig.rendererString[0], '\0');
  // The vendors stay for the next start's checks.
  EXPECT_EQ(glConfigExt.driverVendor, glDriverVendor_t::MESA);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(RendererStart, ExtendedValidationFindsTheHighestContext) {
  Cvar_Set("r_glExtendedValidation", "1");
  ASSERT_TRUE(Start());
  // The two drivers reach different versions, and the test has to follow the one it runs on.
  std::string highest = OnZink() ? "4.6" : "4.5";
  EXPECT_TRUE(capture.Contains("Highest available context: 24-bit OpenGL " + highest + " core"));
  // The search only reports the highest version. The context in use remains the preferred 3.2
  // core.
  EXPECT_TRUE(capture.Contains("Using preferred context - 24-bit OpenGL 3.2 core"));
  EXPECT_EQ(std::to_string(config_.driverType), "2");
  EXPECT_EQ(
      std::to_string(configExt_.glHighestMajor) + "." + std::to_string(configExt_.glHighestMinor),
      highest);
  capture.Clear();
  Cmd::ExecuteCommandLine("gfxinfo", false);
  EXPECT_TRUE(capture.Contains("requested: 3.2, highest: " + highest));

  // A second start does not validate again.
  Stop(true);
  capture.Clear();
  ASSERT_TRUE(Start());
  EXPECT_FALSE(capture.Contains("Validating best OpenGL context."));
  // The result outlives even a full stop. The second start reports the remembered version without
  // creating the trial contexts again.
  EXPECT_TRUE(capture.Contains("Previously best validated context: 24-bit OpenGL " + highest));
}

// Version, profile and color depth can each be forced, and a context with forced values is logged
// as custom instead of preferred.
TEST_F(RendererStart, TheCvarsRequestAnotherContext) {
  Cvar_Set("r_glMajorVersion", "3");
  Cvar_Set("r_glMinorVersion", "3");
  Cvar_Set("r_glProfile", "compat");
  Cvar_Set("r_colorbits", "16");
  ASSERT_TRUE(Start());
  EXPECT_TRUE(capture.Contains("Compatibility profile is forced by r_glProfile"));
  EXPECT_TRUE(
      capture.Contains("GL version 3.3 is forced by r_glMajorVersion and r_glMinorVersion"));
  EXPECT_TRUE(capture.Contains("Color framebuffer bitness 16 is forced by r_colorbits"));
  EXPECT_TRUE(capture.Contains("Using custom context - 16-bit OpenGL 3.3 compatibility"));
  EXPECT_TRUE(capture.Contains("Provided OpenGL context uses compatibility profile."));
  // The 24-bit screen has no 16-bit visuals.
  EXPECT_TRUE(capture.Contains(
      "Provided OpenGL 24-bit channel depth is not the same as requested 16-bit depth."));
  // The mismatch in depth is only logged: the start goes on with what the screen offers.
  EXPECT_FALSE(configExt_.glCoreProfile);
  EXPECT_FALSE(configExt_.glForwardCompatibleContext);
  EXPECT_EQ(configExt_.glRequestedMajor * 10 + configExt_.glRequestedMinor, 33);
  EXPECT_TRUE(capture.Contains("...using required extension GL_ARB_fragment_program."));
  EXPECT_GT(configExt_.maxAluInstructions, 0);
  // Cvars outlive the renderer, so a forced context would carry over to later starts.
  for (const char* name : {"r_glMajorVersion", "r_glMinorVersion", "r_glProfile", "r_colorbits"}) {
    Cvar_Reset(name);
  }
}

TEST_F(RendererStart, AnInvalidModeFallsBackTo640x480Windowed) {
  // Outside the mode list, so the start has to retry with mode 3, which is 640x480.
  Cvar_Set("r_mode", "25");
  Cvar::SetValue("r_fullscreen", "on");
  ASSERT_TRUE(Start());
  // This does not touch the window checked below: a changed r_fullscreen is applied at the end of
  // a frame, and no frame runs here. The window is as the fallback made it, windowed although
  // fullscreen was asked for.
  Cvar::SetValue("r_fullscreen", "off");
  EXPECT_TRUE(capture.Contains("Invalid mode 25"));
  EXPECT_TRUE(capture.Contains("GLimp: Could not set mode 25"));
  EXPECT_TRUE(capture.Contains("Setting r_mode 25 failed, falling back on r_mode 3"));
  // The size is written with a multiplication sign here, not with the letter x that listModes
  // prints.
  EXPECT_TRUE(capture.Contains("...setting mode 3: 640×480"));
  EXPECT_EQ(config_.vidWidth, 640);
  EXPECT_EQ(config_.vidHeight, 480);
  EXPECT_EQ(SDL_GetWindowFlags(GLimp_Window()) & SDL_WINDOW_FULLSCREEN, 0u);
  // The fallback writes the size it got back to the cvar.
  EXPECT_STREQ(Cvar_VariableString("r_customwidth"), "640");
}

TEST_F(RendererStart, TheSwapIntervalFallsBackToWhatTheDriverTakes) {
  // A negative interval asks for adaptive sync, here over two frames. Not all drivers take it, so
  // both outcomes are accepted, each with its own log.
  Cvar::SetValue("r_swapInterval", "-2");
  ASSERT_TRUE(Start());
  Cvar::SetValue("r_swapInterval", "0");
  // Asks SDL what is in effect, since the cvar only holds the wish. After the fallback that may be
  // 2, or a smaller value if the driver refuses 2 as well.
  int interval = SDL_GL_GetSwapInterval();
  if (interval == -2) {
    EXPECT_FALSE(capture.Contains("Adaptive sync is unsupported"));
  } else {
    EXPECT_TRUE(capture.Contains("Adaptive sync is unsupported, fallback to generic sync"));
    EXPECT_TRUE(interval == 2 || interval == 1 || interval == 0) << interval;
  }
}

TEST_F(RendererStart, ExtensionSwitchesTurnExtensionsOff) {
  Cvar::SetValue("r_arb_sync", "off");
  // Anisotropy below 1 has no meaning, so 0.5 comes out as 1.0 while the extension stays
  // available.
  Cvar::SetValue("r_ext_texture_filter_anisotropic", "0.5");
  Cvar::SetValue("r_arb_uniform_buffer_object", "off");
  ASSERT_TRUE(Start());
  EXPECT_TRUE(capture.Contains("...ignoring optional extension GL_ARB_sync."));
  EXPECT_FALSE(configExt_.syncAvailable);
  EXPECT_EQ(configExt_.glEnabledExtensionsString.find("GL_ARB_sync"), std::string::npos);
  // An extension switched off by its cvar is listed neither as enabled nor as missing. The missing
  // list is for those the driver lacks.
  EXPECT_EQ(configExt_.glMissingExtensionsString.find("GL_ARB_sync"), std::string::npos);
  EXPECT_TRUE(configExt_.textureAnisotropyAvailable);
  EXPECT_EQ(configExt_.textureAnisotropy, 1.0f);
  // The tiled light renderer needs uniform buffers.
  EXPECT_FALSE(configExt_.realtimeLighting);
  EXPECT_TRUE(capture.Contains(
      "Tiled dynamic light renderer disabled because GL_ARB_uniform_buffer_object is not "
      "available."));
  for (const char* name :
       {"r_arb_sync", "r_ext_texture_filter_anisotropic", "r_arb_uniform_buffer_object"}) {
    Cvar_Reset(name);
  }
}

TEST_F(RendererStart, BindlessTexturesWhereTheDriverHasThem) {
  Cvar::SetValue("r_preferBindlessTextures", "on");
  ASSERT_TRUE(Start());
  if (!OnZink()) {
    // Checked before the skip, so that llvmpipe still proves the cvar cannot turn on what the
    // driver does not have.
    EXPECT_FALSE(configExt_.bindlessTexturesAvailable);
    GTEST_SKIP() << "llvmpipe has no ARB_bindless_texture";
  }
  EXPECT_TRUE(capture.Contains("...using optional extension GL_ARB_bindless_texture."));
  EXPECT_TRUE(configExt_.bindlessTexturesAvailable);
  EXPECT_TRUE(configExt_.usingBindlessTextures);
  EXPECT_TRUE(configExt_.materialSystemAvailable);
}

// The callback passes on only the messages that the mode and severity cvars allow. Mode 7 lets the
// error through, mode 5 holds it back.
TEST_F(RendererStart, TheDebugCallbackLogsDriverMessages) {
  Cvar::SetValue("r_glDebugProfile", "on");
  Cvar::SetValue("r_glDebugMode", "7");
  Cvar::SetValue("r_glDebugSeverity", "1");
  ASSERT_TRUE(Start());
  EXPECT_TRUE(capture.Contains("...using optional extension GL_ARB_debug_output."));
  capture.Clear();
  glEnable(0x1234);  // not a capability: the driver reports an error
  // The message must be in the log as soon as glEnable returns, because nothing waits for it in
  // between.
  EXPECT_TRUE(capture.Contains("Warn: DEBUG_TYPE_ERROR: severity: high msg: "));
  // Changed without a restart, so the filter has to read the cvar when a message arrives.
  Cvar::SetValue("r_glDebugMode", "5");
  capture.Clear();
  glEnable(0x1234);
  EXPECT_FALSE(capture.Contains("DEBUG_TYPE_ERROR"));
  // The callback does not take errors off the GL, and glGetError returns one flag per call, so the
  // loop clears what both bad calls left.
  while (glGetError() != GL_NO_ERROR) {
  }
}

TEST_F(RendererStart, LightModeAndStaticReflectionsFollowTheRules) {
  // The start replaces the refused 0 with 3, in the renderer's value and in what the cvar returns.
  Cvar::SetValue("r_lightMode", "0");
  Cvar::SetValue("r_reflectionMapping", "on");
  Cvar_Set("r_normalMapping", "0");
  Cvar_Set("r_physicalMapping", "1");
  ASSERT_TRUE(Start());
  // Fullbright is a cheat.
  EXPECT_EQ(rendererGlobals.lightMode, 3);
  EXPECT_EQ(r_lightMode.Get(), 3);
  EXPECT_FALSE(configExt_.reflectionMapping);
  // Both conflicts are reported, not just the first one found.
  EXPECT_TRUE(capture.Contains(
      "Unable to use static reflections without normal mapping, make sure you enable "
      "r_normalMapping"));
  EXPECT_TRUE(capture.Contains(
      "Unable to use static reflections with physical mapping, make sure you disable "
      "r_physicalMapping"));
  capture.Clear();
  // The cvar still asks for reflections while the configuration has them off, and the end of
  // registration reports that conflict.
  GetRefAPI()->EndRegistration();
  EXPECT_TRUE(
      capture.Contains("Unable to build reflection cubemaps due to incorrect graphics settings"));

  // A start with static reflections off clears what the last start found.
  glConfigExt.reflectionMapping = true;
  Stop(false);
  Cvar::SetValue("r_reflectionMapping", "off");
  ASSERT_TRUE(Start());
  EXPECT_FALSE(configExt_.reflectionMapping);
  capture.Clear();
  GetRefAPI()->EndRegistration();
  // Nobody asked for reflections this time, so having none is no failure to report.
  EXPECT_FALSE(capture.Contains("Unable to build reflection cubemaps"));
}

}  // namespace
