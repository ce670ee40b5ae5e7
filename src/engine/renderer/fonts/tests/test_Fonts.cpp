// Registering fonts through the export table: FreeType faces of DejaVu from a package, pre-rendered
// files the test writes, bad font files, the slot and file limits, the glyph queries, the glyph
// pages as images and shaders, and what shutdown and restarts release.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "engine/core/Command.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/fonts/FontFileCache.h"
#include "engine/renderer/fonts/GlyphBlocks.h"
#include "engine/renderer/fonts/GlyphPacking.h"
#include "engine/renderer/fonts/tests/FontTestSupport.h"
#include "engine/renderer/fonts/tests/FreeTypeFace.h"
#include "engine/renderer/fonts/tests/PrerenderedFontWriter.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/images/ImageHash.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/shaders/registry/tests/RegistryTestSupport.h"

namespace {

using FontTest::kMono;
using FontTest::kSans;

std::string DejaVuSansBytes() { return FontTest::ReadFontFile(CORVEX_DEJAVU_SANS); }

// The line height of DejaVu Sans at a size, from FreeType directly.
int LineHeight(int pointSize) {
  FontTest::FreeTypeFace face(CORVEX_DEJAVU_SANS, pointSize);
  // y_scale is a 16.16 factor from font units to 26.6 pixels, so dividing by 1 << 22 (16 + 6 bits)
  // gives pixels. The factor 64 / pointSize is the one expected of glyphScale, about 5.33 at 12
  // points, so the line height is in the scaled units and hardly changes with the size.
  const double height = double(face.Get()->size->metrics.y_scale) * face.Get()->height /
                        double(1 << 22) * (64.0 / pointSize);
  return int(std::ceil(height));
}

// Compares the records as raw bytes, including what follows the terminator in the shader name.
// That suits records copied whole from one another; two records with equal fields but different
// bytes after the name would count as different.
bool SameGlyph(const glyph_t& a, const glyph_t& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

class Fonts : public FontTest::FontRendererTest {
 protected:
  // Constructed before SetUp runs and destroyed after TearDown, so it spans the renderer's start
  // as well. Tests that count or look for a message of one step clear it just before that step.
  TestSupport::CaptureTarget capture_;
};

TEST_F(Fonts, FreeTypeFontsAreFoundAgainAndShareTheirFile) {
  StartWith();
  font_t* sans = re.RegisterFont(kSans, 0);
  ASSERT_NE(sans, nullptr);
  EXPECT_NE(sans->face, nullptr);
  EXPECT_STREQ(sans->name, "fonts/DejaVuSans");
  EXPECT_EQ(sans->pointSize, 12) << "a size below 1 is 12";
  EXPECT_FLOAT_EQ(sans->glyphScale, 64.0f / 12.0f);
  EXPECT_EQ(sans->height, LineHeight(12));
  // The short name is compared without regard to case.
  EXPECT_EQ(re.RegisterFont("FONTS/dejavusans.ttf", 12), sans);
  // A second size takes a slot of its own, though the file behind it is shared. From here the file
  // has two users, which the releases below take away one at a time.
  font_t* large = re.RegisterFont(kSans, 20);
  ASSERT_NE(large, nullptr);
  EXPECT_NE(large, sans);
  EXPECT_EQ(R_FontFilesInUse(), 1) << "one file for both sizes";
  font_t* mono = re.RegisterFont(kMono, 12);
  ASSERT_NE(mono, nullptr);
  EXPECT_EQ(R_FontFilesInUse(), 2);

  // Two references: the first release keeps the font.
  re.UnregisterFont(sans);
  EXPECT_NE(Glyph(sans, 'A').shader, 0);
  re.UnregisterFont(sans);
  // The pointer stays readable after the last release: the slot is emptied in place, not freed,
  // and a null face with size 0 shows that it is vacant.
  EXPECT_EQ(sans->face, nullptr);
  EXPECT_EQ(sans->pointSize, 0);
  EXPECT_EQ(R_FontFilesInUse(), 2) << "the larger size still holds the file";
  re.UnregisterFont(large);
  EXPECT_EQ(R_FontFilesInUse(), 1);
  // Null stands for all fonts at once. It is the only release mono gets, and the file count falls
  // from 1 to 0 with it.
  re.UnregisterFont(nullptr);
  EXPECT_EQ(R_FontFilesInUse(), 0);
  EXPECT_EQ(mono->face, nullptr);
}

TEST_F(Fonts, PrerenderedFilesAreFoundByTheirNamesAndLengths) {
  glyph_t glyphs[256];
  FontTest::SampleGlyphs(glyphs, "gfx/glyphs");
  // Fills all 32 bytes, leaving no terminator, so this record shows how an unended name is read.
  std::memset(glyphs['B'].shaderName, 'x', sizeof(glyphs['B'].shaderName));
  using FontTest::PrerenderedFontFile;
  // The last two files lie just outside the accepted lengths: 20484 is one byte below the minimum
  // of 20485, and 20549 one above the maximum of 20548.
  StartWith({{"gfx/glyphs.png", TestSupport::SolidPng(4, 4, 255)},
             // A name without extension, and one whose short name keeps its directory.
             {"fonts/fontImage_16.dat", PrerenderedFontFile(glyphs, 2.0f)},
             {"fonts/fonts/DejaVuSans_12.dat", PrerenderedFontFile(glyphs, 0.5f, 20485)},
             {"fonts/fontImage_20.dat", PrerenderedFontFile(glyphs, 1.0f, 20484)},
             {"fonts/fontImage_24.dat", PrerenderedFontFile(glyphs, 1.0f, 20549)}});
  // Registered first so that its handle is known. The sample records store 12345 as their handle,
  // so finding this one in a glyph shows that the name was looked up.
  const qhandle_t shader = RE_RegisterShader("gfx/glyphs", ShaderFlags::NoPicMip);
  ASSERT_NE(shader, 0);
  // The glyph scale tells which file was read. DejaVu Sans also exists as a TrueType file in the
  // fonts package, so its null face below shows that the pre-rendered file is preferred. Sizes 20
  // and 24 have files of refused lengths; the registration then tries ui/console itself, which
  // does not exist, and warns.
  const struct {
    const char* fontName;
    int pointSize;
    const char* name;  // null: not taken as pre-rendered
    float glyphScale;
  } cases[] = {{"ui/console", 16, "ui/console#16", 2.0f},
               {kSans, 0, "fonts/DejaVuSans#12", 0.5f},
               {"ui/console", 20, nullptr, 0},
               {"ui/console", 24, nullptr, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fontName) + " " + std::to_string(c.pointSize));
    capture_.Clear();
    font_t* font = re.RegisterFont(c.fontName, c.pointSize);
    if (c.name == nullptr) {
      EXPECT_EQ(font, nullptr);
      EXPECT_TRUE(capture_.Contains("RE_RegisterFont: Unable to read font file ui/console"));
      continue;
    }
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->face, nullptr);
    EXPECT_STREQ(font->name, c.name);
    EXPECT_EQ(font->glyphScale, c.glyphScale);
    // Sample heights are i % 20, so the tallest is 19.
    EXPECT_EQ(font->height, 19);
    // Found again by its name and size, not read again.
    EXPECT_EQ(re.RegisterFont(c.fontName, c.pointSize), font);
    const glyph_t a = Glyph(font, 'A');
    EXPECT_EQ(a.shader, shader) << "the stored handle is replaced";
    // 'A' is 65: advance 65 / 2 = 32, height 65 % 20 = 5.
    EXPECT_EQ(a.advance, 'A' / 2);
    EXPECT_EQ(a.height, 'A' % 20);
    // An unterminated name is cut to 31 characters; it names no shader, so U+FFFD's glyph (the
    // record of code point 0) stands in, as it does for the blocks a pre-rendered font lacks.
    EXPECT_EQ(std::string(font->glyphBlocks[0]['B'].shaderName), std::string(31, 'x'));
    EXPECT_TRUE(SameGlyph(Glyph(font, 'B'), font->glyphBlocks[0][0]));
    EXPECT_TRUE(SameGlyph(Glyph(font, 0x4E2D), font->glyphBlocks[0][0]));
    EXPECT_EQ(font->glyphBlocks[0x4E], R_EmptyGlyphBlock());
  }
}

