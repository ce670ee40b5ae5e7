#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "engine/renderer/imagefiles/ImageReaders.h"
#include "engine/renderer/imagefiles/tests/ImageFixtures.h"
#include "engine/renderer/imagefiles/tests/ImageTestSupport.h"

namespace {

using namespace std::string_literals;
using ImageTest::Fixture;

class PngReader : public ImageTest::ImageReaderTest {
 protected:
  ImageTest::Loaded ReadFile(const std::string& file, std::uint8_t alphaByte = 255) {
    return ReadPacked(LoadPNG, "gfx/test.png", file, 0, alphaByte);
  }
};

// The file with another size in its header, and the header's CRC to match.
std::string WithSize(std::string png, std::uint32_t width, std::uint32_t height) {
  std::string words;
  ImageFixtures::PutBE32(words, width);
  ImageFixtures::PutBE32(words, height);
  png.replace(16, 8, words);
  const auto* chunk = reinterpret_cast<const Bytef*>(png.data() + 12);
  std::string crc;
  ImageFixtures::PutBE32(crc, std::uint32_t(crc32(0, chunk, 17)));
  return png.replace(29, 4, crc);
}

TEST_F(PngReader, ExpandsEveryKindTo8BitRGBA) {
  constexpr std::uint8_t kAlpha = 77;
  struct Case {
    const char* file;
    std::string expected;
    int width;
  };
  const Case cases[] = {
      {"rgba.png", Fixture("pattern.rgba"), ImageTest::kPatternWidth},
      {"rgb.png", ImageTest::PatternWithAlpha(kAlpha), ImageTest::kPatternWidth},
      {"rgba16.png", Fixture("pattern.rgba"), ImageTest::kPatternWidth},
      {"interlaced.png", Fixture("pattern.rgba"), ImageTest::kPatternWidth},
      // Red, green, blue and a transparent black, from the palette and its tRNS chunk.
      {"palette.png", "\xff\x00\x00\xff\x00\xff\x00\xff\x00\x00\xff\xff\x00\x00\x00\x00"s, 4},
      // Grey with a tRNS chunk making black transparent.
      {"grey_trns.png", "\xff\xff\xff\xff\x80\x80\x80\xff\x00\x00\x00\x00\x33\x33\x33\xff"s, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ImageTest::Loaded loaded = ReadFile(Fixture(c.file), kAlpha);
    ASSERT_TRUE(loaded.HasPicture());
    EXPECT_EQ(loaded.width, c.width);
    EXPECT_EQ(loaded.height, int(c.expected.size() / 4 / std::size_t(c.width)));
    EXPECT_EQ(loaded.Picture(), c.expected);
  }
  EXPECT_EQ(Warnings(), 0);
}

// A cut near the end of the image data (libpng reads it 8 KiB at a time): the rows decoded before
// it stay, the rest is zero; a cut after it keeps the whole picture.
TEST_F(PngReader, LateErrorKeepsThePartlyDecodedPicture) {
  const std::string noise = Fixture("noise.rgba");
  const std::size_t row = 4 * ImageTest::kNoiseSize;
  struct Case {
    const char* name;
    std::string file;
    std::size_t decodedRows;  // at least
  };
  const std::string png = Fixture("noise.png");
  const std::string interlaced = Fixture("noise_interlaced.png");
  const Case cases[] = {
      {"plain, cut in the image data", png.substr(0, png.size() - 64), 8},
      {"plain, cut before the end chunk", png.substr(0, png.size() - 12), 64},
      {"interlaced, cut in the image data", interlaced.substr(0, interlaced.size() - 64), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    capture_.Clear();
    const ImageTest::Loaded loaded = ReadFile(c.file);
    ASSERT_TRUE(loaded.HasPicture());
    EXPECT_TRUE(Warned("libpng error: "));
    EXPECT_TRUE(Warned("PNG image 'gfx/test.png' has second exception handler called [libpng v.'"));
    const std::string picture = loaded.Picture();
    std::size_t decoded = 0;
    while (decoded < 64 && picture.compare(decoded * row, row, noise, decoded * row, row) == 0) {
      ++decoded;
    }
    EXPECT_GE(decoded, c.decodedRows);
    if (c.decodedRows == 64) continue;
    // Every pixel either decoded or zero, and the last row never reached.
    for (std::size_t i = decoded * row; i < picture.size(); i += 4) {
      if (picture.compare(i, 4, noise, i, 4) != 0) {
        ASSERT_EQ(picture.substr(i, 4), std::string(4, '\0')) << "pixel " << i / 4;
      }
    }
    EXPECT_EQ(picture.substr(picture.size() - row), std::string(row, '\0'));
  }
}

TEST_F(PngReader, EarlyProblemsGiveNoPicture) {
  const std::string png = Fixture("rgba.png");
  struct Case {
    const char* name;
    std::string file;
    const char* warning;
  };
  const Case cases[] = {
      {"not a PNG", "GIF89a and more bytes than a signature", "has first exception handler"},
      {"cut in the header", png.substr(0, 20), "has first exception handler"},
      // 65536 × 16385 × 4 wraps in 32 bits: refused before anything is allocated.
      {"too large", WithSize(png, 65536, 16385), "has an invalid size 65536x16385"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    capture_.Clear();
    const ImageTest::Loaded loaded = ReadFile(c.file);
    EXPECT_FALSE(loaded.HasPicture());
    EXPECT_EQ(loaded.width, -1);
    EXPECT_TRUE(Warned("PNG image 'gfx/test.png' " + std::string(c.warning)));
  }
}

}  // namespace
