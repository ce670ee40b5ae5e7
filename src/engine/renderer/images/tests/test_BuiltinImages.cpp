// The images start-up makes, in order and under their conditions, their contents, the reset of
// the registry at every start, and "listImages".
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/Hunk.h"
#include "engine/renderer/framebuffers/Framebuffers.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/images/ImageCreation.h"
#include "engine/renderer/images/ImageRegistry.h"
#include "engine/renderer/images/tests/ImageGLTest.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

using ImageGL::Params;
using ImageGL::Settings;

// Lists the names in registry order and keeps duplicates, so a comparison checks order and count
// as well as presence.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const image_t* image : rendererGlobals.images) names.push_back(image->name);
  return names;
}

// Builds the full list a start should give. The three flags insert their groups at fixed places in
// the order, and the 32 cinematic images share one name.
std::vector<std::string> Expected(bool bloom, bool tiles, bool grading) {
  std::vector<std::string> names = {"_default", "_white", "_black", "_red",
                                    "_green",   "_blue",  "_flat"};
  names.insert(names.end(), 32, "_cinematic");
  names.insert(names.end(), {"_quadratic", "_randomNormals", "_fog", "_noFalloff"});
  if (bloom)
    names.insert(names.end(), {"_contrastRenderFBO", "_bloomRenderFBO0", "_bloomRenderFBO1"});
  names.insert(names.end(), {"_currentRender[0]", "_currentRender[1]", "_currentDepth"});
  if (tiles)
    names.insert(names.end(), {"_depthtile1Render", "_depthtile2Render", "_lighttileRender"});
  names.insert(names.end(), {"_portalRender", "_blackCube", "_whiteCube"});
  if (grading) names.push_back("_colorGrade");
  return names;
}

// Scans for an exact name and returns the first match, or null when there is none, so callers
// check the result before reading through it.
image_t* Named(const char* name) {
  for (image_t* image : rendererGlobals.images) {
    if (std::string(image->name) == name) return image;
  }
  return nullptr;
}

// Gives these tests their own suite name. Each test starts the renderer itself, because the
// settings have to be in place before the start.
class BuiltinImages : public ImageGL::ImageGLTest {};

