/*
 * Builds KTX files in memory and checks what LoadKTX makes of them. A Ktx description goes through
 * KtxFile to become the file's bytes, ReadFile packs and loads them, and the result is compared
 * image by image. Counting fills each image from a seed, so a swapped level or face shows up as
 * different bytes. The tests cover byte order, cube maps, pixel and block formats, level sizes and
 * the home path, then a table of damaged or unsupported files that must warn and leave the
 * caller's bits as they were.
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
using ImageFixtures::Ktx;
using ImageFixtures::KtxFile;

class KtxReader : public ImageTest::ImageReaderTest {
 protected:
  // The bits go in as the caller's flags and come back in Loaded::bits, where tests look for added
  // format flags.
  ImageTest::Loaded ReadFile(const std::string& file, int bits = 0) {
    return ReadPacked(LoadKTX, "env/probe.ktx", file, bits);
  }
};

// RGBA8 levels of a width × height picture, one face each, every image different.
std::vector<std::vector<std::string>> RGBALevels(std::uint32_t width, std::uint32_t height,
                                                 int levels, int faces = 1) {
  std::vector<std::vector<std::string>> images;
  for (int level = 0; level < levels; ++level) {
    // Each level halves both sides but never goes below 1: 4×2 gives 32 bytes, then 2×1 gives 8
    // and 1×1 gives 4.
    const std::size_t size = 4 * std::max(1u, width >> level) * std::max(1u, height >> level);
    images.emplace_back();
    for (int face = 0; face < faces; ++face)
      images.back().push_back(Counting(size, level * 6 + face));
  }
  return images;
}

// A file written on a big-endian machine: header and imageSize words swapped, pixels not.
TEST_F(KtxReader, BothByteOrdersReadAlike) {
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    // The 8 bytes of key/value data lie between the header and the first level, so the reader has
    // to skip them by the length in the header, in either byte order.
    const ImageTest::Loaded loaded = ReadFile(KtxFile({.bigEndian = bigEndian,
                                                       .width = 4,
                                                       .height = 2,
                                                       .levels = 3,
                                                       .keyValue = std::string(8, 'k'),
                                                       .images = RGBALevels(4, 2, 3)}));
    ASSERT_TRUE(loaded.HasPicture());
    EXPECT_EQ(loaded.width, 4);
    EXPECT_EQ(loaded.height, 2);
    // A single face counts as 0 layers, while a cube map reports 6.
    EXPECT_EQ(loaded.numLayers, 0);
    EXPECT_EQ(loaded.numMips, 3);
    EXPECT_EQ(loaded.bits, 0);
    EXPECT_EQ(loaded.Bytes(0, 32), Counting(32, 0));
    // The seed is level * 6 + face, so level 1 of a one-face picture was made with 6 and level 2
    // with 12.
    EXPECT_EQ(loaded.Bytes(1, 8), Counting(8, 6));
    EXPECT_EQ(loaded.Bytes(2, 4), Counting(4, 12));
  }
}

TEST_F(KtxReader, CubeMapLevelsAndFaces) {
  const ImageTest::Loaded loaded = ReadFile(KtxFile(
      {.width = 4, .height = 4, .faces = 6, .levels = 3, .images = RGBALevels(4, 4, 3, 6)}));
  ASSERT_TRUE(loaded.HasPicture());
  EXPECT_EQ(loaded.numLayers, 6);
  EXPECT_EQ(loaded.numMips, 3);
  // Images must follow each other without gaps, faces within a level. Level 0 has six faces of 64
  // bytes, so level 1 starts at 384; its six faces of 16 bytes put level 2 at 480.
  std::size_t offset = 0;
  for (int level = 0; level < 3; ++level) {
    const std::size_t size = 4 * std::size_t(4 >> level) * std::size_t(4 >> level);
    for (int face = 0; face < 6; ++face) {
      SCOPED_TRACE(level * 6 + face);
      EXPECT_EQ(std::size_t(loaded.pic[level * 6 + face] - loaded.pic[0]), offset);
      EXPECT_EQ(loaded.Bytes(level * 6 + face, size), Counting(size, level * 6 + face));
      offset += size;
    }
  }
  // The pointer after the last of the 3 * 6 images is null and so ends the list.
  EXPECT_EQ(loaded.pic[18], nullptr);
}

TEST_F(KtxReader, InternalFormats) {
  using namespace ImageFixtures;
  struct Case {
    std::uint32_t glInternalFormat;
    std::uint32_t glFormat;
    int flag;
    std::size_t blockBytes;  // 0: 4-byte pixels
  };
  const Case cases[] = {
      {GL_RGBA8, GL_RGBA, 0, 0},
      // Texture exports of opaque images: 4-byte GL_RGBA pixels.
      {GL_RGB8, GL_RGBA, 0, 0},
      {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, ImageFlags::BC1, 8},
      {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, ImageFlags::BC2, 16},
      {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, ImageFlags::BC3, 16},
      {GL_COMPRESSED_RED_RGTC1, 0, ImageFlags::BC4, 8},
      {GL_COMPRESSED_RG_RGTC2, 0, ImageFlags::BC5, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glInternalFormat);
    // 8×4 with two levels: 2 blocks then 1, or 128 and 32 bytes.
    const std::size_t first = c.blockBytes == 0 ? 128 : 2 * c.blockBytes;
    // Blocks cover 4×4 pixels, so the 4×2 second level still takes a whole block.
    const std::size_t second = c.blockBytes == 0 ? 32 : c.blockBytes;
    const ImageTest::Loaded loaded =
        ReadFile(KtxFile({.glFormat = c.glFormat,
                          .glInternalFormat = c.glInternalFormat,
                          .width = 8,
                          .height = 4,
                          .levels = 2,
                          .images = {{Counting(first, 1)}, {Counting(second, 2)}}}),
                 0x1);
    ASSERT_TRUE(loaded.HasPicture());
    // The format's flag is added to the caller's 0x1, which must survive.
    EXPECT_EQ(loaded.bits, 0x1 | c.flag);
    EXPECT_EQ(loaded.Bytes(0, first), Counting(first, 1));
    EXPECT_EQ(loaded.Bytes(1, second), Counting(second, 2));
  }
}

// No level count is one level; a larger imageSize than the level needs is read as given.
TEST_F(KtxReader, LevelCountsAndSizes) {
  // The picture still supplies the data of one level; only the count in the header is 0.
  const ImageTest::Loaded none = ReadFile(KtxFile({.levels = 0, .images = RGBALevels(2, 2, 1)}));
  ASSERT_TRUE(none.HasPicture());
  EXPECT_EQ(none.numMips, 1);

  // 2×2 pixels of 4 bytes need 16 bytes, and the 20 given are all kept.
  const ImageTest::Loaded padded = ReadFile(KtxFile({.images = {{Counting(20, 3)}}}));
  ASSERT_TRUE(padded.HasPicture());
  EXPECT_EQ(padded.Bytes(0, 20), Counting(20, 3));
}

TEST_F(KtxReader, FromTheHomePathForCachedCubeMaps) {
  const std::string file = KtxFile({.images = RGBALevels(2, 2, 1)});
  FsTest::WriteFile(home_ / "cubemaps/probe.ktx", file);
  // The pack lacks the cube map, so the file can be found on the home path alone.
  Pack({{"unrelated.txt", "x"}});
  // Without CachedCube the home path is not consulted, and the miss is silent, as the warning
  // count at the end confirms.
  EXPECT_FALSE(Read(LoadKTX, "cubemaps/probe.ktx").HasPicture());
  const ImageTest::Loaded loaded = Read(LoadKTX, "cubemaps/probe.ktx", ImageFlags::CachedCube);
  ASSERT_TRUE(loaded.HasPicture());
  EXPECT_EQ(loaded.bits, ImageFlags::CachedCube);
  EXPECT_EQ(loaded.Bytes(0, 16), Counting(16, 0));
  EXPECT_EQ(Warnings(), 0);
}

TEST_F(KtxReader, ProblemsWarnAndGiveNoPicture) {
  using namespace ImageFixtures;
  const Ktx good{.images = RGBALevels(2, 2, 1)};
  // Applies one change to a copy of the good description, so that each case differs from a
  // loadable file in that respect alone.
  auto with = [&](auto change) {
    Ktx ktx = good;
    change(ktx);
    return KtxFile(ktx);
  };
  const std::string file = KtxFile(good);
  struct Case {
    std::string file;
    const char* warning;
  };
  // The cut at 63 bytes is one short of the 64-byte header. The cut at 66 leaves a whole header
  // but just two bytes after it, too few for a 4-byte imageSize.
  const Case cases[] = {
      {file.substr(0, 63), "has an invalid format"},
      {"\xABKTX 20\xBB\r\n\x1A\n" + file.substr(12), "has an invalid format"},
      {[&] {
         std::string bad = file;
         // The endianness word sits at offset 12, after the 12-byte identifier. 0x04030202 is
         // 67305986 in the warning and matches neither byte order of 0x04030201.
         SetLE32(bad, 12, 0x04030202);
         return bad;
       }(),
       "has unknown endianness value '67305986'"},
      {with([](Ktx& k) { k.glTypeSize = 2; }),
       "isn't supported. Header glTypeSize '2' should be 1"},
      {with([](Ktx& k) { k.arrayElements = 2; }),
       "isn't supported. Header numberOfArrayElements '2' should be 0"},
      {with([](Ktx& k) { k.faces = 2; }),
       "isn't supported. Header numberOfFaces '2' should be 1 or 6"},
      {with([](Ktx& k) { k.levels = 17; }),
       "isn't supported. Header numberOfMipmapLevels is too large ('17' > '16')"},
      {with([](Ktx& k) { k.height = 0; }),
       "isn't supported. Header pixelWidth '2' and pixelHeight '0' should be nonzero"},
      {with([](Ktx& k) { k.depth = 1; }), "isn't supported. Header pixelDepth '1' should be 0"},
      {with([](Ktx& k) { k.glInternalFormat = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT; }),
       "has unsupported glInternalFormat value '33777'"},
      // 3-byte GL_RGB pixels would be read as 4-byte ones.
      {with([](Ktx& k) {
         // InternalFormats accepts GL_RGB8 together with GL_RGBA, so the refusal depends on
         // glFormat, although the warning quotes glInternalFormat.
         k.glInternalFormat = GL_RGB8;
         k.glFormat = GL_RGB;
       }),
       "has unsupported glInternalFormat value '32849'"},
      {[&] {
         std::string bad = file;
         // Offset 60 is the header's last word, bytesOfKeyValueData; 1000 reaches far past the end
         // of this small file.
         SetLE32(bad, 60, 1000);
         return bad;
       }(),
       "has bad bytesOfKeyValueData or texture data"},
      // Bounded by the file, and by what each level needs.
      {file.substr(0, file.size() - 1), "has bad header or texture data"},
      {file.substr(0, 66), "has bad header or texture data"},
      {with([](Ktx& k) { k.levels = 2; }), "has bad header or texture data"},
      {with([](Ktx& k) { k.imageSizes = {12}; }), "has bad header or texture data"},
      {with([](Ktx& k) {
         // 8×8 pixels are four blocks of 16 bytes, 64 in all, while the file still carries the 16
         // bytes of the 2×2 picture.
         k.glInternalFormat = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
         k.width = k.height = 8;
       }),
       "has bad header or texture data"},
      // Sizes whose byte count would wrap round to nothing.
      {with([](Ktx& k) {
         k.glInternalFormat = GL_COMPRESSED_RG_RGTC2;
         // In 32 bits, rounding up to blocks by adding 3 would turn 0xFFFFFFFF into 2, and 2 / 4
         // is 0 blocks, a size that any file would satisfy.
         k.width = k.height = 0xFFFFFFFF;
       }),
       "has bad header or texture data"},
      {with([](Ktx& k) { k.width = k.height = 0xFFFFFFFF; }), "has bad header or texture data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    // Several cases expect the same text, so an earlier warning left in the log would hide a
    // missing one.
    capture_.Clear();
    const ImageTest::Loaded loaded = ReadFile(c.file, 0x1);
    EXPECT_FALSE(loaded.HasPicture());
    // A refused file must not leave a format flag behind, even when its format was recognised
    // before the data proved too short.
    EXPECT_EQ(loaded.bits, 0x1);
    EXPECT_EQ(loaded.numMips, -1);
    EXPECT_TRUE(Warned("KTX image 'env/probe.ktx' " + std::string(c.warning)));
  }
}

}  // namespace
