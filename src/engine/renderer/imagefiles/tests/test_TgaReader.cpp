/*
 * Checks the TGA loader by packing TGA files, reading them back through LoadTGA and comparing
 * either the RGBA pixels or the text of the drop. Fixture files cover the supported types against
 * reference pictures, while TgaFile turns a Tga description into bytes for hand-made pictures of a
 * few pixels. Bad files go through Drop and DropOf, which run the same read inside DropMessage so
 * that the test can go on and compare the message.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/tests/DropMessage.h"
#include "engine/renderer/imagefiles/ImageReaders.h"
#include "engine/renderer/imagefiles/tests/ImageFixtures.h"
#include "engine/renderer/imagefiles/tests/ImageTestSupport.h"

namespace {

using namespace std::string_literals;
using ImageFixtures::Tga;
using ImageFixtures::TgaFile;
using ImageTest::Fixture;
using TestSupport::DropMessage;

class TgaReader : public ImageTest::ImageReaderTest {
 protected:
  std::string Drop(const Tga& tga) { return DropOf(TgaFile(tga)); }
  // Takes raw bytes, so a test can also pass a file too short to hold a header. The name 'bad.tga'
  // is fixed because the expected messages quote it.
  std::string DropOf(const std::string& file) {
    return DropMessage([&] { ReadPacked(LoadTGA, "bad.tga", file); });
  }
};

TEST_F(TgaReader, ImageMagickFiles) {
  // Neither 0 nor 255, so alpha filled in from the caller's value shows: the 24-bit and grey files
  // must come out with 77, the 32-bit ones with the alpha of the reference picture.
  constexpr std::uint8_t kAlpha = 77;
  const std::string grey = ImageTest::GreyToRGBA(Fixture("pattern.gray"), kAlpha);
  struct Case {
    const char* file;
    std::string expected;
  };
  const Case cases[] = {
      {"type2_24.tga", ImageTest::PatternWithAlpha(kAlpha)},
      {"type2_32.tga", Fixture("pattern.rgba")},
      {"type3_8.tga", grey},
      {"type10_24.tga", ImageTest::PatternWithAlpha(kAlpha)},
      {"type10_32.tga", Fixture("pattern.rgba")},
      {"topleft_32.tga", Fixture("pattern.rgba")},
  };
  std::vector<FsTest::ZipMember> members;
  for (const Case& c : cases)
    members.push_back({std::string("textures/") + c.file, Fixture(c.file)});
  Pack(members);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ImageTest::Loaded loaded = Read(LoadTGA, std::string("textures/") + c.file, 0, kAlpha);
    ASSERT_TRUE(loaded.HasPicture());
    EXPECT_EQ(loaded.width, ImageTest::kPatternWidth);
    EXPECT_EQ(loaded.height, ImageTest::kPatternHeight);
    EXPECT_EQ(loaded.numLayers, 0);
    EXPECT_EQ(loaded.numMips, 1);
    EXPECT_EQ(loaded.Picture(), c.expected);
  }
  EXPECT_EQ(Warnings(), 0);
}

// The 2×2 picture of the format's bottom-left rows, and the same rows marked top-left.
TEST_F(TgaReader, RowOrderFollowsTheOrigin) {
  // Three bytes a pixel in blue, green, red order: 01 02 03 must come out as 03 02 01 with alpha
  // ff.
  const std::string fileRows = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c"s;
  const std::string firstRow = "\x03\x02\x01\xff\x06\x05\x04\xff"s;
  const std::string secondRow = "\x09\x08\x07\xff\x0c\x0b\x0a\xff"s;
  Pack({{"bottom.tga", TgaFile({.width = 2, .height = 2, .pixels = fileRows})},
        {"top.tga", TgaFile({.width = 2, .height = 2, .attributes = 0x20, .pixels = fileRows})}});
  EXPECT_EQ(Read(LoadTGA, "bottom.tga").Picture(), secondRow + firstRow);
  EXPECT_EQ(Read(LoadTGA, "top.tga").Picture(), firstRow + secondRow);
}

TEST_F(TgaReader, RunLengthPackets) {
  // A packet starts with a count byte: the low seven bits plus one give the number of pixels, and
  // the top bit marks a run of one repeated pixel. So 0x83 is a run of 4, 0x01 two literal pixels,
  // 0xff a run of 128 and 0x09 ten literals.
  struct Case {
    const char* name;
    int width;
    int height;
    std::string packets;
    std::string expected;  // rows from the top
  };
  // Pixels as the file stores them, blue first; r and b below are the same colours as RGBA. The s
  // suffix keeps the zero bytes, which would end a plain C string.
  const std::string red = "\x00\x00\xff"s;
  const std::string blue = "\xff\x00\x00"s;
  const std::string r = "\xff\x00\x00\xff"s;
  const std::string b = "\x00\x00\xff\xff"s;
  const Case cases[] = {
      // A run of four across the end of the bottom row, then two literal pixels.
      {"run crosses a row end", 3, 2, "\x83"s + red + "\x01"s + blue + blue, r + b + b + r + r + r},
      // A run of 128 and a literal packet of 10 for 4 pixels: both cut at the last pixel.
      {"run cut at the last pixel", 2, 2, "\xff"s + blue, b + b + b + b},
      {"literal cut at the last pixel", 2, 2, "\x09"s + red + red + blue + blue, b + b + r + r},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageTest::Loaded loaded = ReadPacked(
        LoadTGA, "rle.tga",
        TgaFile({.type = 10, .width = c.width, .height = c.height, .pixels = c.packets}));
    ASSERT_TRUE(loaded.HasPicture());
    EXPECT_EQ(loaded.Picture(), c.expected);
  }
}

TEST_F(TgaReader, ProblemsDropTheGame) {
  struct Case {
    Tga tga;
    const char* message;
  };
  // Three bytes, one 24-bit pixel. Two pixels therefore lack a byte in the five-byte case, and in
  // the 128×2 case one run fills the first row and leaves the second without a packet.
  const std::string pixel = "\x01\x02\x03"s;
  const Case cases[] = {
      {{.type = 1, .pixels = pixel},
       "TGA image 'bad.tga' has unsupported image type (1). Only type 2 (uncompressed RGB), 3 "
       "(gray), and 10 (compressed RGB) TGA images supported"},
      {{.colorMapType = 1, .pixels = pixel}, "TGA image 'bad.tga' has color map and not supported"},
      {{.pixelSize = 16, .pixels = pixel},
       "TGA image 'bad.tga' has unsupported pixel size (16). Only 32 or 24 bit images supported "
       "(except gray ones)"},
      {{.type = 10, .pixelSize = 8, .pixels = pixel},
       "TGA image 'bad.tga' has unsupported pixel size (8). Only 32 or 24 bit images supported "
       "(except gray ones)"},
      {{.width = 0, .pixels = pixel}, "TGA image 'bad.tga' has an invalid image size"},
      {{.width = 65535, .height = 65535, .pixels = pixel},
       "TGA image 'bad.tga' has an invalid image size"},
      {{.type = 3, .pixelSize = 16, .pixels = pixel},
       "TGA image 'bad.tga' has illegal pixel_size (16)"},
      // Bounded by the file: pixels, the image ID and run-length packets that are not there.
      {{.width = 2, .pixels = pixel + "\x04\x05"s}, "TGA image 'bad.tga' is truncated"},
      {{.id = "identifier", .pixels = ""}, "TGA image 'bad.tga' is truncated"},
      {{.type = 10, .width = 128, .height = 2, .pixels = "\xff"s + pixel},
       "TGA image 'bad.tga' is truncated"},
      {{.type = 10, .width = 2, .pixels = "\x01"s + pixel}, "TGA image 'bad.tga' is truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Drop(c.tga), c.message);
  }
  // A TGA header takes 18 bytes, so 17 end inside it.
  EXPECT_EQ(DropOf(std::string(17, '\0')), "TGA image 'bad.tga' is truncated");
}

}  // namespace