TEST_F(BuiltinImages, AFullScreenStartMakesTheTableInOrder) {
  StartWith({{"r_customwidth", "1920"}, {"r_customheight", "1080"}, {"r_bloom", "on"}});
  // Tiles and grading follow what the running GL reported, so the expected list is built only
  // after the start.
  EXPECT_EQ(Names(), Expected(true, configExt_.realtimeLighting, configExt_.colorGrading));
  const RenderTargetImages& targets = rendererGlobals.renderTargets;
  EXPECT_EQ(targets.contrastRender->width, 480);
  EXPECT_EQ(targets.contrastRender->height, 270);
  // Stops the test here when the tile images were not made, since the next lines read through the
  // pointers.
  ASSERT_NE(targets.depthtile1, nullptr);
  EXPECT_EQ(targets.depthtile1->width, 480);
  EXPECT_EQ(targets.depthtile1->height, 270);
  EXPECT_EQ(targets.depthtile2->width, 120);
  // The second tile level is a sixteenth of the screen, rounded up: 1080 / 16 = 67.5 becomes 68.
  EXPECT_EQ(targets.depthtile2->height, 68);
  EXPECT_EQ(targets.lighttile->layerCount, configExt_.realtimeLightLayers);
  EXPECT_EQ(targets.currentDepth->internalFormat, GLenum(GL_DEPTH24_STENCIL8));
  EXPECT_EQ(targets.currentRender[0]->internalFormat,
            GLenum(configExt_.textureFloatAvailable ? GL_RGBA16F : GL_RGBA8));
  EXPECT_EQ(rendererGlobals.depthImage, nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(BuiltinImages, ContentsOfTheFixedImages) {
  StartWith();
  std::vector<std::uint8_t> texels = Texels(rendererGlobals.defaultImage);
  EXPECT_EQ(texels[0], 255);
  EXPECT_EQ(texels[(129 * 4) + 0], 32);  // row 1, column 1
  EXPECT_EQ(rendererGlobals.defaultImage->internalFormat, GLenum(GL_RGBA8));
  EXPECT_EQ(Texels(rendererGlobals.blackImage)[3], 0);
  EXPECT_EQ(Texels(rendererGlobals.flatImage)[2], 255);
  EXPECT_EQ(rendererGlobals.flatImage->flags & ImageFlags::NormalMap,
            uint32_t(ImageFlags::NormalMap));
  // The ramp peaks in the middle and is gone at the edges.
  texels = Texels(rendererGlobals.quadraticImage);
  EXPECT_EQ(texels[0], 0);
  // Byte 64 × 4 is the red of column 64 in the first row.
  EXPECT_EQ(texels[64 * 4], 255);

  // The fog ramp: nothing in its first row and column, full density far and deep.
  texels = Texels(rendererGlobals.fogImage);
  auto alpha = [&](int row, int column) { return texels[std::size_t(row * 256 + column) * 4 + 3]; };
  for (int c = 0; c < 256; ++c) EXPECT_EQ(alpha(0, c), 0) << c;
  for (int r = 0; r < 32; ++r) EXPECT_EQ(alpha(r, 0), 0) << r;
  EXPECT_EQ(alpha(31, 255), 255);
  // Samples are taken at texel centres, hence the added halves. For row 16, column 10 the density
  // is about 0.161, cut to 41 of 255 before the root is taken, which gives alpha 102.
  const float t = 16.5f / 32, s = 10.5f / 256;
  const float d = std::min((s - 1.0f / 512) * (t - 1.0f / 32) * 1.0666667f * 8, 1.0f);
  EXPECT_EQ(alpha(16, 10), std::uint8_t(255 * std::sqrt(float(int(d * 255)) / 255)));
  // The colour stays white even where alpha is 0; only alpha carries the ramp.
  EXPECT_EQ(texels[0], 255);

  // Looks at the last face of one cube and a middle face of the other, comparing whole pictures,
  // so a face left unfilled there would show.
  EXPECT_EQ(Texels(rendererGlobals.blackCubeImage, 0, 5), ImageGL::Solid(32, 32, 0, 0, 0, 255));
  EXPECT_EQ(Texels(rendererGlobals.whiteCubeImage, 0, 2),
            ImageGL::Solid(32, 32, 255, 255, 255, 255));
  // The grading image exists only when the GL supports it, so its contents are checked only then.
  if (image_t* grade = rendererGlobals.colorGradeImage) {
    texels = Texels(grade);
    // Texel (3, 5) of slice 16 + 7: the second table.
    const std::size_t at = ((std::size_t(23) * 16 + 5) * 16 + 3) * 4;
    // The 16 steps of a table are 17 apart, so texel (3, 5) of slice 7 holds 3 × 17 = 51, 5 × 17 =
    // 85 and 7 × 17 = 119.
    EXPECT_EQ(std::vector<std::uint8_t>(texels.begin() + long(at), texels.begin() + long(at) + 4),
              (std::vector<std::uint8_t>{51, 85, 119, 255}));
  }
}

TEST_F(BuiltinImages, ShadowMapsFollowTheShadowingMode) {
  // Only the ultra size differs from the rest, so the 64-texel maps reveal where each run of five
  // sizes begins: at index 0 and again at 5.
  StartWith({{"cg_shadows", "4"},
             {"r_softShadowsPP", "1"},
             {"r_shadowMapSizeUltra", "64"},
             {"r_shadowMapSizeVeryHigh", "32"},
             {"r_shadowMapSizeHigh", "32"},
             {"r_shadowMapSizeMedium", "32"},
             {"r_shadowMapSizeLow", "32"}});
  // The capability is known only once the renderer has started, so the skip comes after the start.
  if (!configExt_.shadowMapping) GTEST_SKIP() << "no shadow mapping";
  for (int i = 0; i < 10; ++i) {
    const std::string name = "_shadowMapFBO" + std::to_string(i);
    image_t* map = Named(name.c_str());
    ASSERT_NE(map, nullptr) << name;
    EXPECT_EQ(map->width, i % 5 == 0 ? 64 : 32) << name;
    EXPECT_EQ(map->internalFormat, GLenum(GL_RG16F));
    EXPECT_NE(Named(("_sunShadowClipMapFBO" + std::to_string(i)).c_str()), nullptr);
  }
  EXPECT_EQ(Named("_shadowMapFBO10"), nullptr);
  EXPECT_EQ(rendererGlobals.renderTargets.shadowCube[4]->glTarget, GLenum(GL_TEXTURE_CUBE_MAP));

  // EVSM post-processing attaches the sun maps as depth: they get a depth format.
  Restart({{"cg_shadows", "6"}, {"r_evsmPostProcess", "1"}});
  // Restart does not reset the first start's settings, so the small map sizes still apply here.
  // Besides the format, the framebuffers must pass their completeness check.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(rendererGlobals.renderTargets.sunShadowMap[i]->internalFormat,
              GLenum(GL_DEPTH_COMPONENT32));
    EXPECT_TRUE(R_CheckFBO(rendererGlobals.fbos.sunShadowMap[i])) << i;
  }
  EXPECT_EQ(rendererGlobals.renderTargets.shadowMap[0]->internalFormat, GLenum(GL_R32F));
  EXPECT_FALSE(capture.Contains("R_CheckFBO"));
}

