// The executable itself on the private X server's window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/renderer/tests/XvfbDisplay.h"
#include "engine/tests/EngineProcess.h"

namespace {

// The window is opened once at start-up and again by vid_restart, so the driver line has to appear
// twice.
TEST(EngineWindow, StartsGfxinfoAndVidRestartOnTheWindow) {
  TestSupport::EngineResult result = TestSupport::RunEngine(
      {.args = {"-set", "r_mode", "-1", "-set", "r_customwidth", "320", "-set", "r_customheight",
                "240", "-set", "r_fullscreen", "0", "+gfxinfo", "+vid_restart", "+quit"},
       .env = {{"DISPLAY", TestSupport::XvfbDisplay::Name()}}});
  ASSERT_EQ(result.status, 0) << result.err;
  std::size_t drivers = 0;
  // Searching on from one past the last match counts every occurrence and ends at npos.
  for (std::size_t at = result.err.find("SDL using driver \"x11\""); at != std::string::npos;
       at = result.err.find("SDL using driver \"x11\"", at + 1)) {
    ++drivers;
  }
  EXPECT_EQ(drivers, 2u) << result.err;
  EXPECT_NE(result.err.find("MODE: -1, 320 x 240 windowed"), std::string::npos);
  EXPECT_NE(result.err.find("Available modes: '"), std::string::npos);
}

// The lines of output that contain text, in order.
std::vector<std::string> LinesWith(const std::string& output, const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    // Output that doesn't end in a newline still gives its last line.
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    if (line.find(text) != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Lists the hunk and the cube images before and after two restarts. Equal hunk figures show that a
// restart gives back what it took.
TEST(EngineWindow, ListImagesAndTheHunkAfterRestarts) {
  TestSupport::EngineResult result = TestSupport::RunEngine(
      {.args = {"-set",          "r_mode",      "-1",           "-set",
                "r_customwidth", "320",         "-set",         "r_customheight",
                "240",           "-set",        "r_fullscreen", "0",
                "+meminfo",      "+listImages", "_*Cube",       "+vid_restart",
                "+vid_restart",  "+meminfo",    "+listImages",  "_*Cube",
                "+quit"},
       .env = {{"DISPLAY", TestSupport::XvfbDisplay::Name()}}});
  ASSERT_EQ(result.status, 0) << result.err;
  // The streams are joined one after the other, so the order of lines holds only within each of
  // them.
  const std::string output = result.out + result.err;
  const std::vector<std::string> inUse = LinesWith(output, "total hunk in use");
  ASSERT_EQ(inUse.size(), 2u) << output;
  EXPECT_EQ(inUse[0], inUse[1]);
  const std::vector<std::string> cubes = LinesWith(output, "CUBE ");
  ASSERT_EQ(cubes.size(), 4u) << output;
  EXPECT_NE(cubes[0].find("   32     32      6 no  CUBE RGB8     t.eclmp  s.eclmp  _blackCube"),
            std::string::npos)
      << cubes[0];
  EXPECT_EQ(cubes[0], cubes[2]);
  EXPECT_EQ(cubes[1], cubes[3]);
  EXPECT_EQ(LinesWith(output, "total images").size(), 2u);
  // Two cubes of 6 faces with 32 × 32 texels: 2 × 6,144 = 12,288.
  EXPECT_EQ(LinesWith(output, "12288 total texels").size(), 2u) << output;
}

}  // namespace
