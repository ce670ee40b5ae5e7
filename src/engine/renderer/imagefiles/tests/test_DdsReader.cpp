/*
 * Runs LoadDDS on DDS files, some made by ImageMagick and some built field by field, and checks
 * the pictures, counts and flag bits it hands back. Each file is packed alone into a fresh package
 * and read through the filesystem, so the tests cover the reader's whole path and not just its
 * parsing. Accepted files are compared byte for byte with the data after the header, as no pixel
 * is converted. Refused files must leave the outputs as they were and log a warning with the exact
 * reason.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/renderer/imagefiles/ImageFormats.h"
#include "engine/renderer/imagefiles/ImageReaders.h"
#include "engine/renderer/imagefiles/tests/ImageFixtures.h"
#include "engine/renderer/imagefiles/tests/ImageTestSupport.h"

namespace {

using ImageFixtures::Counting;
using ImageFixtures::Dds;
using ImageFixtures::DdsFile;
using ImageTest::Fixture;

// The 4 magic bytes and the 124-byte header; the first level starts here.
constexpr std::size_t kDataOffset = 128;
// A flag of the request that the reader must keep.
constexpr int kNoPicmip = 0x1;

class DdsReader : public ImageTest::ImageReaderTest {
 protected:
  // bits goes in as the request's flags and comes back in Loaded::bits, where the reader may have
  // added a block format flag.
  ImageTest::Loaded ReadFile(const std::string& file, int bits = 0) {
    return ReadPacked(LoadDDS, "textures/test.dds", file, bits);
  }
  // The picture offsets from pic[0].
  static std::vector<std::size_t> Offsets(const ImageTest::Loaded& loaded, int count) {
    // Valid only when the first count pictures lie in one block, since the pointers are subtracted
    // from each other.
    std::vector<std::size_t> offsets;
    for (int i = 0; i < count; ++i) offsets.push_back(std::size_t(loaded.pic[i] - loaded.pic[0]));
    return offsets;
  }
};

// The other fields keep the defaults of Dds: no level count flag, no depth and no cube or volume
// bit, so a test sets just what it needs.
Dds Uncompressed(std::uint32_t width, std::uint32_t height, std::string data) {
  return {.width = width,
          .height = height,
          .pixelFlags = ImageFixtures::kDdsRGB,
          .fourCC = "",
          .bitCount = 32,
          .data = std::move(data)};
}

TEST_F(DdsReader, CompressedChainsFromImageMagick) {
  struct Case {
    const char* file;
    int width;
    int height;
    int flag;
    std::vector<std::size_t> levelBytes;
  };
  // A level's size is its 4×4 blocks times the block size: 256×256 in DXT1 is 64 * 64 * 8 = 32768.
  // Sides round up to a whole block, so the 4×4, 2×2 and 1×1 levels all take 8 bytes, and the last
  // three of the 64×32 DXT5 chain (4×2, 2×1, 1×1) take 16 each.
  const Case cases[] = {
      {"dxt1_256.dds", 256, 256, ImageFlags::BC1, {32768, 8192, 2048, 512, 128, 32, 8, 8, 8}},
      {"dxt5_64x32.dds", 64, 32, ImageFlags::BC3, {2048, 512, 128, 32, 16, 16, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = Fixture(c.file);
    const ImageTest::Loaded loaded = ReadFile(file, kNoPicmip);
    ASSERT_TRUE(loaded.HasPicture());
    EXPECT_EQ(loaded.width, c.width);
    EXPECT_EQ(loaded.height, c.height);
    EXPECT_EQ(loaded.numLayers, 0);
    EXPECT_EQ(loaded.numMips, int(c.levelBytes.size()));
    // The format flag is added to the request's bits and does not replace them.
    EXPECT_EQ(loaded.bits, kNoPicmip | c.flag);
    std::size_t offset = 0;
    for (std::size_t level = 0; level < c.levelBytes.size(); ++level) {
      EXPECT_EQ(std::size_t(loaded.pic[level] - loaded.pic[0]), offset) << "level " << level;
      EXPECT_EQ(loaded.Bytes(int(level), c.levelBytes[level]),
                file.substr(kDataOffset + offset, c.levelBytes[level]));
      offset += c.levelBytes[level];
    }
    // The expected levels account for the whole file, so a level missing from the table would show
    // here.
    EXPECT_EQ(kDataOffset + offset, file.size());
  }
}

// Uncompressed pixels keep their stored byte order (B, G, R, A here).
TEST_F(DdsReader, UncompressedChainFromImageMagick) {
  const ImageTest::Loaded loaded = ReadFile(Fixture("bgra_mips.dds"));
  ASSERT_TRUE(loaded.HasPicture());
  EXPECT_EQ(loaded.width, ImageTest::kSquareWidth);
  EXPECT_EQ(loaded.height, ImageTest::kSquareHeight);
  EXPECT_EQ(loaded.numMips, 4);
  EXPECT_EQ(loaded.bits, 0);
  EXPECT_EQ(loaded.Bytes(0, 16 * 8 * 4), Fixture("square.bgra"));
  // Levels of 16×8, 8×4, 4×2 and 2×1 pixels at 4 bytes: 512, then 512 + 128 = 640, then 640 + 32 =
  // 672.
  EXPECT_EQ(Offsets(loaded, 4), (std::vector<std::size_t>{0, 512, 640, 672}));
}

TEST_F(DdsReader, EveryUncompressedImageIsRead) {
  // Two levels of 4×4 and 2×2 per face, face after face as DirectX stores cube maps.
  std::string cubeData;
  // Each face starts at a different value, so a swapped face or level gives other bytes.
  for (int face = 0; face < 6; ++face) cubeData += Counting(64, face * 40) + Counting(16, 7 + face);
  Dds cube = Uncompressed(4, 4, cubeData);
  cube.flags |= ImageFixtures::kDdsMipCountFlag;
  cube.mipCount = 2;
  cube.caps2 = ImageFixtures::kDdsCubeMap;
  const ImageTest::Loaded loadedCube = ReadFile(DdsFile(cube));
  ASSERT_TRUE(loadedCube.HasPicture());
  EXPECT_EQ(loadedCube.numLayers, 6);
  EXPECT_EQ(loadedCube.numMips, 2);
  // The file goes face by face, but pic goes level by level: pic[0] to pic[5] are the first
  // level's faces and pic[6] to pic[11] the second's. Face 2 of level 1 is therefore pic[8].
  for (int face = 0; face < 6; ++face) {
    SCOPED_TRACE(face);
    EXPECT_EQ(loadedCube.Bytes(face, 64), Counting(64, face * 40));
    EXPECT_EQ(loadedCube.Bytes(6 + face, 16), Counting(16, 7 + face));
  }

  // Four slices of 2×2 pixels, 16 bytes each. They come back as one picture of 64 bytes at pic[0],
  // with the slice count in numLayers.
  Dds volume = Uncompressed(2, 2, Counting(4 * 16, 1));
  volume.flags |= ImageFixtures::kDdsDepthFlag;
  volume.depth = 4;
  volume.caps2 = ImageFixtures::kDdsVolume;
  const ImageTest::Loaded loadedVolume = ReadFile(DdsFile(volume));
  ASSERT_TRUE(loadedVolume.HasPicture());
  EXPECT_EQ(loadedVolume.numLayers, 4);
  EXPECT_EQ(loadedVolume.numMips, 1);
  EXPECT_EQ(loadedVolume.Bytes(0, 64), Counting(64, 1));
}

TEST_F(DdsReader, LevelCounts) {
  struct Case {
    std::uint32_t flags;
    std::uint32_t mipCount;
    int expected;
  };
  const Case cases[] = {
      {0, 5, 1},                                // no count without its flag
      {ImageFixtures::kDdsMipCountFlag, 0, 1},  // a count of 0 is one level
      {ImageFixtures::kDdsMipCountFlag, 3, 3},
      {ImageFixtures::kDdsMipCountFlag, 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mipCount);
    // A 4×4 DXT1 level is one 8-byte block, and so is each smaller one. 8 * 16 bytes thus hold
    // even the longest chain here, which goes on past 1×1 with a block for each level.
    const ImageTest::Loaded loaded = ReadFile(
        DdsFile({.flags = 0x1007 | c.flags, .mipCount = c.mipCount, .data = Counting(8 * 16, 0)}));
    ASSERT_TRUE(loaded.HasPicture());
    EXPECT_EQ(loaded.numMips, c.expected);
  }
}

TEST_F(DdsReader, BlockFormats) {
  struct Case {
    const char* fourCC;
    int flag;
    std::size_t blockBytes;
  };
  // ATI1 and BC4U name the same block format, as do ATI2 and BC5U, so both names of a pair must
  // give one flag.
  const Case cases[] = {
      {"DXT1", ImageFlags::BC1, 8},  {"DXT3", ImageFlags::BC2, 16}, {"DXT5", ImageFlags::BC3, 16},
      {"ATI1", ImageFlags::BC4, 8},  {"BC4U", ImageFlags::BC4, 8},  {"ATI2", ImageFlags::BC5, 16},
      {"BC5U", ImageFlags::BC5, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fourCC);
    // 8×4: two blocks.
    const std::string blocks = Counting(2 * c.blockBytes, 9);
    const ImageTest::Loaded loaded =
        ReadFile(DdsFile({.width = 8, .height = 4, .fourCC = c.fourCC, .data = blocks}));
    ASSERT_TRUE(loaded.HasPicture());
    EXPECT_EQ(loaded.bits, c.flag);
    EXPECT_EQ(loaded.Bytes(0, blocks.size()), blocks);
  }
}

TEST_F(DdsReader, ProblemsWarnAndGiveNoPicture) {
  // The cube and the volume are valid as built, with 8 * 8 * 4 = 256 bytes for each face and 64
  // for each slice. A case then changes little, so that the check it names is the one that refuses
  // the file.
  Dds cube = Uncompressed(8, 8, Counting(6 * 256, 0));
  cube.caps2 = ImageFixtures::kDdsCubeMap;
  Dds volume = Uncompressed(4, 4, Counting(64 * 4, 0));
  volume.flags |= ImageFixtures::kDdsDepthFlag;
  volume.caps2 = ImageFixtures::kDdsVolume;
  volume.depth = 4;
  // Takes the header by value, so a change made for one case does not reach the next.
  auto with = [](Dds dds, auto change) {
    change(dds);
    return DdsFile(dds);
  };
  const std::string dxt1 = DdsFile({.data = Counting(8, 0)});
  struct Case {
    std::string file;
    const char* warning;
  };
  const Case cases[] = {
      {"DDS", "has invalid DDS id"},
      {"DDT " + dxt1.substr(4), "has invalid DDS id"},
      {dxt1.substr(0, 127), "has invalid DDS header"},
      {with(Dds{}, [](Dds& d) { d.width = 0; }), "has invalid DDS header"},
      {[&] {
         // Offset 4 is the header's size word, just after the magic; only 124 is accepted.
         std::string file = dxt1;
         ImageFixtures::SetLE32(file, 4, 123);
         return file;
       }(),
       "has invalid DDS header"},
      {with(Dds{},
            [](Dds& d) {
              d.flags |= ImageFixtures::kDdsMipCountFlag;
              d.mipCount = 17;
            }),
       "has too many mip levels (17 > 16)"},
      {with(cube, [](Dds& d) { d.height = 4; }), "is cube map and height (4) != width (8)"},
      {with(cube, [](Dds& d) { d.width = d.height = 6; }),
       "is cube map and width (6) is not power of two"},
      {with(cube, [](Dds& d) { d.pixelFlags = ImageFixtures::kDdsFourCC; }),
       "is unsupported compressed volume texture"},
      {with(volume, [](Dds& d) { d.depth = 512; }),
       "is volume and has too many layers (512 > 256)"},
      {with(volume, [](Dds& d) { d.depth = 3; }),
       "is volume and it's values are not power of two: width (4), height (4), layers (3)"},
      {with(volume, [](Dds& d) { d.pixelFlags = ImageFixtures::kDdsFourCC; }),
       "is unsupported compressed volume texture"},
      {with(Dds{}, [](Dds& d) { d.width = 12; }),
       "is 2D compressed texture and it's values are not power of two: width (12), height (4)"},
      {with(Dds{}, [](Dds& d) { d.fourCC = "DXT2"; }),
       "is compressed, but FOURCC 0x32545844 is unsupported"},
      {with(Uncompressed(4, 4, ""), [](Dds& d) { d.pixelFlags = 0x20000; }),
       "is not compressed and has unsupported image type"},
      {Fixture("bgr24.dds"), "is not compressed, but RGB bit depth (24) is unsupported"},
      // Bounded by the file: a missing level, face or slice.
      {DdsFile({.data = Counting(7, 0)}), "is truncated"},
      {with(Dds{.data = Counting(8 * 2, 0)},
            [](Dds& d) {
              // Three levels need 3 * 8 = 24 bytes, and the data has 16.
              d.flags |= ImageFixtures::kDdsMipCountFlag;
              d.mipCount = 3;
            }),
       "is truncated"},
      {with(cube, [](Dds& d) { d.data.resize(d.data.size() - 1); }), "is truncated"},
      {with(volume, [](Dds& d) { d.data.resize(64 * 3); }), "is truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    // Without this, a warning from an earlier case with the same text could satisfy Warned.
    capture_.Clear();
    // Passing a flag in shows that a refusal leaves bits alone; width likewise keeps the -1 that
    // Loaded starts with.
    const ImageTest::Loaded loaded = ReadFile(c.file, ImageFlags::CachedCube);
    EXPECT_FALSE(loaded.HasPicture());
    EXPECT_EQ(loaded.bits, ImageFlags::CachedCube);
    EXPECT_EQ(loaded.width, -1);
    EXPECT_TRUE(Warned("DDS image 'textures/test.dds' " + std::string(c.warning)));
  }
}

}  // namespace