TEST_F(Fonts, BadFontFilesGiveAWarningAndNoFont) {
  const std::string sans = DejaVuSansBytes();
  // The font name without its extension has 56 characters and still registers, but a page name
  // adds "_0_0_16.png", 11 more, and 67 is over the limit of 63.
  const std::string longName = "fonts/" + std::string(50, 'l') + ".ttf";
  StartWith({{"fonts/broken.ttf", "not really a font"},
             {"fonts/empty.ttf", ""},
             {"fonts/cut.ttf", sans.substr(0, 100)},
             {longName, sans}});
  // Two kinds of failure with different warnings: contents that FreeType rejects, and files that
  // yield no bytes. An empty file counts among the latter and is reported like a missing one.
  const struct {
    const char* fontName;
    const char* warning;
  } cases[] = {
      {"fonts/broken.ttf", "RE_RegisterFont: FreeType2, unable to allocate new face."},
      {"fonts/cut.ttf", "RE_RegisterFont: FreeType2, unable to allocate new face."},
      {"fonts/empty.ttf", "RE_RegisterFont: Unable to read font file fonts/empty.ttf"},
      {"fonts/missing.ttf", "RE_RegisterFont: Unable to read font file fonts/missing.ttf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fontName);
    // Each try reads the file again and warns again.
    for (int attempt = 0; attempt < 2; ++attempt) {
      capture_.Clear();
      EXPECT_EQ(re.RegisterFont(c.fontName, 16), nullptr);
      EXPECT_EQ(capture_.CountContaining(c.warning), 1);
      // A failed registration must not keep its file in use, or repeated tries would use up the
      // file cache.
      EXPECT_EQ(R_FontFilesInUse(), 0);
    }
  }
  // Page names past the image registry's 63 characters would drop the game: the font registers,
  // its glyphs have no page.
  capture_.Clear();
  font_t* font = re.RegisterFont(longName.c_str(), 16);
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(capture_.Contains("R_UploadGlyphPage: glyph page name"));
  EXPECT_EQ(Glyph(font, 'A').shader, 0);
}

TEST_F(Fonts, TheSeventeenthFontIsRefused) {
  StartWith();
  // A set of the returned pointers: if two sizes shared a slot, its size would stay below
  // kMaxFonts.
  std::set<font_t*> registered;
  for (int size = 6; size < 6 + kMaxFonts; ++size) {
    font_t* font = re.RegisterFont(kMono, size);
    ASSERT_NE(font, nullptr) << size;
    registered.insert(font);
  }
  EXPECT_EQ(registered.size(), std::size_t(kMaxFonts));
  EXPECT_EQ(R_FontFilesInUse(), 1);
  EXPECT_EQ(re.RegisterFont(kSans, 30), nullptr);
  EXPECT_TRUE(capture_.Contains("RE_RegisterFont: Too many fonts registered already."));
  // The search for a registered font comes before the search for a free slot, so this succeeds
  // with all slots taken. It also adds a second reference, which is why two releases follow before
  // the slot is free.
  font_t* first = re.RegisterFont(kMono, 6);
  EXPECT_TRUE(registered.contains(first)) << "a registered font is still found";
  re.UnregisterFont(first);
  re.UnregisterFont(first);
  EXPECT_EQ(re.RegisterFont(kSans, 30), first) << "the freed slot";
}

TEST_F(Fonts, GlyphQueriesAsATable) {
  StartWith();
  font_t* font = re.RegisterFont(kSans, 16);
  ASSERT_NE(font, nullptr);
  const glyph_t replacement = Glyph(font, 0xFFFD);
  ASSERT_NE(replacement.shader, 0) << "DejaVu has U+FFFD";
  EXPECT_TRUE(SameGlyph(replacement, font->glyphBlocks[0][0]));
  // Not characters, or characters DejaVu lacks (U+0001, U+4E2D): the glyph of U+FFFD.
  for (int codePoint :
       {0x0, -1, 0x1, 0xD800, 0xDBFF, 0xDFFF, 0xFFFD, 0x110000, 0x7FFFFFFF, 0x4E2D, 0x10FFFF}) {
    // 0xD800 and 0xDFFF are the ends of the surrogate range; 0x10FFFF is the last Unicode code
    // point and 0x110000 the first value past it.
    SCOPED_TRACE(codePoint);
    EXPECT_TRUE(SameGlyph(Glyph(font, codePoint), replacement));
  }
  // A page name holds the font name, the block, the page within the block and the size. The block
  // is the code point divided by 256: 0x416 is in block 4, and 0x20AC in block 0x20, which is 32.
  const struct {
    int codePoint;
    const char* utf8;
    const char* page;
  } own[] = {{'A', "A", "fonts/DejaVuSans_0_0_16.png"},
             {0x416, "\xD0\x96", "fonts/DejaVuSans_4_0_16.png"},
             {0x20AC, "\xE2\x82\xAC", "fonts/DejaVuSans_32_0_16.png"}};
  for (const auto& c : own) {
    SCOPED_TRACE(c.codePoint);
    const glyph_t glyph = Glyph(font, c.codePoint);
    EXPECT_FALSE(SameGlyph(glyph, replacement));
    EXPECT_STREQ(glyph.shaderName, c.page);
    EXPECT_STREQ(RE_GetShaderName(glyph.shader), c.page);
    glyph_t decoded;
    re.GlyphForUTF8(font, c.utf8, &decoded);
    EXPECT_TRUE(SameGlyph(decoded, glyph));
  }
  glyph_t decoded;
  re.GlyphForUTF8(font, "\xE4\xB8\xAD", &decoded);
  EXPECT_TRUE(SameGlyph(decoded, replacement)) << "U+4E2D";

  // Every block is built once: a block without glyphs is the shared empty one, with no page.
  EXPECT_EQ(font->glyphBlocks[0x4E], R_EmptyGlyphBlock());
  // The pointer is kept to compare later: U+0410 lies in the same block 4, so asking for it must
  // find the block already built, not replace it.
  const glyph_t* cyrillic = font->glyphBlocks[4];
  Glyph(font, 0x410);
  Glyph(font, 0x4E00);
  EXPECT_EQ(font->glyphBlocks[4], cyrillic);
  EXPECT_EQ(font->glyphBlocks[0x4E], R_EmptyGlyphBlock());
  // Null means that a block has not been built yet, which differs from the shared empty block, the
  // mark of one that was tried and has no glyphs.
  EXPECT_EQ(font->glyphBlocks[5], nullptr) << "never asked for";
  capture_.Clear();
  Cmd::ExecuteCommandLine("listImages fonts/*", false);
  EXPECT_EQ(capture_.CountContaining("fonts/DejaVuSans_4_"), 1);
  // 78 is 0x4E in decimal, the block of U+4E2D.
  EXPECT_EQ(capture_.CountContaining("fonts/DejaVuSans_78_"), 0);
}

TEST_F(Fonts, GlyphPagesAreImagesAndShadersScaledToTheirHeight) {
  StartWith();
  font_t* font = re.RegisterFont(kSans, 64);
  ASSERT_NE(font, nullptr);
  // Registration alone builds block 0, so it can be read here before any glyph query.
  const glyph_t* block = font->glyphBlocks[0];
  int rowHeight = 0;
  // Rows of a page are as tall as the tallest glyph of the block, so the maximum is taken over all
  // 256 slots, not per page.
  for (int slot = 0; slot < 256; ++slot) rowHeight = std::max(rowHeight, block[slot].imageHeight);
  std::set<std::string> pages;
  for (int slot = 0; slot < 256; ++slot) {
    const glyph_t& glyph = block[slot];
    if (glyph.shader == 0) continue;
    SCOPED_TRACE(slot);
    pages.insert(glyph.shaderName);
    image_t* image = R_FindImage(glyph.shaderName, GL_TEXTURE_2D);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->uploadedWidth, 512);
    // Pages are 512 wide, but their textures may be shorter, so s is divided by 512 and t by the
    // uploaded height. In a texture 256 rows tall, a glyph at row 64 has t0 = 0.25, where a height
    // of 512 would give 0.125.
    const float height = image->uploadedHeight;
    EXPECT_FLOAT_EQ(glyph.s1 - glyph.s0, glyph.imageWidth / 512.0f);
    EXPECT_NEAR((glyph.t1 - glyph.t0) * height, glyph.imageHeight, 1e-3);
    const float top = glyph.t0 * height;
    EXPECT_NEAR(top, std::round(top), 1e-3) << "a whole row of the texture";
    EXPECT_LE(top + glyph.imageHeight + 1, 510.0f);
  }
  ASSERT_GE(pages.size(), 2u) << "block 0 at 64 points needs a second page";
  // Each page's texture keeps two rows free below the rows it uses.
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    int used = 0;
    image_t* image = R_FindImage(page.c_str(), GL_TEXTURE_2D);
    ASSERT_NE(image, nullptr);
    for (int slot = 0; slot < 256; ++slot) {
      if (page != block[slot].shaderName) continue;
      // Turns t0 back into a texel row and adds the row height and one spare row; the maximum
      // belongs to the lowest row of the page. Rounding matters, as the product can land just
      // below the whole number and truncation would lose a row.
      used =
          std::max(used, int(std::lround(block[slot].t0 * image->uploadedHeight)) + rowHeight + 1);
    }
    // The height is the power of two that leaves at least two rows free: 254 used rows give 256,
    // 255 give 512.
    EXPECT_EQ(image->uploadedHeight, R_GlyphPageHeight(used));
    EXPECT_EQ(image->wrapS, WrapType::CLAMP);
    EXPECT_EQ(image->filter, FilterType::LINEAR);
  }
  capture_.Clear();
  Cmd::ExecuteCommandLine("listImages", false);
  EXPECT_TRUE(capture_.Contains("fonts/DejaVuSans_0_0_64.png"));
  EXPECT_TRUE(capture_.Contains("fonts/DejaVuSans_0_1_64.png"));
  capture_.Clear();
  Cmd::ExecuteCommandLine("listShaders", false);
  EXPECT_TRUE(capture_.Contains("fonts/DejaVuSans_0_1_64.png"));
}

