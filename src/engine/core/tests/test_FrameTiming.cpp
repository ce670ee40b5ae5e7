#include <gtest/gtest.h>

#include <limits>

#include "engine/core/Application.h"
#include "engine/core/FrameTiming.h"

namespace {

using FrameTiming::FrameLimit;
using FrameTiming::FrameRateSettings;

TEST(FrameTiming, FrameRateLimits) {
  struct Case {
    FrameRateSettings settings;
    FrameLimit expected;
  } cases[] = {
      {{false, 125, 0, 0, false, false}, {8, 1}},
      {{false, 250, 0, 0, false, false}, {4, 1}},
      {{false, 333, 0, 0, false, false}, {3, 2}},
      {{false, 500, 0, 0, false, false}, {3, 2}},
      {{false, 0, 0, 0, false, false}, {3, 2}},
      {{false, -1, 0, 0, false, false}, {1, 2}},
      {{true, 125, 0, 0, false, false}, {0, 2}},
      // The unfocused and minimized limits apply only while they are not 0.
      {{false, 125, 30, 10, true, false}, {33, 1}},
      {{false, 125, 0, 10, true, false}, {8, 1}},
      {{false, 125, 30, 10, true, true}, {100, 1}},
      {{false, 125, 30, 0, true, true}, {33, 1}},
      {{false, 125, 30, 10, false, false}, {8, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameTiming::ClientFrameLimit(c.settings), c.expected)
        << c.settings.maxFps << " " << c.settings.maxFpsUnfocused << " "
        << c.settings.maxFpsMinimized;
  }
}

TEST(FrameTiming, FrameTimePassedOn) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int msec;
    int fixed;
    float timescale;
    bool serverRunning;
    int expected;
  } cases[] = {
      {8, 0, 1.0f, false, 8},
      {8, 16, 1.0f, false, 16},  // the fixed frame time, whatever the real time
      {40, 16, 0.5f, false, 16},
      {8, 0, 0.5f, false, 4},
      {3, 0, 0.5f, false, 1},  // 1.5 truncates to 1
      {1, 0, 0.5f, false, 1},  // below 1 becomes 1
      {0, 0, 1.0f, false, 1},
      {7, 0, 0.0f, false, 7},  // timescale 0 passes the time unchanged
      {7, -5, 1.0f, false, 1},
      {7, -5, 0.0f, false, -5},
      {10000, 0, 1.0f, true, 200},  // a local server gets at most 200 ms after a stall
      {10000, 0, 1.0f, false, 5000},
      {8, 0, 1e30f, false, 5000},  // a huge product is clamped, not converted
      {8, 0, -1e30f, false, 1},
      {8, 0, kNaN, false, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameTiming::FrameTimePassedOn(c.msec, c.fixed, c.timescale, c.serverRunning),
              c.expected)
        << c.msec << " " << c.fixed << " " << c.timescale;
  }
}

TEST(FrameTiming, FpsEstimate) {
  // Frames that take no measurable time each add the same step.
  EXPECT_FLOAT_EQ(Application::NextFpsEstimate(10.0f, 0), 10.69308275f);
  EXPECT_FLOAT_EQ(Application::NextFpsEstimate(10.0f, -3), 10.69308275f);
  // A whole second halves the old estimate's weight.
  EXPECT_FLOAT_EQ(Application::NextFpsEstimate(100.0f, 1000), 0.5f + 50.0f);
  // A steady frame time converges to its rate.
  float fps = 0.0f;
  for (int i = 0; i < 2000; ++i) fps = Application::NextFpsEstimate(fps, 8);
  EXPECT_NEAR(fps, 125.0f, 0.01f);
}

}  // namespace
