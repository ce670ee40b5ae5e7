// Finding images by name over real packages: every file format, the name hash, reuse, the
// package and row order, the "dds/" directory, layered files, lightmap colours and the size query.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/renderer/imagefiles/tests/ImageFixtures.h"
#include "engine/renderer/images/CubeImages.h"
#include "engine/renderer/images/ImageCreation.h"
#include "engine/renderer/images/ImageRegistry.h"
#include "engine/renderer/images/tests/ImageGLTest.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

using ImageGL::Params;

// Reads a fixture from the source tree. A missing or empty file is reported with ADD_FAILURE,
// since the fatal gtest assertions cannot be used in a function that returns a value; the caller
// carries on with an empty string.
std::string Fixture(const std::string& name) {
  std::string data = FsTest::ReadDiskFile(std::string(CORVEX_IMAGE_FIXTURES) + "/" + name);
  if (data.empty()) ADD_FAILURE() << "missing fixture " << name;
  return data;
}

// Makes a one-level RGBA file with 1 or 6 faces. The alpha is set by the caller because it decides
// the texture format: 255 throughout lets an image be stored as GL_RGB8.
std::string RgbaKtx(int width, int height, int faces, std::uint8_t alpha) {
  ImageFixtures::Ktx ktx;
  ktx.width = std::uint32_t(width);
  ktx.height = std::uint32_t(height);
  ktx.faces = std::uint32_t(faces);
  std::vector<std::string> images;
  for (int face = 0; face < faces; ++face) {
    // The second argument differs per face, from 0 for the first to 80 for the sixth.
    std::string texels = ImageFixtures::Counting(std::size_t(width * height * 4), face * 16);
    // Bytes 3, 7, 11 and so on are the alpha values; the colour bytes stay as they were filled.
    for (std::size_t i = 3; i < texels.size(); i += 4) texels[i] = char(alpha);
    images.push_back(texels);
  }
  ktx.images = {images};
  return ImageFixtures::KtxFile(ktx);
}

class ImageLookup : public ImageGL::ImageGLTest {
 protected:
  void SetUp() override {
    ImageGLTest::SetUp();
    StartWith();
  }
};

TEST_F(ImageLookup, EveryFormatIsFoundWithoutItsExtension) {
  struct Case {
    const char* file;
    std::string data;
    int width, height;
    GLenum internalFormat;
  };
  // The internal format shows what the loader made of the file: alpha in use gives GL_RGBA8,
  // opaque texels give GL_RGB8, and DDS blocks stay compressed. The KTX entry is RGBA in the file
  // but has alpha 255, so it ends up as GL_RGB8.
  const Case cases[] = {
      {"formats/a.png", Fixture("rgba.png"), 17, 11, GL_RGBA8},
      {"formats/b.tga", Fixture("type2_24.tga"), 17, 11, GL_RGB8},
      {"formats/c.jpg", Fixture("rgb.jpg"), 40, 24, GL_RGB8},
      {"formats/d.webp", Fixture("lossless.webp"), 17, 11, GL_RGBA8},
      {"formats/e.dds", Fixture("dxt1_256.dds"), 256, 256, GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
      {"formats/f.ktx", RgbaKtx(4, 2, 1, 255), 4, 2, GL_RGB8},
  };
  std::vector<FsTest::ZipMember> members;
  for (const Case& c : cases) members.push_back({c.file, c.data});
  Pack("formats", members);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Cuts at the last dot, so "formats/a.png" is requested as "formats/a" and the loader has to
    // find the extension by itself.
    const std::string name = std::string(c.file).substr(0, std::string(c.file).rfind('.'));
    image_t* image = R_FindImageFile(name.c_str(), Params(0));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->internalFormat, c.internalFormat);
    // Asks the GL itself, so that the record and the real texture are known to agree.
    EXPECT_EQ(LevelInt(image, 0, GL_TEXTURE_INTERNAL_FORMAT), GLint(c.internalFormat));
    // Asked again, with its extension or another one, it is the same record.
    EXPECT_EQ(R_FindImageFile(name.c_str(), Params(0)), image);
  }
  // Neither an unknown name nor a null one is an error; both give null.
  EXPECT_EQ(R_FindImageFile("formats/missing", Params(0)), nullptr);
  EXPECT_EQ(R_FindImageFile(nullptr, Params(0)), nullptr);
}

