// The executable over the test game's base package, whose console font is DejaVu Sans Mono: the
// client registers it at every renderer start, and "vid_restart" gives it back first, so that the
// next start renders its glyph page again instead of finding a font whose pages are gone.
#include <gtest/gtest.h>

#include <string>

#include "engine/renderer/tests/XvfbDisplay.h"
#include "engine/tests/EngineProcess.h"

namespace {

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(ConsoleFont, EveryRendererStartRendersTheConsoleFontAgain) {
  TestSupport::EngineResult result =
      TestSupport::RunEngine({.args = {"-set",         "fs_basepak",     "testgame",
                                       "-set",         "r_mode",         "-1",
                                       "-set",         "r_customwidth",  "320",
                                       "-set",         "r_customheight", "240",
                                       "-set",         "r_fullscreen",   "0",
                                       "+listImages",  "fonts/*",        "+vid_restart",
                                       "+vid_restart", "+listImages",    "fonts/*",
                                       "+quit"},
                              .env = {{"DISPLAY", TestSupport::XvfbDisplay::Name()}}});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string output = result.out + result.err;
  // 16 points scaled to a 240-pixel screen: 2 points.
  EXPECT_EQ(Count(output, "fonts/DejaVuSansMono_0_0_2.png"), 2) << output;
  EXPECT_EQ(Count(output, "RE_RegisterFont"), 0) << output;
  EXPECT_EQ(Count(output, "Font file"), 0) << output;
}

}  // namespace