TEST_F(BuiltinImages, EveryStartBeginsWithAnEmptyRegistry) {
  StartWith();
  // Both ends of the hunk are summed after a first full start. Later starts must reach the same
  // total, so memory kept from an earlier one would show as growth.
  const int permanent = Hunk_State().low.permanent + Hunk_State().high.permanent;
  const std::vector<std::string> names = Names();
  const std::vector<std::uint8_t> pixels = ImageGL::Solid(2, 2, 1, 1, 1, 255);
  const std::uint8_t* levels[] = {pixels.data()};
  // Made after the names were taken, so if it outlived a stop it would show both in the list and
  // in the lookup by name.
  R_CreateImage("levelImage", levels, 2, 2, 1, Params(0));
  // Covers a stop that keeps the window and one that destroys it.
  for (bool destroyWindow : {false, true}) {
    Stop(destroyWindow);
    EXPECT_TRUE(rendererGlobals.images.empty());
    EXPECT_EQ(rendererGlobals.defaultImage, nullptr);
    EXPECT_EQ(R_FindImage("levelImage", GL_TEXTURE_2D), nullptr);
    StartWith();
    EXPECT_EQ(Hunk_State().low.permanent + Hunk_State().high.permanent, permanent);
    EXPECT_EQ(Names(), names);
    EXPECT_EQ(R_FindImage("levelImage", GL_TEXTURE_2D), nullptr);
    // The lookup must lead to the new image, the same pointer that the globals hold, and not to
    // one from the start before.
    EXPECT_EQ(R_FindImage("_default", GL_TEXTURE_2D), rendererGlobals.defaultImage);
  }
}

TEST_F(BuiltinImages, ListImagesPrintsColumnsAndTotals) {
  StartWith();
  R_CreateImage("list/rgba", nullptr, 256, 256, 1, Params(ImageFlags::NoPicmip));
  imageParams_t clamped = Params(0, FilterType::NEAREST);
  clamped.wrapS = WrapType::ALPHA_ZERO_CLAMP;
  clamped.wrapT = WrapType::ONE_CLAMP;
  const std::uint8_t dxt[8] = {};
  const std::uint8_t* levels[] = {dxt};
  // The lambda adds the block format to a copy, leaving the clamped parameters unchanged. One 4 ×
  // 4 block takes the 8 bytes given.
  R_CreateImage("list/dxt", levels, 4, 4, 1, [&] {
    imageParams_t p = clamped;
    p.flags = ImageFlags::BC1;
    return p;
  }());
  const std::size_t count = rendererGlobals.images.size();
  capture.Clear();
  Cmd::ExecuteCommandLine("listImages list/*", false);
  const std::vector<std::string> lines = capture.Lines();
  auto has = [&](const std::string& text) {
    for (const std::string& line : lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("num   width height layers mm  type format   wrap.t   wrap.s   name"));
  // Numbers count from 0 and the two new images are the last, so the first of them is count − 2.
  // The padding below fills the number column to six characters.
  const std::string first = std::to_string(count - 2);
  EXPECT_TRUE(has(first + std::string(6 - first.size(), ' ') +
                  "  256    256      1 yes 2D   RGBA8    t.rept   s.rept   list/rgba"));
  EXPECT_TRUE(has("    4      4      1 no  2D   DXT1     t.1clmp  s.a0clmp list/dxt"));
  // Only base levels count here: 65536 + 16 = 65552. The memory line below does include the
  // mipmaps: 349524 + 8 bytes, a third of a megabyte.
  EXPECT_TRUE(has(std::to_string(256 * 256 + 16) + " total texels (not including mipmaps)"));
  // 4 × (65536 + 16384 + ... + 1) bytes and one 8-byte block.
  EXPECT_TRUE(has("0.33 MB total image memory (estimated)"));
  EXPECT_TRUE(has(std::to_string(count) + " total images"));

  capture.Clear();
  // The pattern is case-sensitive, so this one matches nothing and both sums are zero. The image
  // total still covers the whole registry, not just the matches.
  Cmd::ExecuteCommandLine("listImages LIST/*", false);
  EXPECT_TRUE(capture.Contains("0 total texels (not including mipmaps)"));
  EXPECT_TRUE(capture.Contains("0.00 MB total image memory (estimated)"));
  EXPECT_TRUE(capture.Contains(std::to_string(count) + " total images"));
  capture.Clear();
  // Without a pattern the whole registry is printed, including each of the images that share a
  // name.
  Cmd::ExecuteCommandLine("listImages", false);
  EXPECT_EQ(capture.CountContaining("_cinematic"), 32);
  EXPECT_EQ(capture.CountContaining("_default"), 1);
}

}  // namespace
