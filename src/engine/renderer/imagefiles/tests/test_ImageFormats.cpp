/*
 * Pins the table of image formats and the behaviour its readers share when called through Try. The
 * table test fixes the order, names, readers and cube flags of the rows; Row then relies on that
 * order to pick an entry by its ImageFormatKind. The other tests pack files, try a reader and look
 * at both the returned picture and the log.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/renderer/imagefiles/ImageFormats.h"
#include "engine/renderer/imagefiles/ImageReaders.h"
#include "engine/renderer/imagefiles/tests/ImageTestSupport.h"

namespace {

using ImageTest::Fixture;

class ImageFormats : public ImageTest::ImageReaderTest {};

TEST(ImageFormatTable, RowsInLookupOrder) {
  struct Row {
    const char* ext;
    const char* name;
    imageReader_t reader;
    bool cubeFile;
  };
  const Row expected[] = {
      {"webp", "WebP", LoadWebP, false}, {"png", "PNG", LoadPNG, false},
      {"tga", "TGA", LoadTGA, false},    {"jpg", "JPEG", LoadJPG, false},
      {"jpeg", "JPEG", LoadJPG, false},  {"dds", "DDS", LoadDDS, false},
      {"crn", "CRN", LoadCRN, true},     {"ktx", "KTX", LoadKTX, true},
  };
  ASSERT_EQ(imageFormatTable.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].ext);
    EXPECT_STREQ(imageFormatTable[i].ext, expected[i].ext);
    EXPECT_STREQ(imageFormatTable[i].name, expected[i].name);
    EXPECT_EQ(imageFormatTable[i].reader, expected[i].reader);
    EXPECT_EQ(imageFormatTable[i].cubeFile, expected[i].cubeFile);
  }
}

// The enumerator's value is the index, so ImageFormatKind and the table must be reordered
// together.
const imageFormat_t& Row(ImageFormatKind kind) { return imageFormatTable[std::size_t(kind)]; }

TEST_F(ImageFormats, TryReaderLogsTheCandidateAndTheSize) {
  Pack({{"textures/wall.png", Fixture("rgba.png")}});
  const ImageTest::Loaded loaded =
      Try(Row(ImageFormatKind::PNG), "textures/wall", "textures/wall.png");
  ASSERT_TRUE(loaded.HasPicture());
  EXPECT_TRUE(capture_.Contains("Found PNG image candidate 'textures/wall': textures/wall.png"));
  // The candidate line is logged even for a missing file; this second line, with the size, needs a
  // decoded picture.
  EXPECT_TRUE(capture_.Contains("Found 17\u00d711 PNG image 'textures/wall': textures/wall.png"));
}

TEST_F(ImageFormats, TryReaderPassesOpaqueAlpha) {
  Pack({{"rgb.png", Fixture("rgb.png")}});
  const ImageTest::Loaded loaded = Try(Row(ImageFormatKind::PNG), "rgb", "rgb.png");
  ASSERT_TRUE(loaded.HasPicture());
  EXPECT_EQ(loaded.Picture(), ImageTest::PatternWithAlpha(255));
}

TEST_F(ImageFormats, MissingFilesAreSilentForEveryReader) {
  Pack({{"other.txt", "x"}});
  for (const imageFormat_t& format : imageFormatTable) {
    SCOPED_TRACE(format.ext);
    // Without clearing, messages of the previous format could satisfy or spoil the checks below.
    capture_.Clear();
    const ImageTest::Loaded loaded =
        Try(format, "textures/none", std::string("textures/none.") + format.ext);
    EXPECT_FALSE(loaded.HasPicture());
    EXPECT_EQ(loaded.width, -1);
    EXPECT_EQ(loaded.bits, 0);
    EXPECT_EQ(Warnings(), 0);
    EXPECT_TRUE(capture_.Contains("Found " + std::string(format.name) + " image candidate"));
    // The multiplication sign stands between width and height in the success message, so its
    // absence shows that no size was reported.
    EXPECT_FALSE(capture_.Contains("\u00d7"));
  }
}

TEST_F(ImageFormats, CrnIsNotSupported) {
  // The contents don't matter, but the file must exist: the loop above expects LoadCRN to be
  // silent about a missing one.
  const ImageTest::Loaded loaded = ReadPacked(LoadCRN, "env/sky.crn", "crunched bytes");
  EXPECT_FALSE(loaded.HasPicture());
  EXPECT_EQ(loaded.bits, 0);
  EXPECT_TRUE(Warned("CRN image 'env/sky.crn' is not supported in this build"));
}

}  // namespace