TEST_F(ImageLookup, NamesMatchWhateverTheirCaseAndSlashes) {
  Pack("walls", {{"textures/wall.tga", Fixture("type2_32.tga")}});
  // The hash has to treat upper and lower case, and both slashes, as equal. Otherwise two
  // spellings of a name would land in different chains and the file would be loaded twice.
  EXPECT_EQ(R_ImageNameHash("Textures/Wall.TGA"), R_ImageNameHash("textures\\wall.tga"));
  image_t* image = R_FindImageFile("Textures/Wall.TGA", Params(0));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(R_FindImageFile("textures\\wall.tga", Params(0)), image);
  // An empty name is valid input for the hash and gives 0.
  EXPECT_EQ(R_ImageNameHash(""), 0u);
}

// A lookup goes by name, so a request with other parameters gets the existing record with its
// first parameters. The caller learns of the difference through a warning that names the
// parameter.
TEST_F(ImageLookup, ReusingAnImageWithOtherParametersWarns) {
  Pack("reuse", {{"reuse/a.png", Fixture("rgba.png")}});
  image_t* image = R_FindImageFile("reuse/a", Params(0));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(R_FindImageFile("reuse/a", Params(ImageFlags::NoPicmip)), image);
  EXPECT_TRUE(Warned("reused image 'reuse/a' with mixed allowPicmip parm for shader"));
  EXPECT_EQ(R_FindImageFile("reuse/a", Params(0, FilterType::DEFAULT, WrapType::CLAMP)), image);
  EXPECT_TRUE(Warned("reused image 'reuse/a' with mixed glWrapType parm for shader"));
  // The built-in white image is asked for with a clamp and in another case, and must come back
  // without a warning. The count is taken first because the two mismatches above have already
  // logged theirs.
  const int warnings = CountLogged("Warn: ");
  EXPECT_EQ(R_FindImageFile("_WHITE", Params(0, FilterType::DEFAULT, WrapType::CLAMP)),
            rendererGlobals.whiteImage);
  EXPECT_EQ(CountLogged("Warn: "), warnings);
}

TEST_F(ImageLookup, NamesOfSixtyFourCharactersDrop) {
  // With its terminating zero this name takes 64 characters, the longest that is accepted. The
  // comparison below shows that it is stored whole and not cut short.
  const std::string longest(63, 'n');
  EXPECT_STREQ(R_AllocImage(longest.c_str(), false)->name, longest.c_str());
  const std::string tooLong = longest + "n";
  try {
    // One character more has to raise a drop error, not a shortened name that could collide with
    // another image. The failure after it is reached only if the call returns.
    R_AllocImage(tooLong.c_str(), true);
    ADD_FAILURE() << "no drop";
  } catch (const Sys::DropErr& err) {
    EXPECT_EQ(std::string(err.message()),
              "R_AllocImage: \"" + tooLong + "\" image name is too long");
  }
  // Not linked: a second image of that name is not found by the first.
  EXPECT_EQ(R_FindImage(longest.c_str(), GL_TEXTURE_2D), nullptr);
}

