// What the upload gives the GL, read back: the levels kept, the formats, filters, wraps and
// borders, normal maps, and the fallbacks on GLs that lack a capability (overridden here).
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/renderer/Renderer.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/TextureSampling.h"
#include "engine/renderer/images/BuiltinImages.h"
#include "engine/renderer/images/ImageCreation.h"
#include "engine/renderer/images/pixels/BlockConversion.h"
#include "engine/renderer/images/tests/ImageGLTest.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

using ImageGL::BlockChain;
using ImageGL::Blocks;
using ImageGL::Params;
using ImageGL::Settings;
using ImageGL::Solid;

// An RGBA chain of levels from size down to 1 × 1.
struct TexelChain {
  // Owns the texels; the pointers below refer to these buffers. A copy of the chain would still
  // point into the original, so it is built in place and must outlive the upload.
  std::vector<std::vector<std::uint8_t>> levels;
  std::vector<const std::uint8_t*> pointers;
  // A count of 0 builds the full chain, and another value stops it early: size 64 gives the seven
  // levels 64, 32 and so on to 1, while a count of 1 gives just the 64. The red of a level is its
  // size cut to a byte, which lets a test tell from one texel which level was uploaded.
  explicit TexelChain(int size, int count = 0) {
    for (int s = size; s >= 1 && (count == 0 || int(levels.size()) < count); s /= 2) {
      levels.push_back(Solid(s, s, std::uint8_t(s), 0, 0, 255));
    }
    for (const auto& level : levels) pointers.push_back(level.data());
  }
  int Count() const { return int(levels.size()); }
};

class ImageUpload : public ImageGL::ImageGLTest {};

