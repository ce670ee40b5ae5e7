// Reading pre-rendered font files: the lengths taken as such a font, the records as written, and
// shader names that the file does not end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/renderer/fonts/PrerenderedFont.h"
#include "engine/renderer/fonts/tests/PrerenderedFontWriter.h"

namespace {

// Passes size() rather than a string length, so zero bytes inside the file count towards the
// length under test.
bool Read(const std::string& file, PrerenderedFont* font) {
  return R_ReadPrerenderedFont(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(),
                               font);
}

TEST(PrerenderedFont, OnlyLengthsFrom20485To20548AreRead) {
  glyph_t glyphs[256];
  FontTest::SampleGlyphs(glyphs, "gfx/glyphs");
  // Each limit is tried from both sides: 20484 and 20549 are refused, 20485 and 20548 are read,
  // and 20500 stands for the lengths between.
  const struct {
    std::size_t length;
    bool read;
  } cases[] = {{20484, false}, {20485, true}, {20500, true}, {20548, true}, {20549, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // A new zeroed font for each length, so values read in one case can't satisfy the checks of
    // the next.
    auto font = std::make_unique<PrerenderedFont>();
    ASSERT_EQ(Read(FontTest::PrerenderedFontFile(glyphs, 1.5f, c.length), font.get()), c.read);
    if (!c.read) continue;
    // The shortest file still holds every record and the scale.
    EXPECT_EQ(font->glyphScale, 1.5f);
    // The height is not among the values given to the file writer's call; the test below shows
    // that it depends on the glyph heights.
    EXPECT_EQ(font->height, 19);
    for (int i = 0; i < 256; ++i) {
      SCOPED_TRACE(i);
      const glyph_t& glyph = font->glyphs[i];
      EXPECT_EQ(glyph.height, glyphs[i].height);
      EXPECT_EQ(glyph.top, glyphs[i].top);
      EXPECT_EQ(glyph.bottom, glyphs[i].bottom);
      EXPECT_EQ(glyph.pitch, glyphs[i].pitch);
      EXPECT_EQ(glyph.advance, glyphs[i].advance);
      EXPECT_EQ(glyph.imageWidth, glyphs[i].imageWidth);
      EXPECT_EQ(glyph.imageHeight, glyphs[i].imageHeight);
      EXPECT_EQ(glyph.s0, glyphs[i].s0);
      EXPECT_EQ(glyph.t1, glyphs[i].t1);
      EXPECT_EQ(glyph.shader, 12345) << "read as stored, replaced by the registration";
      EXPECT_STREQ(glyph.shaderName, "gfx/glyphs");
    }
  }
}

TEST(PrerenderedFont, UnterminatedShaderNamesAreCutTo31Characters) {
  glyph_t glyphs[256];
  FontTest::SampleGlyphs(glyphs, "");
  // Fills the field to its last byte, so the name has no terminating zero of its own.
  std::memset(glyphs[65].shaderName, 'x', sizeof(glyphs[65].shaderName));
  // Negative heights leave the line height at 0.
  for (glyph_t& glyph : glyphs) glyph.height = -3;
  auto font = std::make_unique<PrerenderedFont>();
  ASSERT_TRUE(Read(FontTest::PrerenderedFontFile(glyphs, 0.5f), font.get()));
  EXPECT_EQ(std::string(font->glyphs[65].shaderName), std::string(31, 'x'));
  // The next glyph's name must stay empty: the long name may not run on into its neighbour.
  EXPECT_STREQ(font->glyphs[66].shaderName, "");
  EXPECT_EQ(font->height, 0);
}

}  // namespace
