// Textures written as KTX files and read back through the KTX reader: the sizes of the format,
// levels, faces and bytes, partial block chains and "r_exportTextures".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/renderer/imagefiles/DecodedImage.h"
#include "engine/renderer/imagefiles/ImageFormats.h"
#include "engine/renderer/imagefiles/ImageReaders.h"
#include "engine/renderer/images/ImageCreation.h"
#include "engine/renderer/images/ImageRegistry.h"
#include "engine/renderer/images/KtxExport.h"
#include "engine/renderer/images/tests/ImageGLTest.h"

namespace {

using ImageGL::BlockChain;
using ImageGL::Blocks;
using ImageGL::Params;

// The word is copied out byte by byte in the machine's own order, so the offset needs no
// alignment. Nothing checks the range: offset + 4 must lie within the file.
std::uint32_t Word(const std::string& file, std::size_t offset) {
  std::uint32_t word = 0;
  std::memcpy(&word, file.data() + offset, 4);
  return word;
}

// The pictures are pointers into one allocation that starts at pic[0]. They stay valid only as
// long as this object lives, because block frees that allocation.
struct ReadBack {
  std::uint8_t* pic[kMaxImagePictures] = {};
  int width = 0, height = 0, layers = 0, mips = 0, bits = 0;
  HeapBlock block;
};

class KtxExport : public ImageGL::ImageGLTest {
 protected:
  void SetUp() override {
    ImageGLTest::SetUp();
    StartWith();
  }
  // Returns the bytes found on disk after the save, or an empty string when the save wrote no
  // file.
  std::string Save(image_t* image, const std::string& name) {
    SaveImageKTX(name, image);
    return FsTest::ReadDiskFile(home_ / name);
  }
  // Through the reader, from the home path.
  static std::unique_ptr<ReadBack> Load(const std::string& name) {
    auto read = std::make_unique<ReadBack>();
    read->bits = ImageFlags::CachedCube;
    LoadKTX(name, read->pic, &read->width, &read->height, &read->layers, &read->mips, &read->bits,
            0);
    // Ownership passes to block here. After a failed load pic[0] is still null, which callers must
    // check before they compare bytes.
    read->block.reset(read->pic[0]);
    return read;
  }
};

TEST_F(KtxExport, SizesOfLevelsAndFaces) {
  // A side of 256 halves down to 1 in nine levels: 256, 128, 64, 32, 16, 8, 4, 2, 1.
  image_t* mipmapped = R_CreateImage("big", nullptr, 256, 256, 1, Params(ImageFlags::NoPicmip));
  std::string file = Save(mipmapped, "out/big.ktx");
  // The header takes 64 bytes, so this has to hold before any of its words are read.
  ASSERT_GE(file.size(), 64u);
  EXPECT_EQ(Word(file, 12), 0x04030201u);
  EXPECT_EQ(Word(file, 28), std::uint32_t(GL_RGBA8));
  EXPECT_EQ(Word(file, 52), 1u);
  EXPECT_EQ(Word(file, 56), 9u);
  std::size_t offset = 64, sum = 0;
  // Level 0 is 256 * 256 * 4 = 262144 bytes and each further level is a quarter of that, down to 4
  // bytes for the single texel. Every level is preceded by its own size word, hence the step of 4
  // + size.
  for (std::uint32_t size = 262144; size >= 4; size /= 4) {
    EXPECT_EQ(Word(file, offset), size);
    offset += 4 + size;
    sum += size;
  }
  EXPECT_EQ(file.size(), 64 + 9 * 4 + sum);

  image_t* cube = R_CreateCubeImage("cube", nullptr, 128, 128, Params(0, FilterType::LINEAR));
  file = Save(cube, "out/cube.ktx");
  EXPECT_EQ(Word(file, 40), 128u);
  EXPECT_EQ(Word(file, 52), 6u);
  EXPECT_EQ(Word(file, 56), 1u);
  // For a cube the size word counts one face, 128 * 128 * 4 = 65536, and is written once in front
  // of all six.
  EXPECT_EQ(Word(file, 64), 65536u);
  EXPECT_EQ(file.size(), 64 + 4 + 6 * 65536u);

  // An opaque image is GL_RGB8, written as four bytes a pixel.
  const std::vector<std::uint8_t> opaque = ImageGL::Solid(2, 2, 1, 2, 3, 255);
  const std::uint8_t* levels[] = {opaque.data()};
  image_t* rgb = R_CreateImage("rgb", levels, 2, 2, 1, Params(0, FilterType::LINEAR));
  file = Save(rgb, "out/rgb.ktx");
  // The level size alone would not settle this: two rows of three-byte pixels, 6 bytes padded to
  // 8, also make 16.
  EXPECT_EQ(Word(file, 24), std::uint32_t(GL_RGBA));
  EXPECT_EQ(Word(file, 28), std::uint32_t(GL_RGB8));
  EXPECT_EQ(Word(file, 64), 16u);

  // Rows of three RGB16F pixels read back as floats: 36 bytes, 108 a level.
  image_t* half = R_AllocImage("half", true);
  GL_BindToChange(half);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16F, 3, 3, 0, GL_RGB, GL_FLOAT, nullptr);
  // Only level 0 exists, and GL's default minifying filter expects a mip chain, so the texture
  // would be incomplete without this.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  file = Save(half, "out/half.ktx");
  EXPECT_EQ(Word(file, 16), std::uint32_t(GL_FLOAT));
  EXPECT_EQ(Word(file, 64), 108u);

