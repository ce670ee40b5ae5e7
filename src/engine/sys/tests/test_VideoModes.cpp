/*
 * Checks the mode table, the order of display modes and the swap interval's fall-backs on plain
 * values, without opening a window or creating a GL context.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/sys/SwapInterval.h"
#include "engine/sys/VideoModes.h"

namespace {

// The braces zero the other fields, which the comparison doesn't read.
SDL_DisplayMode Mode(int w, int h) {
  SDL_DisplayMode mode{};
  mode.w = w;
  mode.h = h;
  return mode;
}

TEST(VideoModes, TableSizesAndInvalidModes) {
  EXPECT_EQ(GLimp_VideoModeSize(0)->width, 320);
  EXPECT_EQ(GLimp_VideoModeSize(3)->height, 480);
  EXPECT_EQ(GLimp_VideoModeSize(16)->width, 1920);
  EXPECT_EQ(GLimp_VideoModeSize(19)->height, 1600);
  // 20 is the first number past the table, whose last row is 19.
  EXPECT_FALSE(GLimp_VideoModeSize(20));
  EXPECT_FALSE(GLimp_VideoModeSize(25));
  EXPECT_FALSE(GLimp_VideoModeSize(-3));
}

TEST(VideoModes, TheDisplaysAspectComesFirstThenTheSmallerArea) {
  constexpr float kWide = 16.0f / 9.0f;
  EXPECT_LT(GLimp_CompareModes(Mode(1280, 720), Mode(1024, 768), kWide), 0);
  EXPECT_GT(GLimp_CompareModes(Mode(1024, 768), Mode(1280, 720), kWide), 0);
  EXPECT_LT(GLimp_CompareModes(Mode(1280, 720), Mode(1920, 1080), kWide), 0);
  EXPECT_EQ(GLimp_CompareModes(Mode(800, 600), Mode(800, 600), kWide), 0);
  // Aspects within 0.001 of each other count as one.
  EXPECT_LT(GLimp_CompareModes(Mode(1366, 768), Mode(1920, 1080), kWide), 0);

  std::vector<SDL_DisplayMode> modes{Mode(1920, 1080), Mode(800, 600), Mode(1280, 720),
                                     Mode(1024, 768), Mode(640, 480)};
  std::sort(modes.begin(), modes.end(), [](const SDL_DisplayMode& a, const SDL_DisplayMode& b) {
    return GLimp_CompareModes(a, b, 4.0f / 3.0f) < 0;
  });
  std::vector<int> widths;
  for (const SDL_DisplayMode& mode : modes) widths.push_back(mode.w);
  // The three 4:3 sizes come first by area, then the two 16:9 ones. Each width occurs once, so
  // widths alone identify the modes.
  EXPECT_EQ(widths, (std::vector<int>{640, 800, 1024, 1280, 1920}));
}

TEST(SwapInterval, FallbackChain) {
  EXPECT_EQ(GLimp_FallbackSwapInterval(-2), 2);
  EXPECT_EQ(GLimp_FallbackSwapInterval(-1), 1);
  EXPECT_EQ(GLimp_FallbackSwapInterval(5), 1);
  EXPECT_EQ(GLimp_FallbackSwapInterval(2), 1);
  EXPECT_EQ(GLimp_FallbackSwapInterval(1), 0);
  // Expects the cvar's default, so it relies on no earlier test in the process having changed it.
  EXPECT_EQ(r_swapInterval.Get(), 0);
}

}  // namespace
