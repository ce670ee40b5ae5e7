#include <gtest/gtest.h>

#include <string>

#include "engine/tests/EngineProcess.h"

namespace {

using TestSupport::CountOf;
using TestSupport::EngineResult;
using TestSupport::RunEngine;

const std::vector<std::string> kDebugLogs = {"-set", "logs.level.default",       "debug",
                                             "-set", "logs.level.glconfig",      "debug",
                                             "-set", "logs.suppression.enabled", "0"};

std::vector<std::string> WithDebugLogs(std::vector<std::string> args) {
  args.insert(args.begin(), kDebugLogs.begin(), kDebugLogs.end());
  return args;
}

// Without a display the renderer runs on SDL's offscreen driver.
TEST(Renderer, StartsWithoutADisplayAndRestartsItsWindow) {
  EngineResult result =
      RunEngine({WithDebugLogs({"-set", "r_mode", "-1", "-set", "r_customwidth", "320", "-set",
                                "r_customheight", "240", "+gfxinfo", "+vid_restart", "+quit"})});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(CountOf(result.err, "SDL using driver \"offscreen\""), 2u) << result.err;
  EXPECT_EQ(CountOf(result.err, "Calling GetRefAPI…"), 2u);
  EXPECT_EQ(CountOf(result.err, "RE_Shutdown( destroyWindow = 1 )"), 2u);
  EXPECT_NE(result.err.find("Display supports any resolution"), std::string::npos);
  // Start-up, "gfxinfo" and the restart each print the report.
  EXPECT_EQ(CountOf(result.err, "MODE: -1, 320 x 240"), 3u);
  EXPECT_NE(result.err.find("^5Debug: Hunk_Clear"), std::string::npos);
}

TEST(Renderer, ADropRestartsTheRendererInItsWindow) {
  EngineResult result = RunEngine({WithDebugLogs({"-set", "r_mode", "3", "+disconnect", "+quit"})});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(CountOf(result.err, "RE_Shutdown( destroyWindow = 0 )"), 1u) << result.err;
  EXPECT_EQ(CountOf(result.err, "----- R_Init -----"), 2u);
  EXPECT_EQ(CountOf(result.err, "SDL_Init( SDL_INIT_VIDEO )"), 1u);
  EXPECT_EQ(CountOf(result.err, "MODE: 3, 640 x 480"), 2u);
}

TEST(Renderer, ARendererWithoutAnyWindowIsFatal) {
  // SDL's dummy driver has no GL: the first mode and then 640x480 fail.
  EngineResult result = RunEngine({.args = {"+quit"}, .env = {{"SDL_VIDEODRIVER", "dummy"}}});
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("Setting r_mode -2 failed, falling back on r_mode 3"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("Couldn't load a renderer."), std::string::npos);
  EXPECT_EQ(result.err.find("SDL's offscreen driver"), std::string::npos);
}

}  // namespace
