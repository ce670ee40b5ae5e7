// The light debug drawings in the real executable on the demo map, over the lights the test game's
// cgame module adds from the map: without the tiled renderer they get interactions, and each
// drawing adds lines of one colour to the view; the scissors' lines make rectangles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/renderer/tests/XvfbDisplay.h"
#include "engine/tests/EngineProcess.h"
#include "engine/tests/EngineScreenshots.h"

namespace {

using TestSupport::EngineProcess;
using TestSupport::ReadRegion;
using TestSupport::Region;

constexpr int kWidth = 320, kHeight = 240;
constexpr int kHudRows = 32;  // the HUD's two text lines, whose time changes
constexpr int kTolerance = 48;

// The changed pixels below the HUD of the colour most of them show, as a mask.
struct Lines {
  std::vector<bool> mask;
  int count = 0;
};

Lines LinesAdded(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  std::map<uint32_t, int> colours;
  const auto colourAt = [&](int i) {
    return uint32_t(after[i * 3]) << 16 | uint32_t(after[i * 3 + 1]) << 8 | after[i * 3 + 2];
  };
  const auto changed = [&](int i) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(int(after[i * 3 + c]) - int(before[i * 3 + c])) > kTolerance) return true;
    }
    return false;
  };
  for (int i = kHudRows * kWidth; i < kWidth * kHeight; ++i) {
    if (changed(i)) ++colours[colourAt(i)];
  }
  Lines lines;
  lines.mask.assign(std::size_t(kWidth * kHeight), false);
  if (colours.empty()) return lines;
  uint32_t most = colours.begin()->first;
  for (const auto& [colour, count] : colours) {
    if (count > colours[most]) most = colour;
  }
  for (int i = kHudRows * kWidth; i < kWidth * kHeight; ++i) {
    if (changed(i) && colourAt(i) == most) {
      lines.mask[std::size_t(i)] = true;
      ++lines.count;
    }
  }
  return lines;
}

TEST(LightDrawingsInTheEngine, TheCgamesLightsShowTheirVolumesListsAndScissors) {
  EngineProcess engine(
      EngineProcess::Options{.args = TestSupport::DemoMapInAWindow(
                                 kWidth, kHeight, {"-set", "r_realtimeLightingRenderer", "0"}),
                             .env = {{"DISPLAY", TestSupport::XvfbDisplay::Name()}}});
  ASSERT_TRUE(engine.WaitForLog("Test game client snapshot")) << engine.Log();
  const Region whole{0, 0, kWidth, kHeight};
  const auto shoot = [&](const std::string& name) {
    const std::string shot = TestSupport::TakeScreenshot(engine, name);
    EXPECT_FALSE(shot.empty()) << engine.Log();
    return ReadRegion(shot, whole, engine.RootPath() + "/" + name + ".rgb");
  };
  const std::vector<uint8_t> plain = shoot("plain");
  ASSERT_EQ(plain.size(), std::size_t(kWidth * kHeight * 3));
  for (const char* cvar : {"r_showLightTransforms", "r_showShadowLod", "r_showLightInteractions",
                           "r_showLightScissors"}) {
    SCOPED_TRACE(cvar);
    engine.Write(std::string("set ") + cvar + " 1\n");
    const std::vector<uint8_t> drawn = shoot(cvar);
    engine.Write(std::string("set ") + cvar + " 0\n");
    ASSERT_EQ(drawn.size(), plain.size());
    const Lines lines = LinesAdded(plain, drawn);
    EXPECT_GT(lines.count, 40);
    if (std::string(cvar) != "r_showLightScissors") continue;
    // The scissors are rectangles: nearly all of their pixels lie in long horizontal or vertical
    // runs, which the slanted edges of the other drawings do not make.
    const auto drawnAt = [&](int x, int y) {
      return x >= 0 && x < kWidth && y >= 0 && y < kHeight &&
             lines.mask[std::size_t(y * kWidth + x)];
    };
    const auto run = [&](int x, int y, int dx, int dy) {
      int length = 1;
      for (int step = 1; drawnAt(x + step * dx, y + step * dy); ++step) ++length;
      for (int step = 1; drawnAt(x - step * dx, y - step * dy); ++step) ++length;
      return length;
    };
    constexpr int kMinRun = 8;
    int inRuns = 0, longestRow = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (!drawnAt(x, y)) continue;
        const int row = run(x, y, 1, 0);
        longestRow = std::max(longestRow, row);
        inRuns += row >= kMinRun || run(x, y, 0, 1) >= kMinRun;
      }
    }
    EXPECT_GE(inRuns * 10, lines.count * 9);
    EXPECT_GT(longestRow, 4);
  }
}

}  // namespace