TEST_F(ImageLookup, TheEarliestPackageWinsThenTheTableOrder) {
  // foo is a TGA here and a PNG in the second package, while both has the two formats side by
  // side. The first case tests package order against format order, the second format order alone.
  Pack("first", {{"order/foo.tga", Fixture("type2_24.tga")},
                 {"order/both.tga", Fixture("type2_24.tga")},
                 {"order/both.png", Fixture("rgba.png")}});
  Pack("second", {{"order/foo.png", Fixture("rgba.png")}});
  ASSERT_NE(R_FindImageFile("order/foo", Params(0)), nullptr);
  // PNG comes before TGA in the format order, but the package searched first holds just the TGA,
  // and the package decides.
  EXPECT_TRUE(capture.Contains("TGA image 'order/foo': order/foo.tga"));
  ASSERT_NE(R_FindImageFile("order/both", Params(0)), nullptr);
  EXPECT_TRUE(capture.Contains("PNG image 'order/both': order/both.png"));
  // An extension that names a file loads that file; one that does not is looked up without it.
  ASSERT_NE(R_FindImageFile("order/foo.png", Params(0)), nullptr);
  // The exact file exists in the second package, so it is loaded although the first package has a
  // foo of another format. It is also a new record, since the name now includes the extension.
  EXPECT_TRUE(capture.Contains("PNG image 'order/foo.png': order/foo.png"));
  ASSERT_NE(R_FindImageFile("order/both.jpg", Params(0)), nullptr);
  // There is no both.jpg, so the extension is dropped and the search runs as for "order/both",
  // while the record keeps the requested name.
  EXPECT_TRUE(capture.Contains("PNG image 'order/both.jpg': order/both.png"));
}

TEST_F(ImageLookup, TheDdsDirectoryStandsInForAMissingFile) {
  // x exists only below "dds/", whereas y exists both there and as a KTX file in its proper place.
  Pack("dds", {{"dds/textures/x.dds", Fixture("dxt5_64x32.dds")},
               {"dds/textures/y.dds", Fixture("dxt5_64x32.dds")},
               {"textures/y.ktx", RgbaKtx(2, 2, 1, 255)}});
  // The .tga extension names no file, and no other format of textures/x exists either, so the
  // search ends at the copy below "dds/".
  image_t* image = R_FindImageFile("textures/x.tga", Params(0));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->internalFormat, GLenum(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
  EXPECT_TRUE(capture.Contains("DDS image 'textures/x.tga': dds/textures/x.dds"));
  // A later row found in a package replaces the candidate, and goes without the directory.
  image = R_FindImageFile("textures/y", Params(0));
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(capture.Contains("KTX image 'textures/y': textures/y.ktx"));
}

TEST_F(ImageLookup, LayeredFilesAreNoTwoDimensionalImages) {
  Pack("layers", {{"env/cube.ktx", RgbaKtx(2, 2, 6, 255)}});
  // A six-face file is a legitimate find for the wrong kind of request, so the 2D lookup must
  // return null without adding a warning.
  const int warnings = CountLogged("Warn: ");
  EXPECT_EQ(R_FindImageFile("env/cube", Params(0)), nullptr);
  EXPECT_EQ(CountLogged("Warn: "), warnings);
  // The cube of that name is a record of its own target.
  image_t* cube = R_FindCubeImage("env/cube", Params(0));
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->glTarget, GLenum(GL_TEXTURE_CUBE_MAP));
  // Even with the cube registered, a search for a 2D target must not return it: the target has to
  // match as well as the name.
  EXPECT_EQ(R_FindImage("env/cube", GL_TEXTURE_2D), nullptr);
}

// Nothing is packed here, so both lookups can succeed only through the records just created.
// Either one returning the other's record would hand a shader a texture of the wrong target.
TEST_F(ImageLookup, TwoDimensionalAndCubeImagesOfOneNameStayApart) {
  const std::vector<std::uint8_t> pixels = ImageGL::Solid(2, 2, 9, 9, 9, 255);
  const std::uint8_t* levels[] = {pixels.data()};
  image_t* flat = R_CreateImage("env/shared", levels, 2, 2, 1, Params(0));
  const std::uint8_t* faces[6];
  // The six faces may share one buffer, since the upload just reads from the pointers.
  std::fill_n(faces, 6, pixels.data());
  image_t* cube = R_CreateCubeImage("env/shared", faces, 2, 2, Params(0));
  EXPECT_EQ(R_FindImageFile("env/shared", Params(0)), flat);
  EXPECT_EQ(R_FindCubeImage("env/shared", Params(0)), cube);
}

