// The fixture of the capture tests: a renderer on the main thread or on the render thread (the
// parameter), a temporary home path, and a window the test paints without the renderer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/filesystem/tests/FsTestSupport.h"
#include "engine/renderer/tests/ImageComparison.h"
#include "engine/renderer/tests/RendererTestSupport.h"

namespace CaptureTest {

constexpr std::uint32_t kBackground = 0x336699;
constexpr std::uint32_t kCorner = 0xff8000;
constexpr int kCornerWidth = 100;
constexpr int kCornerHeight = 60;

std::string ThreadName(const ::testing::TestParamInfo<bool>& param);

// Random bytes in every channel: what compresses worst.
TestSupport::RgbImage Noise(int width, int height);

class Fixture : public TestSupport::RendererTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The window's back buffer after Paint: the background with an orange corner at the top left.
  static TestSupport::RgbImage Painted();
  static void Paint();
  // Puts image (rows from the top) into the window's back buffer.
  static void PaintImage(const TestSupport::RgbImage& image);

  // Runs the queued commands in a frame and waits until what they made is written.
  static void Frame();

  std::string Home(const std::string& name) const { return home_ / name; }

  FsTest::TempDir home_;
  FsTest::TempDir lib_;
};

}  // namespace CaptureTest
