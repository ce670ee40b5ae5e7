/*
 * Checks LoadJPG on three kinds of outcome. Sound files, and files cut within their image data,
 * give an opaque RGBA picture; errors raised by the JPEG library give a warning and no picture; an
 * oversized frame drops the game with a message. DropMessage catches that drop and hands back its
 * text, which is empty when nothing was dropped.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/tests/DropMessage.h"
#include "engine/renderer/imagefiles/ImageReaders.h"
#include "engine/renderer/imagefiles/tests/ImageFixtures.h"
#include "engine/renderer/imagefiles/tests/ImageTestSupport.h"

namespace {

using ImageTest::Fixture;

class JpegReader : public ImageTest::ImageReaderTest {
 protected:
  // The fixed path is the one the expected warnings quote.
  ImageTest::Loaded ReadFile(const std::string& file) {
    return ReadPacked(LoadJPG, "gfx/photo.jpg", file);
  }
};

// The file with another frame size in its start-of-frame segment (baseline or progressive).
std::string WithFrameSize(std::string jpeg, int width, int height) {
  std::size_t frame = jpeg.find("\xff\xc0");
  // Baseline files mark the frame with FF C0 and progressive ones with FF C2. Both fixtures go
  // through here, hence the second search.
  if (frame == std::string::npos) frame = jpeg.find("\xff\xc2");
  EXPECT_NE(frame, std::string::npos);
  // Marker, length and precision fill the first 5 bytes; height comes before width, both
  // big-endian. 60000 is 0xEA60 and is stored as EA 60.
  jpeg[frame + 5] = char(height >> 8);
  jpeg[frame + 6] = char(height);
  jpeg[frame + 7] = char(width >> 8);
  jpeg[frame + 8] = char(width);
  return jpeg;
}

TEST_F(JpegReader, DecodesToOpaqueRGBA) {
  const std::string smooth = ImageTest::WithAlpha(Fixture("smooth.rgb"), 255);
  for (const char* file : {"rgb.jpg", "progressive.jpg"}) {
    SCOPED_TRACE(file);
    const ImageTest::Loaded colour = ReadFile(Fixture(file));
    ASSERT_TRUE(colour.HasPicture());
    EXPECT_EQ(colour.width, ImageTest::kSmoothWidth);
    EXPECT_EQ(colour.height, ImageTest::kSmoothHeight);
    // The fixtures are lossy, so the colours may differ slightly from the smooth source.
    EXPECT_LE(ImageTest::MaxDifference(colour.Picture(), smooth), 12);
  }

  const ImageTest::Loaded grey = ReadFile(Fixture("grey.jpg"));
  ASSERT_TRUE(grey.HasPicture());
  const std::string pixels = grey.Picture();
  // Steps over whole RGBA pixels: a grey file must come out with equal red, green and blue and
  // full alpha.
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    ASSERT_EQ(pixels[i], pixels[i + 1]) << i;
    ASSERT_EQ(pixels[i], pixels[i + 2]) << i;
    ASSERT_EQ(pixels[i + 3], '\xff') << i;
  }

  const ImageTest::Loaded pixel = ReadFile(Fixture("pixel.jpg"));
  ASSERT_TRUE(pixel.HasPicture());
  EXPECT_LE(ImageTest::MaxDifference(pixel.Picture(), "\xc8\x64\x32\xff"), 2);
  // The tolerance above would let an alpha of 253 pass, so it is checked exactly here.
  EXPECT_EQ(pixel.Picture()[3], '\xff');
  EXPECT_EQ(Warnings(), 0);
}

// The library's fatal errors only warn: a CMYK file reaches one before any component check.
TEST_F(JpegReader, LibraryErrorsWarnAndGiveNoPicture) {
  struct Case {
    const char* name;
    std::string file;
    const char* warning;
  };
  const Case cases[] = {
      {"CMYK", Fixture("cmyk.jpg"), "Unsupported color conversion request"},
      {"not a JPEG", "GIF89a", "Not a JPEG file"},
      {"empty", "", "cannot be decoded"},
      {"cut in the header", Fixture("rgb.jpg").substr(0, 100), "cannot be decoded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    capture_.Clear();
    // Reading inside DropMessage proves that these errors stay warnings and do not drop the game.
    std::string drop =
        TestSupport::DropMessage([&] { EXPECT_FALSE(ReadFile(c.file).HasPicture()); });
    EXPECT_EQ(drop, "");
    EXPECT_TRUE(Warned("JPG image 'gfx/photo.jpg' cannot be decoded: "));
    EXPECT_TRUE(Warned(c.warning));
  }
}

// The library ends a cut file itself: the picture comes with a notice.
TEST_F(JpegReader, CutImageDataStillDecodes) {
  const std::string jpeg = Fixture("rgb.jpg");
  const ImageTest::Loaded loaded = ReadFile(jpeg.substr(0, jpeg.size() - 40));
  ASSERT_TRUE(loaded.HasPicture());
  EXPECT_TRUE(capture_.Contains("Premature end of JPEG file"));
  EXPECT_EQ(Warnings(), 0);
}

// Before decompression starts, which reads a progressive file whole into buffers of its size
// (the fuzz target shows it: the memory runs out).
TEST_F(JpegReader, InvalidSizeDropsTheGame) {
  for (const char* file : {"rgb.jpg", "progressive.jpg"}) {
    SCOPED_TRACE(file);
    // 60000 * 60000 * 4 = 14400000000 does not fit in 32 bits, so the message below also shows
    // that the product was computed in a wider type.
    Pack({{"gfx/huge.jpg", WithFrameSize(Fixture(file), 60000, 60000)}});
    EXPECT_EQ(TestSupport::DropMessage([] { Read(LoadJPG, "gfx/huge.jpg"); }),
              "JPG image 'gfx/huge.jpg' has an invalid format: 60000x60000*4=14400000000, "
              "components: 3");
    EXPECT_EQ(Warnings(), 0);
  }
}

}  // namespace