// Each case uploads the same sizes twice, as texels and as DXT1 blocks, under its own renderer
// settings. Levels are skipped from the top of the chain, so a source with a single level has
// nothing to skip and keeps its size.
TEST_F(ImageUpload, LevelsAreDroppedOnlyWhereTheSourceCarriesThem) {
  struct Case {
    const char* name;
    Settings settings;
    int size, levels;  // of the source (0 levels: the whole chain)
    imageParams_t params;
    // Expected width of level 0 in the GL, and the number of levels left from there down to 1 × 1.
    int uploaded, uploadedLevels;
  };
  imageParams_t minimum = Params(0);
  // With r_picMip 3 a size of 64 would drop to 8; the minimum stops it at 16, which leaves the
  // levels 16, 8, 4, 2 and 1.
  minimum.minDimension = 16;
  imageParams_t maximum = Params(0);
  maximum.maxDimension = 32;
  imageParams_t both = Params(0);
  // When the cvar replaces the minimum by the maximum, the floor rises from 8 to 16. Picmip 3 then
  // ends at 16, not at 8.
  both.minDimension = 8;
  both.maxDimension = 16;
  // Picmip 2 turns 64 into 64 / 4 = 16. In the window cases 1024 halves to 512, and a further step
  // to 256 would be narrower than the 320 of the window, so mode 1 stops at 512 and mode 2 goes on
  // to 256.
  const Case cases[] = {
      {"OneLevelKeepsItsSize", {{"r_picMip", "2"}}, 64, 1, Params(0), 64, 1},
      {"ChainLosesTwo", {{"r_picMip", "2"}}, 64, 0, Params(0), 16, 5},
      {"NoPicmip", {{"r_picMip", "2"}}, 64, 0, Params(ImageFlags::NoPicmip), 64, 7},
      {"MinimumStopsPicmip", {{"r_picMip", "3"}}, 64, 0, minimum, 16, 5},
      {"MaxDimensionCvar", {{"r_imageMaxDimension", "16"}}, 64, 0, Params(0), 16, 5},
      {"MaterialMaximum", {}, 64, 0, maximum, 32, 6},
      {"MaterialMaximumIgnored", {{"r_ignoreMaterialMaxDimension", "1"}}, 64, 0, maximum, 64, 7},
      {"MinimumIgnored",
       {{"r_picMip", "3"}, {"r_ignoreMaterialMinDimension", "1"}},
       64,
       0,
       minimum,
       8,
       4},
      {"MinimumReplacedByMaximum",
       {{"r_picMip", "3"}, {"r_replaceMaterialMinDimensionIfPresentWithMaxDimension", "1"}},
       64,
       0,
       both,
       16,
       5},
      // The window is 320 × 240: mode 1 stays at or above it, mode 2 at or below.
      {"FitScreenAbove", {}, 1024, 0, Params(ImageFlags::FitScreen), 512, 10},
      {"FitScreenBelow",
       {{"r_imageFitScreen", "2"}},
       1024,
       0,
       Params(ImageFlags::FitScreen),
       256,
       9},
      {"FitScreenOff",
       {{"r_imageFitScreen", "0"}, {"r_picMip", "1"}},
       1024,
       0,
       Params(ImageFlags::FitScreen),
       1024,
       11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The renderer is started anew for each case, so the cvars are in place before an image is
    // created.
    StartWith(c.settings);
    TexelChain chain(c.size, c.levels);
    image_t* image =
        R_CreateImage(c.name, chain.pointers.data(), c.size, c.size, chain.Count(), c.params);
    // The record keeps the size of the source; only the uploaded size follows the dropped levels.
    EXPECT_EQ(image->width, c.size);
    EXPECT_EQ(image->uploadedWidth, c.uploaded);
    EXPECT_EQ(LevelInt(image, 0, GL_TEXTURE_WIDTH), c.uploaded);
    // Texel levels are generated down to 1 × 1; the first one is the carried level of that size.
    EXPECT_EQ(Texels(image)[0], std::uint8_t(c.levels == 1 ? c.size : c.uploaded));
    // With fitting turned off the flag is exchanged for NoPicmip. That is why this case stays at
    // 1024 although r_picMip is 1.
    if (std::string(c.name) == "FitScreenOff") {
      EXPECT_EQ(image->flags & (ImageFlags::FitScreen | ImageFlags::NoPicmip),
                uint32_t(ImageFlags::NoPicmip));
    }
    // The same with blocks: no levels are generated, so the count shows what was kept.
    BlockChain blocks = Blocks(c.size, c.size, 8, chain.Count());
    // A copy, so that the BC1 flag is added for this upload alone and the case's parameters stay
    // as listed.
    imageParams_t blockParams = c.params;
    blockParams.flags |= ImageFlags::BC1;
    image_t* compressed =
        R_CreateImage((std::string(c.name) + "_dxt1").c_str(), blocks.pointers.data(), c.size,
                      c.size, chain.Count(), blockParams);
    EXPECT_EQ(compressed->uploadedWidth, c.uploaded);
    // The maximum level is an index, so five kept levels give 4 and a single one gives 0.
    EXPECT_EQ(TexInt(compressed, GL_TEXTURE_MAX_LEVEL), c.levels == 1 ? 0 : c.uploadedLevels - 1);
    // Stopping and then resetting the cvars keeps one case's settings from reaching the next.
    Stop(true);
    ResetSettings();
  }
}

// With texels and no format flag, the alpha values decide between GL_RGB8 and GL_RGBA8. With a
// format flag, or with no texels to look at, the choice is made from the flags alone.
TEST_F(ImageUpload, TheFormatFollowsTheFlagsAndTheTexels) {
  StartWith();
  const std::vector<std::uint8_t> opaque = Solid(4, 4, 1, 2, 3, 255);
  std::vector<std::uint8_t> translucent = opaque;
  // Byte 7 is the alpha of the second texel. A single value of 254 among sixteen texels is enough
  // to need an alpha channel.
  translucent[7] = 254;
  struct Case {
    const char* name;
    uint32_t flags;
    // Null asks for storage without contents, as for a render target.
    const std::vector<std::uint8_t>* pixels;
    GLenum internalFormat;
    bool hasAlpha;
  };
  // KeepAlpha forces an alpha channel onto opaque texels and Lightmap refuses one for translucent
  // texels, so both flags override what the scan finds.
  const Case cases[] = {
      {"Opaque", 0, &opaque, GL_RGB8, false},
      {"KeepAlpha", ImageFlags::KeepAlpha, &opaque, GL_RGBA8, true},
      {"Translucent", 0, &translucent, GL_RGBA8, true},
      {"Lightmap", ImageFlags::Lightmap, &translucent, GL_RGB8, false},
      {"Storage", 0, nullptr, GL_RGBA8, true},
      {"Half", ImageFlags::RGBA16F, nullptr, GL_RGBA16F, true},
      {"Float", ImageFlags::RGBA32F, nullptr, GL_RGBA32F, true},
      {"TwoHalves", ImageFlags::TwoComp16F, nullptr, GL_RG16F, false},
      {"TwoFloats", ImageFlags::TwoComp32F, nullptr, GL_RG32F, false},
      {"OneHalf", ImageFlags::OneComp16F, nullptr, GL_R16F, false},
      {"OneFloat", ImageFlags::OneComp32F, nullptr, GL_R32F, false},
      {"Depth16", ImageFlags::Depth16, nullptr, GL_DEPTH_COMPONENT16, false},
      {"Depth24", ImageFlags::Depth24, nullptr, GL_DEPTH_COMPONENT24, false},
      {"DepthStencil", ImageFlags::DepthStencil, nullptr, GL_DEPTH24_STENCIL8, false},
      {"Integer", ImageFlags::RGBA32UI, nullptr, GL_RGBA32UI, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint8_t* levels[] = {c.pixels != nullptr ? c.pixels->data() : nullptr};
    // For storage the list of levels itself is null, not a list holding a null pointer.
    image_t* image = R_CreateImage(c.name, c.pixels != nullptr ? levels : nullptr, 4, 4, 1,
                                   Params(c.flags, FilterType::NEAREST));
    EXPECT_EQ(image->internalFormat, c.internalFormat);
    EXPECT_EQ(LevelInt(image, 0, GL_TEXTURE_INTERNAL_FORMAT), GLint(c.internalFormat));
    EXPECT_EQ((image->flags & ImageFlags::HasAlpha) != 0, c.hasAlpha);
  }
  // The GL keeps an error until it is read, so one check here covers the uploads of the whole
  // loop.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ImageUpload, EveryCubeFaceIsCheckedForAlpha) {
  StartWith();
  const std::vector<std::uint8_t> opaque = Solid(2, 2, 5, 5, 5, 255);
  const std::vector<std::uint8_t> probe = Solid(2, 2, 5, 5, 5, 40);
  // Just the fourth face has alpha below 255. A check that stopped at the first face would choose
  // GL_RGB8 and lose it.
  const std::uint8_t* faces[6] = {opaque.data(), opaque.data(), opaque.data(),
                                  probe.data(),  opaque.data(), opaque.data()};
  image_t* cube = R_CreateCubeImage("probe", faces, 2, 2, Params(0));
  EXPECT_EQ(cube->internalFormat, GLenum(GL_RGBA8));
  // Byte 3 is the alpha of the first texel, read from the face that carries the 40.
  EXPECT_EQ(Texels(cube, 0, 3)[3], 40);
  const std::uint8_t* opaqueFaces[6];
  std::fill_n(opaqueFaces, 6, opaque.data());
  EXPECT_EQ(R_CreateCubeImage("opaque", opaqueFaces, 2, 2, Params(0))->internalFormat,
            GLenum(GL_RGB8));
  // A compressed cube gives every face at every level the same size.
  BlockChain blocks = Blocks(8, 8, 16, 1);
  const std::uint8_t* blockFaces[6];
  // An 8 × 8 face of DXT5 is four blocks of 16 bytes; the six faces share that one buffer.
  std::fill_n(blockFaces, 6, blocks.pointers[0]);
  image_t* dxt5 = R_CreateCubeImage("dxt5cube", blockFaces, 8, 8, Params(ImageFlags::BC3));
  // The queries below read from the bound texture, so the cube has to be bound first. The six face
  // targets are consecutive values from positive X on, which is why adding the index works.
  GL_BindToChange(dxt5);
  for (int face = 0; face < 6; ++face) {
    GLint width = 0;
    glGetTexLevelParameteriv(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_TEXTURE_WIDTH,
                             &width);
    EXPECT_EQ(width, 8) << face;
  }
  EXPECT_EQ(dxt5->internalFormat, GLenum(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
}

// Images with the default filter follow the texture mode, both when they are created and when the
// mode changes later. Images with a filter of their own keep it throughout.
TEST_F(ImageUpload, FiltersFollowTheTextureModeFromTheFirstFrame) {
  StartWith();
  const std::vector<std::uint8_t> pixels = Solid(4, 4, 1, 1, 1, 255);
  const std::uint8_t* levels[] = {pixels.data()};
  image_t* mipmapped = R_CreateImage("mipmapped", levels, 4, 4, 1, Params(0));
  image_t* linear = R_CreateImage("linear", levels, 4, 4, 1, Params(0, FilterType::LINEAR));
  image_t* nearest = R_CreateImage("nearest", levels, 4, 4, 1, Params(0, FilterType::NEAREST));
  // A value outside the known filters is warned about and treated as linear, so the texture is
  // still usable.
  image_t* unknown = R_CreateImage("unknown", levels, 4, 4, 1, Params(0, FilterType(7)));
  EXPECT_TRUE(Warned("unknown filter type for image 'unknown'"));
  // The start's mode until the first frame applies r_textureMode.
  EXPECT_EQ(TexInt(mipmapped, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
  EXPECT_EQ(TexInt(mipmapped, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  // One level was given, yet level 2 exists with width 1: the chain 4, 2, 1 was generated, as a
  // mipmapped filter needs it to be complete.
  EXPECT_EQ(LevelInt(mipmapped, 2, GL_TEXTURE_WIDTH), 1);
  EXPECT_EQ(TexInt(linear, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(TexInt(nearest, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
  EXPECT_EQ(TexInt(unknown, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  // Anisotropy is an optional extension, and asking for its parameter without it would raise a GL
  // error.
  if (configExt_.textureAnisotropyAvailable) {
    GLfloat anisotropy = 0;
    GL_BindToChange(mipmapped);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    EXPECT_EQ(anisotropy, configExt_.textureAnisotropy);
  }

  // The first frame applies the cvar's mode to images that already exist, the built-in default
  // image among them.
  GetRefAPI()->BeginFrame();
  EXPECT_EQ(TexInt(mipmapped, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(TexInt(rendererGlobals.defaultImage, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
  // Mode names are matched without regard to case. The mode sets both filters, so magnification
  // becomes nearest too.
  GL_TextureMode("gl_nearest_mipmap_nearest");
  EXPECT_EQ(TexInt(mipmapped, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_NEAREST);
  EXPECT_EQ(TexInt(mipmapped, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
  EXPECT_EQ(TexInt(linear, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  // Later uploads take the mode too.
  EXPECT_EQ(TexInt(R_CreateImage("later", levels, 4, 4, 1, Params(0)), GL_TEXTURE_MIN_FILTER),
            GL_NEAREST_MIPMAP_NEAREST);
  // An unknown name must leave the current mode in force, not fall back to some default.
  GL_TextureMode("GL_CUBIC");
  EXPECT_TRUE(Warned("bad filter name"));
  EXPECT_EQ(TexInt(mipmapped, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_NEAREST);
}

TEST_F(ImageUpload, WrapsAndBorderColours) {
  StartWith();
  struct Case {
    const char* name;
    // Plain integers, so that the table can also hold values such as 6 and 9 that are no wrap
    // type; they are cast when the parameters are filled.
    int s, t;
    GLint wrapS, wrapT;
    std::array<float, 4> border;
    const char* warning;
  };
  // The two axes are set separately, but a texture has one border colour. Different border clamps
  // on S and T therefore clash and are warned about, while a repeat with an edge clamp does not
  // clash. An unknown type falls back to repeat, on its own axis only.
  const Case cases[] = {
      {"rept", 0, 0, GL_REPEAT, GL_REPEAT, {0, 0, 0, 0}, nullptr},
      {"clmp", 1, 1, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, {0, 0, 0, 0}, nullptr},
      {"eclmp", 2, 2, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, {0, 0, 0, 0}, nullptr},
      {"1clmp", 3, 3, GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER, {1, 1, 1, 1}, nullptr},
      {"0clmp", 4, 4, GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER, {0, 0, 0, 1}, nullptr},
      {"a0clmp", 5, 5, GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER, {0, 0, 0, 0}, nullptr},
      {"bad", 6, 6, GL_REPEAT, GL_REPEAT, {0, 0, 0, 0}, "unknown wrap type for image 'bad'"},
      {"mixed", 0, 2, GL_REPEAT, GL_CLAMP_TO_EDGE, {0, 0, 0, 0}, nullptr},
      // The last border colour set wins: T's.
      {"borders",
       3,
       4,
       GL_CLAMP_TO_BORDER,
       GL_CLAMP_TO_BORDER,
       {0, 0, 0, 1},
       "mismatched wrap types for image 'borders'"},
      {"badT",
       1,
       9,
       GL_CLAMP_TO_EDGE,
       GL_REPEAT,
       {0, 0, 0, 0},
       "unknown wrap type for image 'badT' axis T"},
  };
  const std::vector<std::uint8_t> pixels = Solid(2, 2, 1, 1, 1, 255);
  const std::uint8_t* levels[] = {pixels.data()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    imageParams_t params = Params(0, FilterType::LINEAR);
    params.wrapS = WrapType(c.s);
    params.wrapT = WrapType(c.t);
    image_t* image = R_CreateImage(c.name, levels, 2, 2, 1, params);
    EXPECT_EQ(TexInt(image, GL_TEXTURE_WRAP_S), c.wrapS);
    EXPECT_EQ(TexInt(image, GL_TEXTURE_WRAP_T), c.wrapT);
    std::array<float, 4> border{};
    // Reads from whichever texture is bound to GL_TEXTURE_2D, so this has to follow the calls on
    // the same image. The components are 0 or 1, which makes an exact comparison of floats sound.
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border.data());
    EXPECT_EQ(border, c.border);
    if (c.warning != nullptr) {
      EXPECT_TRUE(Warned(c.warning));
    }
  }
}

// The cvar replaces the texture at GL_Bind, which is meant for drawing. An upload has to bypass
// that, or it would overwrite the black image and leave the new texture empty.
TEST_F(ImageUpload, NoBindBindsTheBlackImageButUploadsGoToTheirOwn) {
  StartWith();
  const std::vector<std::uint8_t> pixels = Solid(2, 2, 1, 2, 3, 255);
  const std::uint8_t* levels[] = {pixels.data()};
  image_t* image = R_CreateImage("nobind", levels, 2, 2, 1, Params(0, FilterType::LINEAR));
  Cvar_Set("r_nobind", "1");
  ASSERT_EQ(r_nobind->integer, 1);
  // Selects the unit first, so that the bind and the query of the binding concern the same one.
  GL_SelectTexture(0);
  GL_Bind(image);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), rendererGlobals.blackImage->glTexture);
  // Created while the cvar is still on; reading back its own pixels shows that the upload reached
  // its own texture.
  image_t* later = R_CreateImage("nobindLater", levels, 2, 2, 1, Params(0, FilterType::LINEAR));
  EXPECT_EQ(Texels(later), pixels);
  // Turned off again so that the setting does not affect what follows.
  Cvar_Set("r_nobind", "0");
}

TEST_F(ImageUpload, NormalMapsAreRenormalised) {
  StartWith();
  // Decoded to the range -1 to 1, red 188 is about 0.47 and the other two are about 0. Scaled to
  // length 1 the vector points along X, so red becomes 255 and 128 stays 128. The alpha of 77 is
  // no part of the normal and must stay.
  const std::vector<std::uint8_t> pixels = Solid(2, 2, 188, 128, 128, 77);
  const std::uint8_t* levels[] = {pixels.data()};
  image_t* image =
      R_CreateImage("normals", levels, 2, 2, 1, Params(ImageFlags::NormalMap, FilterType::LINEAR));
  EXPECT_EQ(Texels(image), Solid(2, 2, 255, 128, 128, 77));
}

TEST_F(ImageUpload, TheGLMaximumHalvesTexelsAndDropsWholeBlockLevels) {
  StartWith();
  const int saved = glConfig.maxTextureSize;
  // Lowered after the start, which has filled in the GL's real limit. The saved value goes back at
  // the end, because other code reads the same global.
  glConfig.maxTextureSize = 16;
  // The chain has seven levels but the upload below is told of one, so the 16 × 16 level must not
  // be used. The red of 64 proves that the texels were scaled down from level 0; the ready-made
  // level would read 16.
  TexelChain chain(64);
  image_t* texels =
      R_CreateImage("big", chain.pointers.data(), 64, 64, 1, Params(ImageFlags::NoPicmip));
  EXPECT_EQ(texels->uploadedWidth, 16);
  EXPECT_EQ(Texels(texels)[0], 64);  // resampled from the level given
  // Blocks cannot be halved like texels, so the upload starts at the first level that fits.
  // Dropping 64 and 32 leaves 16, 8, 4, 2 and 1, hence a maximum level of 4.
  BlockChain blocks = Blocks(64, 64, 8, 7);
  image_t* chainOfBlocks = R_CreateImage("bigBlocks", blocks.pointers.data(), 64, 64, 7,
                                         Params(ImageFlags::NoPicmip | ImageFlags::BC1));
  EXPECT_EQ(LevelInt(chainOfBlocks, 0, GL_TEXTURE_WIDTH), 16);
  EXPECT_EQ(TexInt(chainOfBlocks, GL_TEXTURE_MAX_LEVEL), 4);
  // The only level is 64 wide and exceeds the limit, so there are no blocks to upload. The image
  // still gets a record, with an uploaded width of 16, and a warning.
  image_t* oneLevel = R_CreateImage("bigBlock", blocks.pointers.data(), 64, 64, 1,
                                    Params(ImageFlags::NoPicmip | ImageFlags::BC1));
  EXPECT_TRUE(Warned("compressed image 'bigBlock' has no level within the GL's largest size 16"));
  EXPECT_EQ(oneLevel->uploadedWidth, 16);
  glConfig.maxTextureSize = saved;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Capabilities start-up found, overridden for one test.
class Fallbacks : public ImageGL::ImageGLTest {
 protected:
  void SetUp() override {
    ImageGLTest::SetUp();
    StartWith();
    // Saved after the start, since start-up is what fills these in; the tests then switch single
    // capabilities off.
    savedExt_ = glConfigExt;
    savedCompression_ = glConfig.textureCompression;
  }
  void TearDown() override {
    // Put back before the base class shuts down, so that the shutdown sees the capabilities the
    // renderer was started with.
    glConfigExt = savedExt_;
    glConfig.textureCompression = savedCompression_;
    ImageGLTest::TearDown();
  }
  GLConfigExt savedExt_;
  int savedCompression_ = 0;
};

TEST_F(Fallbacks, WithoutRGTCBlocksAreConvertedOrDecoded) {
  glConfigExt.textureCompressionRGTCAvailable = false;
  // Red 255 everywhere in BC4: both end points 255.
  std::vector<std::uint8_t> bc4(8, 0);
  // The remaining six bytes hold the indices. Being zero they pick the first end point for all 16
  // texels.
  bc4[0] = bc4[1] = 255;
  const std::uint8_t* bc4Levels[] = {bc4.data()};
  image_t* red =
      R_CreateImage("bc4", bc4Levels, 4, 4, 1, Params(ImageFlags::BC4, FilterType::LINEAR));
  // A BC4 image is decoded to plain texels in this fallback, with red in the first channel and the
  // others 0.
  EXPECT_EQ(red->internalFormat, GLenum(GL_RGB8));
  EXPECT_EQ(Texels(red), Solid(4, 4, 255, 0, 0, 255));
  // BC5 is converted to DXT5 and stays compressed. Both use 16 bytes per block, and the four
  // levels 8, 4, 2 and 1 are kept.
  BlockChain bc5 = Blocks(8, 8, 16, 4);
  image_t* rg = R_CreateImage("bc5", bc5.pointers.data(), 8, 8, 4, Params(ImageFlags::BC5));
  EXPECT_EQ(rg->internalFormat, GLenum(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
  EXPECT_EQ(TexInt(rg, GL_TEXTURE_MAX_LEVEL), 3);
  // Four blocks in level 0.
  std::vector<std::uint8_t> stored(64), expected(64);
  // Reads from the bound texture, so it depends on the query of this image just before.
  glGetCompressedTexImage(GL_TEXTURE_2D, 0, stored.data());
  // The expected bytes come from the renderer's own converter. This checks that the upload used
  // that conversion on level 0, not that the conversion itself is right.
  R_ConvertBC5ToDXT5(bc5.levels[0].data(), expected.data(), 8, 8);
  EXPECT_EQ(stored, expected);
}

// Capabilities are switched off one after another, and the expected format shows the substitute
// chosen for each. A missing capability must end in a usable record, not in a failure.
TEST_F(Fallbacks, MissingTextureKindsWarnAndFallBack) {
  glConfigExt.textureFloatAvailable = false;
  EXPECT_EQ(R_CreateImage("float", nullptr, 4, 4, 1, Params(ImageFlags::RGBA16F))->internalFormat,
            GLenum(GL_RGBA8));
  EXPECT_TRUE(Warned("floating point image 'float' cannot be loaded"));
  // Float support is switched back on, since the next two cases need a float format that lacks
  // just the RG kind.
  glConfigExt.textureFloatAvailable = true;
  glConfigExt.textureRGAvailable = false;
  // Without RG textures, two components go into luminance and alpha and a single one into alpha,
  // so the float precision is kept.
  EXPECT_EQ(R_CreateImage("noRG", nullptr, 4, 4, 1, Params(ImageFlags::TwoComp16F))->internalFormat,
            GLenum(GL_LUMINANCE_ALPHA16F_ARB));
  EXPECT_EQ(R_CreateImage("noR", nullptr, 4, 4, 1, Params(ImageFlags::OneComp32F))->internalFormat,
            GLenum(GL_ALPHA32F_ARB));
  glConfigExt.textureIntegerAvailable = false;
  // For integers the requested format stays on the record and the warning is the only sign of the
  // missing capability.
  EXPECT_EQ(R_CreateImage("int", nullptr, 4, 4, 1, Params(ImageFlags::RGBA32UI))->internalFormat,
            GLenum(GL_RGBA32UI));
  EXPECT_TRUE(Warned("integer image 'int' cannot be loaded"));
  glConfigExt.textureRGBA16BlendAvailable = 0;
  EXPECT_EQ(R_CreateImage("rgba16", nullptr, 4, 4, 1, Params(ImageFlags::RGBA16))->internalFormat,
            GLenum(GL_RGBA8));
  EXPECT_TRUE(Warned("RGBA16 image 'rgba16' cannot be blended"));
  // Block data is never read as texels.
  glConfig.textureCompression = 0;
  BlockChain blocks = Blocks(4, 4, 8, 1);
  image_t* image =
      R_CreateImage("blocks", blocks.pointers.data(), 4, 4, 1, Params(ImageFlags::BC1));
  EXPECT_TRUE(Warned("compressed image 'blocks' cannot be loaded"));
  // The blocks must not be taken for RGBA texels: a 4 × 4 block has 8 bytes where texels would
  // need 64, so reading on would run past the buffer. The image gets the plain format used for
  // storage.
  EXPECT_EQ(image->internalFormat, GLenum(GL_RGBA8));
  // A call returns one error at a time, hence the loop. Errors raised by the formats tried above
  // would otherwise show up in a later check.
  while (glGetError() != GL_NO_ERROR) {
  }
}

TEST_F(Fallbacks, TheDepthPyramidHasEveryLevel) {
  // Set before the render targets are created again, because the start ran without it and the
  // pyramid depends on it.
  glConfigExt.usingMaterialSystem = true;
  R_CreateRenderTargetImages();
  image_t* depth = rendererGlobals.depthImage;
  ASSERT_NE(depth, nullptr);
  // 320 × 240: nine levels down to 1 × 1.
  EXPECT_EQ(rendererGlobals.depthImageLevels, 9);
  // Nearest must hold here because the levels are read as separate depth values.
  EXPECT_EQ(depth->filter, FilterType::NEAREST);
  for (int level = 0; level < 9; ++level) {
    EXPECT_EQ(LevelInt(depth, level, GL_TEXTURE_INTERNAL_FORMAT), GL_R32F) << level;
    // The widths are 320, 160, 80, 40, 20, 10, 5, 2 and 1. Each is rounded down, as the GL does
    // for mipmaps, and kept at 1 or more.
    EXPECT_EQ(LevelInt(depth, level, GL_TEXTURE_WIDTH), std::max(1, 320 >> level)) << level;
  }
}

class BindlessImages : public ImageGL::ImageGLTest {
 protected:
  void SetUp() override {
    ImageGLTest::SetUp();
    // Bindless textures are chosen at start-up, so the cvar has to be part of the start settings.
    StartWith({{"r_preferBindlessTextures", "on"}});
    // The capability is known only once the renderer runs. A skip in SetUp also keeps the test
    // body from running.
    if (!configExt_.usingBindlessTextures) GTEST_SKIP() << "no ARB_bindless_texture";
  }
};

// The GL does not allow a sampler or texture to be changed once a handle has been made from it. A
// new texture mode therefore needs a new sampler and a new handle, and the old handle must stop
// being resident.
TEST_F(BindlessImages, ATextureModeChangeGivesNewSamplersAndHandles) {
  const std::vector<std::uint8_t> pixels = Solid(4, 4, 1, 1, 1, 255);
  const std::uint8_t* levels[] = {pixels.data()};
  image_t* image = R_CreateImage("handled", levels, 4, 4, 1, Params(0));
  // Has a filter of its own, so the mode change should pass it by; it serves as the comparison at
  // the end.
  image_t* fixed = R_CreateImage("fixed", levels, 4, 4, 1, Params(0, FilterType::NEAREST));
  const GLuint64 handle = GL_BindToTMU(0, image);
  const GLuint64 fixedHandle = GL_BindToTMU(0, fixed);
  ASSERT_NE(handle, 0u);
  const GLuint sampler = image->texture->glSampler;
  ASSERT_NE(sampler, 0u);
  GLint filter = 0;
  // With bindless textures the filter in effect is that of the sampler, so it is read from there
  // and not from the texture.
  glGetSamplerParameteriv(sampler, GL_TEXTURE_MIN_FILTER, &filter);
  EXPECT_EQ(filter, GL_LINEAR_MIPMAP_NEAREST);

  GL_TextureMode("GL_NEAREST");
  // Checked before the old handle is queried, so that an error here can only come from the calls
  // up to the mode change.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_FALSE(glIsTextureHandleResidentARB(handle));
  // The record must already hold the new handle, or the next bind would hand out the old one.
  EXPECT_NE(image->texture->bindlessHandle, handle);
  glGetSamplerParameteriv(image->texture->glSampler, GL_TEXTURE_MIN_FILTER, &filter);
  EXPECT_EQ(filter, GL_NEAREST);
  // Binding again returns the renewed handle and makes it resident, which it must be before a
  // shader may sample through it.
  const GLuint64 renewed = GL_BindToTMU(0, image);
  EXPECT_EQ(renewed, image->texture->bindlessHandle);
  EXPECT_TRUE(glIsTextureHandleResidentARB(renewed));
  // Not a default-filter image: its handle stays.
  EXPECT_EQ(GL_BindToTMU(0, fixed), fixedHandle);
}

}  // namespace
