/*
 * Round trips pictures through the JPEG and PNG encoders and back through LoadJPG and LoadPNG, and
 * checks how the encoders fail. Picture makes RGB rows from the top, BottomUp turns them over for
 * the encoders, and the decoded result is compared with the unflipped picture plus an alpha of
 * 255. A missing or doubled flip would therefore show as a difference. JPEG goes into a buffer of
 * the caller's with 0 as the failure result, while PNG is either returned in memory or saved below
 * the home path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/filesystem/HomePath.h"
#include "engine/renderer/imagefiles/ImageEncoders.h"
#include "engine/renderer/imagefiles/ImageReaders.h"
#include "engine/renderer/imagefiles/tests/ImageTestSupport.h"

namespace {

class ImageEncoders : public ImageTest::ImageReaderTest {};

// RGB rows from the top: a smooth picture, or noise that no compression shrinks.
std::string Picture(int width, int height, bool noisy) {
  std::string rgb;
  // A fixed seed keeps the noise the same in every run; the unsigned state simply wraps on
  // overflow.
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525 + 1013904223;
      if (noisy) {
        // The top three bytes are taken because the low bits of such a generator repeat after
        // short periods.
        rgb += {char(state >> 24), char(state >> 16), char(state >> 8)};
      } else {
        rgb += {char(x * 255 / width), char(y * 255 / height), char(128)};
      }
    }
  }
  return rgb;
}

// The same rows from the bottom, as the encoders take them.
std::string BottomUp(const std::string& rgb, int width, int height) {
  const std::size_t row = std::size_t(width) * 3;
  std::string flipped;
  // y is signed so that the loop can end at -1 after copying row 0 last.
  for (int y = height - 1; y >= 0; --y) flipped += rgb.substr(std::size_t(y) * row, row);
  return flipped;
}

const std::uint8_t* Bytes(const std::string& data) {
  return reinterpret_cast<const std::uint8_t*>(data.data());
}

TEST_F(ImageEncoders, JpegRoundTrip) {
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  const std::string picture = Picture(kWidth, kHeight, false);
  const std::string input = BottomUp(picture, kWidth, kHeight);
  // 65536 bytes, well above the 64 * 48 * 3 = 9216 bytes of raw pixels.
  std::vector<std::uint8_t> buffer(1 << 16);
  const int size =
      SaveJPGToBuffer(buffer.data(), int(buffer.size()), kWidth, kHeight, Bytes(input));
  ASSERT_GT(size, 0);
  const std::string jpeg(reinterpret_cast<const char*>(buffer.data()), std::size_t(size));
  // Every component of the frame sampled 1×1: no chroma subsampling.
  const std::size_t frame = jpeg.find("\xff\xc0");
  ASSERT_NE(frame, std::string::npos);
  for (int component = 0; component < 3; ++component) {
    // From the marker on come 2 bytes of marker, 2 of length, 1 of precision, 4 of size and 1 of
    // component count, so the components start at offset 10. Each takes 3 bytes, the second
    // holding the horizontal and vertical sampling factors in its two halves.
    EXPECT_EQ(jpeg[frame + 10 + 3 * std::size_t(component) + 1], '\x11') << component;
  }
  const ImageTest::Loaded loaded = ReadPacked(LoadJPG, "shot.jpg", jpeg);
  ASSERT_TRUE(loaded.HasPicture());
  EXPECT_EQ(loaded.width, kWidth);
  EXPECT_EQ(loaded.height, kHeight);
  // JPEG is lossy, so a small difference per byte is allowed; the PNG test below demands equality.
  EXPECT_LE(ImageTest::MaxDifference(loaded.Picture(), ImageTest::WithAlpha(picture, 255)), 6);
}

// The frame is given up when its JPEG does not fit: nothing else happens.
TEST_F(ImageEncoders, JpegFailuresWarnAndWriteNothing) {
  const std::string input = Picture(64, 48, true);
  std::vector<std::uint8_t> buffer(1000);
  EXPECT_EQ(SaveJPGToBuffer(buffer.data(), int(buffer.size()), 64, 48, Bytes(input)), 0);
  EXPECT_TRUE(Warned("Output buffer for encoded JPEG image has insufficient size of 1000 bytes"));
  EXPECT_EQ(SaveJPGToBuffer(buffer.data(), int(buffer.size()), 0, 48, Bytes(input)), 0);
  EXPECT_TRUE(Warned("JPEG encoding failed: "));
}

TEST_F(ImageEncoders, PngRoundTripIsExact) {
  struct Case {
    const char* name;
    int width;
    int height;
    bool noisy;
  };
  // Noise compresses to more than its pixels; a tiny picture to more than its pixels too.
  const Case cases[] = {
      {"smooth", 64, 48, false},
      {"noise", 64, 64, true},
      {"one pixel", 1, 1, true},
      {"two pixels", 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string picture = Picture(c.width, c.height, c.noisy);
    const std::string input = BottomUp(picture, c.width, c.height);
    SavePNG("screenshots/shot.png", Bytes(input), c.width, c.height);
    const std::string file = FsTest::ReadDiskFile(home_ / "screenshots/shot.png");
    ASSERT_FALSE(file.empty());
    const EncodedPNG encoded = EncodePNG(Bytes(input), c.width, c.height);
    // SavePNG must write exactly the bytes that EncodePNG returns for the same picture.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(encoded.bytes.get()), encoded.size), file);
    const ImageTest::Loaded loaded = ReadPacked(LoadPNG, "shot.png", file);
    ASSERT_TRUE(loaded.HasPicture());
    EXPECT_EQ(loaded.Picture(), ImageTest::WithAlpha(picture, 255));
  }
}

TEST_F(ImageEncoders, FailedPngWritesNoFile) {
  // 4 * 4 * 3 = 48 bytes, far less than the 2000000-pixel row claimed in the last check, which
  // therefore has to be refused before any pixel is read.
  const std::string input = Picture(4, 4, false);
  EXPECT_FALSE(EncodePNG(Bytes(input), 0, 4).bytes);
  SavePNG("screenshots/none.png", Bytes(input), 4, -1);
  EXPECT_FALSE(FS::HomePath::FileExists("screenshots/none.png"));
  // Wider than libpng's limit of a million pixels.
  EXPECT_FALSE(EncodePNG(Bytes(input), 2000000, 1).bytes);
}

}  // namespace
