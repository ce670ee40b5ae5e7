// Comparing pictures the GL drew with expected ones, within tolerances that let two drivers round
// differently: per channel within a bound, and only a bounded share of pixels outside it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

// RGB pixels, rows from the top.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  RgbImage() = default;
  RgbImage(int w, int h, std::uint32_t rgb = 0);
  std::uint8_t* At(int x, int y) { return pixels.data() + (std::size_t(y) * width + x) * 3; }
  const std::uint8_t* At(int x, int y) const {
    return pixels.data() + (std::size_t(y) * width + x) * 3;
  }
  void Fill(int x, int y, int w, int h, std::uint32_t rgb);
};

struct ImageTolerance {
  int channel = 2;            // the largest difference of one channel that still matches
  double differingShare = 0;  // the share of pixels allowed outside it
};

// Rows from the bottom, as the GL reads them back, turned into an RgbImage.
RgbImage FromBottomUp(const std::uint8_t* rgb, int width, int height);

// RGBA rows from the top (the image readers' pictures).
RgbImage FromRGBA(const std::uint8_t* rgba, int width, int height);

// The window's pixels, read back on the thread that holds the context.
RgbImage ReadWindow(int width, int height);

// On a mismatch writes "<label>-actual.png" and "<label>-difference.png" into directory and names
// them in the failure.
::testing::AssertionResult ImagesMatch(const RgbImage& actual, const RgbImage& expected,
                                       const ImageTolerance& tolerance,
                                       const std::string& directory, const std::string& label);

}  // namespace TestSupport