  // Outside the table nothing is written.
  image_t* srgb = R_AllocImage("srgb", true);
  GL_BindToChange(srgb);
  const std::uint8_t block[8] = {};
  glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, 4, 4, 0, 8, block);
  // A driver may refuse the format or store another one, so the refusal is tested only where the
  // texture really has it.
  if (LevelInt(srgb, 0, GL_TEXTURE_INTERNAL_FORMAT) == GL_COMPRESSED_SRGB_S3TC_DXT1_EXT) {
    EXPECT_TRUE(Save(srgb, "out/srgb.ktx").empty());
    EXPECT_TRUE(Warned("KTX image 'out/srgb.ktx' format '8c4c' is not supported"));
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(KtxExport, TheReaderGetsTheSameLevelsFacesAndBytes) {
  // A blockBytes of 0 stands for plain RGBA texels. Otherwise it is the size of one 4 × 4 block,
  // and levels is the number of levels handed to the image.
  struct Case {
    const char* name;
    uint32_t flag;
    int blockBytes;
    int size, levels;
    bool cube;
  };
  const Case cases[] = {
      {"texels", 0, 0, 8, 1, false},
      {"texelCube", 0, 0, 4, 1, true},
      {"dxt1", ImageFlags::BC1, 8, 16, 5, false},
      {"dxt5Cube", ImageFlags::BC3, 16, 8, 1, true},
      // A chain ending above 1 × 1: the file stops where the texture does.
      {"partial", ImageFlags::BC3, 16, 32, 3, false},
      {"rgtc", ImageFlags::BC5, 16, 8, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> texels(std::size_t(c.size * c.size) * 4);
    // 13 is odd, so 256 successive bytes all differ. The largest texel case is 8 * 8 * 4 = 256
    // bytes, so a shifted or swapped row cannot match by chance.
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = std::uint8_t(i * 13);
    BlockChain blocks = Blocks(c.size, c.size, c.blockBytes == 0 ? 16 : c.blockBytes, c.levels);
    const std::uint8_t* data = c.blockBytes == 0 ? texels.data() : blocks.pointers[0];
    const std::uint8_t* faces[6];
    // The flat texel case uses this array too, with faces[0] as its only level.
    std::fill_n(faces, 6, data);
    image_t* image =
        c.cube
            ? R_CreateCubeImage(c.name, faces, c.size, c.size, Params(c.flag, FilterType::LINEAR))
            : R_CreateImage(c.name, c.blockBytes == 0 ? faces : blocks.pointers.data(), c.size,
                            c.size, c.levels, Params(c.flag));
    const std::string fileName = std::string("out/") + c.name + ".ktx";
    SaveImageKTX(fileName, image);
    auto read = Load(fileName);
    // Leaves the whole test, as the comparisons below would read through a null pointer.
    ASSERT_NE(read->pic[0], nullptr);
    EXPECT_EQ(read->width, c.size);
    EXPECT_EQ(read->layers, c.cube ? 6 : 0);
    const int levels = c.blockBytes == 0 && !c.cube ? 4 : c.levels;  // texels get a chain
    EXPECT_EQ(read->mips, levels);
    const int faceCount = c.cube ? 6 : 1;
    // Generated levels have no source bytes to compare with. For "texels" the file holds four
    // levels, but only the first is checked.
    for (int level = 0; level < std::min(levels, c.levels); ++level) {
      const int s = std::max(1, c.size >> level);
      // Sides round up to whole blocks: "rgtc" has sides 8, 4, 2 and 1, which give 64, 16, 16 and
      // 16 bytes.
      const std::size_t bytes =
          c.blockBytes == 0
              ? std::size_t(s * s) * 4
              : std::size_t((s + 3) / 4) * std::size_t((s + 3) / 4) * std::size_t(c.blockBytes);
      const std::uint8_t* expected =
          c.blockBytes == 0 ? texels.data() : blocks.pointers[std::size_t(level)];
      for (int face = 0; face < faceCount; ++face) {
        // Pictures are ordered by level, then by face: face 2 of level 1 in a cube would be
        // picture 8.
        EXPECT_EQ(std::memcmp(read->pic[level * faceCount + face], expected, bytes), 0)
            << "level " << level << " face " << face;
      }
    }
  }
}

TEST_F(KtxExport, ExportedTexturesGoToTexexp) {
  // The setting has to be on before the renderer starts, or the built-in images would be created
  // without being exported.
  Restart({{"r_exportTextures", "1"}});
  const std::vector<std::uint8_t> pixels = ImageGL::Solid(4, 4, 9, 8, 7, 6);
  const std::uint8_t* levels[] = {pixels.data()};
  R_CreateImage("textures/a_b.tga", levels, 4, 4, 1, Params(0, FilterType::NEAREST));
  // Both the slash and the underscore of the image name become 'z', so the export lands directly
  // in texexp. The old extension stays in front of ".ktx".
  auto read = Load("texexp/textureszazb.tga.ktx");
  ASSERT_NE(read->pic[0], nullptr);
  EXPECT_EQ(std::memcmp(read->pic[0], pixels.data(), pixels.size()), 0);
  // The built-ins were exported too.
  EXPECT_TRUE(FsTest::ReadDiskFile(home_ / "texexp/zdefault.ktx").size() > 64);
}

}  // namespace