TEST_F(Fonts, ShutdownAndRestartsReleaseEverySlotAndFile) {
  StartWith();
  font_t* sans = re.RegisterFont(kSans, 16);
  // Leaves sans with two references and mono with one. None is given back before the shutdown, so
  // the shutdown itself has to drop them whatever their count.
  ASSERT_EQ(re.RegisterFont(kSans, 16), sans);
  ASSERT_NE(re.RegisterFont(kMono, 16), nullptr);
  // The shutdown of a restart in the kept window releases every reference.
  Stop(false);
  EXPECT_EQ(R_FontFilesInUse(), 0);
  EXPECT_EQ(sans->face, nullptr);
  Restart();
  font_t* again = re.RegisterFont(kSans, 16);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(Glyph(again, 'A').shader, 0) << "pages made again";
  // "vid_restart": every font given back, then the window closed.
  re.UnregisterFont(nullptr);
  Stop(true);
  EXPECT_EQ(R_FontFilesInUse(), 0);
  Restart();
  // Filling all kMaxFonts slots is the check for leaks: one slot still held from before the
  // restarts would make the last registration return null.
  for (int size = 6; size < 6 + kMaxFonts; ++size) {
    EXPECT_NE(re.RegisterFont(kMono, size), nullptr) << "every slot free";
  }
}

}  // namespace
