// The executable itself on the private X server's window.
#include <gtest/gtest.h>

#include <string>

#include "engine/renderer/tests/XvfbDisplay.h"
#include "engine/tests/EngineProcess.h"

namespace {

TEST(EngineWindow, StartsGfxinfoAndVidRestartOnTheWindow) {
  TestSupport::EngineResult result = TestSupport::RunEngine(
      {.args = {"-set", "r_mode", "-1", "-set", "r_customwidth", "320", "-set", "r_customheight",
                "240", "-set", "r_fullscreen", "0", "+gfxinfo", "+vid_restart", "+quit"},
       .env = {{"DISPLAY", TestSupport::XvfbDisplay::Name()}}});
  ASSERT_EQ(result.status, 0) << result.err;
  std::size_t drivers = 0;
  for (std::size_t at = result.err.find("SDL using driver \"x11\""); at != std::string::npos;
       at = result.err.find("SDL using driver \"x11\"", at + 1)) {
    ++drivers;
  }
  EXPECT_EQ(drivers, 2u) << result.err;
  EXPECT_NE(result.err.find("MODE: -1, 320 x 240 windowed"), std::string::npos);
  EXPECT_NE(result.err.find("Available modes: '"), std::string::npos);
}

}  // namespace