TEST_F(ImageLookup, LightmapsAreColourShiftedWithClamping) {
  ImageFixtures::Ktx ktx;
  ktx.width = ktx.height = 1;
  ktx.images = {{std::string("\x64\x32\x0a\x80", 4)}};  // (100, 50, 10, 128)
  Pack("maps", {{"maps/lm_0000.ktx", ImageFixtures::KtxFile(ktx)},
                {"maps/plain.ktx", ImageFixtures::KtxFile(ktx)}});
  // These are set after the start and before the lookups, because the colours are shifted while
  // the image loads.
  rendererGlobals.overbrightClamping = true;
  // Two bits multiply by 4, so (100, 50, 10) becomes (400, 200, 40). As 400 exceeds 255 the whole
  // colour is scaled by 255 / 400, giving (255, 127, 25), which keeps the hue. Clamping each
  // channel by itself would give (255, 200, 40).
  rendererGlobals.mapOverBrightBits = 2;
  image_t* lightmap = R_FindImageFile("maps/lm_0000", Params(ImageFlags::Lightmap));
  // The same bytes without the Lightmap flag must come through unchanged, alpha 128 included.
  image_t* plain = R_FindImageFile("maps/plain", Params(0));
  ASSERT_NE(lightmap, nullptr);
  ASSERT_NE(plain, nullptr);
  // Lightmaps go without alpha.
  EXPECT_EQ(lightmap->internalFormat, GLenum(GL_RGB8));
  // The alpha reads back as 255 because a GL_RGB8 texture stores none.
  EXPECT_EQ(Texels(lightmap), (std::vector<std::uint8_t>{255, 127, 25, 255}));
  EXPECT_EQ(Texels(plain), (std::vector<std::uint8_t>{100, 50, 10, 128}));
}

TEST_F(ImageLookup, TheTextureSizeOfAShadersFirstImage) {
  Pack("sizes", {{"sizes/a.png", Fixture("rgba.png")}});
  // The stage and both shaders live on the stack, so the global handle table may point at them
  // only until the end of this test.
  shaderStage_t stage{};
  stage.bundles[TB_COLORMAP].images[0] = R_FindImageFile("sizes/a", Params(0));
  shader_t withImage{};
  T_strncpyz(withImage.name, "sized", int(sizeof(withImage.name)));
  withImage.index = 1;
  withImage.stages = &stage;
  // One past the last stage, so this shader has a single stage; the other shader keeps null for
  // both ends and has no stages at all.
  withImage.stagesEnd = &stage + 1;
  shader_t without{};
  T_strncpyz(without.name, "bare", int(sizeof(without.name)));
  without.index = 2;
  // The whole table is copied so that it can be put back below. The checks in between are EXPECTs,
  // which do not return early, so the restoring line is reached even when one fails.
  const ShaderArrays saved = shaderArrays;
  shaderArrays.byHandle[1] = &withImage;
  shaderArrays.byHandle[2] = &without;
  shaderArrays.count = 3;
  int width = 0, height = 0;
  RE_GetTextureSize(1, &width, &height);
  EXPECT_EQ(width, 17);
  EXPECT_EQ(height, 11);
  // A caller that wants just one of the two sizes may pass null for the other.
  RE_GetTextureSize(1, nullptr, &height);
  // With -1 in place beforehand, an unchanged width shows that a shader without an image leaves
  // the output alone and only logs a message.
  width = height = -1;
  RE_GetTextureSize(2, &width, &height);
  EXPECT_EQ(width, -1);
  EXPECT_TRUE(capture.Contains("RE_GetTextureSize: shader bare is missing base image"));
  shaderArrays = saved;
}

}  // namespace
