/*
 * Keeps pictures as packed RGB rows from the top and converts other layouts on the way in or out:
 * GL read-backs and the PNG encoder run bottom-up, and RGBA pictures lose their alpha. ImagesMatch
 * walks two such pictures with one offset, building an amplified difference picture as it goes. It
 * writes files only when pictures of equal size differ beyond the tolerance.
 */
#include "engine/renderer/tests/ImageComparison.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/imagefiles/ImageEncoders.h"

namespace TestSupport {

namespace {

// Differences scaled up so that small ones show.
constexpr int kDifferenceGain = 8;

bool WritePNG(const RgbImage& image, const std::string& path) {
  // The encoder takes rows from the bottom.
  std::vector<std::uint8_t> bottomUp;
  const std::size_t row = std::size_t(image.width) * 3;
  for (int y = image.height - 1; y >= 0; --y) {
    bottomUp.insert(bottomUp.end(), image.At(0, y), image.At(0, y) + row);
  }
  EncodedPNG png = EncodePNG(bottomUp.data(), image.width, image.height);
  if (png.bytes == nullptr) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.bytes.get()), std::streamsize(png.size));
  // A failed open shows here too: it leaves the stream in a failed state, in which the write does
  // nothing.
  return bool(out);
}

}  // namespace

// The pixels are sized before Fill, which writes through pointers into them.
RgbImage::RgbImage(int w, int h, std::uint32_t rgb) : width(w), height(h) {
  pixels.resize(std::size_t(w) * std::size_t(h) * 3);
  Fill(0, 0, w, h, rgb);
}

// Does not clip, so the rectangle must lie within the image; a zero width or height writes
// nothing. A colour of 0x102030 is stored as the bytes 0x10, 0x20, 0x30.
void RgbImage::Fill(int x, int y, int w, int h, std::uint32_t rgb) {
  for (int row = y; row < y + h; ++row) {
    for (int column = x; column < x + w; ++column) {
      std::uint8_t* pixel = At(column, row);
      pixel[0] = std::uint8_t(rgb >> 16);
      pixel[1] = std::uint8_t(rgb >> 8);
      pixel[2] = std::uint8_t(rgb);
    }
  }
}

RgbImage FromBottomUp(const std::uint8_t* rgb, int width, int height) {
  RgbImage image(width, height);
  const std::size_t row = std::size_t(width) * 3;
  for (int y = 0; y < height; ++y) {
    // With a height of 240, row 0 of the image takes source row 239 and row 239 takes source row
    // 0.
    std::copy_n(rgb + row * std::size_t(height - 1 - y), row, image.At(0, y));
  }
  return image;
}

RgbImage FromRGBA(const std::uint8_t* rgba, int width, int height) {
  RgbImage image(width, height);
  for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height); ++i) {
    // The source advances four bytes and the target three, which drops the alpha.
    std::copy_n(rgba + i * 4, 3, image.pixels.data() + i * 3);
  }
  return image;
}

RgbImage ReadWindow(int width, int height) {
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  // At an alignment of 4 the GL pads rows: 5 pixels are 15 bytes but would take 16, which breaks
  // the packed layout the vector is sized for. The caller's setting is put back after the read.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  std::vector<std::uint8_t> rgb(std::size_t(width) * std::size_t(height) * 3);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  return FromBottomUp(rgb.data(), width, height);
}

::testing::AssertionResult ImagesMatch(const RgbImage& actual, const RgbImage& expected,
                                       const ImageTolerance& tolerance,
                                       const std::string& directory, const std::string& label) {
  // Checked first because the loop below reads both pixel arrays at the same offset.
  if (actual.width != expected.width || actual.height != expected.height) {
    return ::testing::AssertionFailure()
           << label << ": " << actual.width << "x" << actual.height << " instead of "
           << expected.width << "x" << expected.height;
  }
  RgbImage difference(actual.width, actual.height);
  std::size_t differing = 0;
  int largest = 0;
  for (std::size_t i = 0; i < actual.pixels.size(); i += 3) {
    int worst = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      int delta = std::abs(int(actual.pixels[i + c]) - int(expected.pixels[i + c]));
      // A delta of 2 shows as 16 and one of 31 as 248; from 32 on the value is held at 255 instead
      // of wrapping.
      difference.pixels[i + c] = std::uint8_t(std::min(delta * kDifferenceGain, 255));
      worst = std::max(worst, delta);
    }
    largest = std::max(largest, worst);
    // A pixel counts once, by its worst channel, however many of its channels are off.
    if (worst > tolerance.channel) ++differing;
  }
  const std::size_t count = actual.pixels.size() / 3;
  // A share of 0.25 lets 19200 of 76800 pixels differ, and the default of 0 lets none. Multiplying
  // instead of dividing means two empty pictures match without a division by zero.
  if (double(differing) <= tolerance.differingShare * double(count)) {
    return ::testing::AssertionSuccess();
  }
  const std::string actualPath = directory + "/" + label + "-actual.png";
  const std::string differencePath = directory + "/" + label + "-difference.png";
  // If the first file fails, the second is not tried. The directory must already exist, since
  // opening a stream creates none.
  bool written = WritePNG(actual, actualPath) && WritePNG(difference, differencePath);
  auto failure = ::testing::AssertionFailure();
  failure << label << ": " << differing << " of " << count << " pixels differ by more than "
          << tolerance.channel << " (at most " << largest << ")";
  if (written) {
    failure << "; see " << actualPath << " and " << differencePath;
  } else {
    failure << "; writing the images into " << directory << " failed";
  }
  return failure;
}

}  // namespace TestSupport
