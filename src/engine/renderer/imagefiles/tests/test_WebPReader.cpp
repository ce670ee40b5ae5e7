/*
 * Reads packed WebP files through LoadWebP and checks the pixels, or the warning and the missing
 * picture when the file is bad.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/renderer/imagefiles/ImageReaders.h"
#include "engine/renderer/imagefiles/tests/ImageTestSupport.h"

namespace {

using ImageTest::Fixture;

class WebPReader : public ImageTest::ImageReaderTest {
 protected:
  ImageTest::Loaded ReadFile(const std::string& file) {
    return ReadPacked(LoadWebP, "gfx/icon.webp", file);
  }
};

TEST_F(WebPReader, LosslessAndLossy) {
  const ImageTest::Loaded lossless = ReadFile(Fixture("lossless.webp"));
  ASSERT_TRUE(lossless.HasPicture());
  EXPECT_EQ(lossless.width, ImageTest::kPatternWidth);
  EXPECT_EQ(lossless.height, ImageTest::kPatternHeight);
  EXPECT_EQ(lossless.Picture(), Fixture("pattern.rgba"));

  // Lossy coding changes the values, so a difference of up to 16 from the reference passes. The
  // reference has no alpha, and 255 is expected for it.
  const ImageTest::Loaded lossy = ReadFile(Fixture("lossy.webp"));
  ASSERT_TRUE(lossy.HasPicture());
  EXPECT_LE(
      ImageTest::MaxDifference(lossy.Picture(), ImageTest::WithAlpha(Fixture("smooth.rgb"), 255)),
      16);
  EXPECT_EQ(Warnings(), 0);
}

TEST_F(WebPReader, ProblemsWarnAndGiveNoPicture) {
  const std::string webp = Fixture("lossy.webp");
  struct Case {
    const char* name;
    std::string file;
    const char* warning;
  };
  // The first has RIFF and WEBP at offsets 0 and 8 but no usable header after them; the second
  // keeps 40 bytes, too few for the picture.
  const Case cases[] = {
      {"not a WebP", "RIFF....WEBPVP8 and nothing", "has an invalid format"},
      {"cut after the header", webp.substr(0, 40), "has bad header or data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what earlier cases logged, so that Warned judges this case alone.
    capture_.Clear();
    EXPECT_FALSE(ReadFile(c.file).HasPicture());
    EXPECT_TRUE(Warned("WebP image 'gfx/icon.webp' " + std::string(c.warning)));
  }
}

}  // namespace
