// Text drawn glyph by glyph from the glyph pages with stretched pictures, on the main thread and on
// the render thread, against FreeType's own rendering of the same string composed by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/core/String.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/fonts/tests/FontTestSupport.h"
#include "engine/renderer/fonts/tests/FreeTypeFace.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/tests/ImageComparison.h"
#include "engine/renderer/tests/RendererTestSupport.h"

namespace {

using TestSupport::RgbImage;

struct Line {
  const char* fontName;
  const char* file;
  int pointSize;
  const char* text;
  int baseline;
};

const Line kLines[] = {
    {FontTest::kSans, CORVEX_DEJAVU_SANS, 20, "Brindlemarch 0.55", 40},
    {FontTest::kSans, CORVEX_DEJAVU_SANS, 14, "\xC3\x84rger \xC5\xBD\xD0\x96\xE2\x82\xAC ~|@", 80},
    {FontTest::kMono, CORVEX_DEJAVU_SANS_MONO, 16, "]connect bxq://a:27960", 120},
};

// Code points of UTF-8 text.
std::vector<int> CodePoints(const char* text) {
  std::vector<int> out;
  while (*text != '\0') {
    out.push_back(T_UTF8_DecodeCodePoint(text));
    text += T_UTF8_SequenceLength(text);
  }
  return out;
}

// White coverage blended over the picture as the 2D shaders blend (source alpha, one minus it).
void Blend(RgbImage& image, int x, int y, int coverage) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  std::uint8_t* pixel = image.At(x, y);
  const float alpha = float(coverage) / 255.0f;
  for (int channel = 0; channel < 3; ++channel) {
    pixel[channel] = std::uint8_t(std::lround(255.0f * alpha + pixel[channel] * (1.0f - alpha)));
  }
}

// The pen starts at x = 8 and moves by each glyph's advance, as the renderer's records give it
// (FreeType's advance + 1); each glyph's bitmap sits at its FreeType offsets from the pen.
class FreeTypeLine : public FontTest::FreeTypeFace {
 public:
  explicit FreeTypeLine(const Line& line) : FreeTypeFace(line.file, line.pointSize) {}
  // Renders the code point: its bitmap's offsets from the pen, and the pen's advance.
  FT_Bitmap& Render(int codePoint, int* left, int* top, int* advance) {
    FT_Load_Glyph(Get(), FT_Get_Char_Index(Get(), FT_ULong(codePoint)), FT_LOAD_DEFAULT);
    FT_Render_Glyph(Get()->glyph, FT_RENDER_MODE_NORMAL);
    *left = Get()->glyph->bitmap_left;
    *top = Get()->glyph->bitmap_top;
    *advance = int(Get()->glyph->advance.x >> 6) + 1;
    return Get()->glyph->bitmap;
  }
};

constexpr int kPenStart = 8;

class GlyphText : public FontTest::FontRendererTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GlyphText, TextDrawnFromGlyphPagesMatchesFreeType) {
  Cvar_Set("r_smp", GetParam() ? "1" : "0");
  StartWith();
  RgbImage expected(320, 240, 0);
  std::vector<font_t*> fonts;
  for (const Line& line : kLines) {
    font_t* font = re.RegisterFont(line.fontName, line.pointSize);
    ASSERT_NE(font, nullptr) << line.fontName;
    fonts.push_back(font);
  }
  // Glyph blocks are built before the frame: building one mid-frame is fine too, but keeps the
  // comparison to the drawing.
  for (std::size_t i = 0; i < std::size(kLines); ++i) {
    for (int codePoint : CodePoints(kLines[i].text)) Glyph(fonts[i], codePoint);
  }

  R_SyncRenderThread();
  GL_ClearWindow(0, 0, 0);
  re.BeginFrame();
  re.SetColor(nullptr);
  for (std::size_t i = 0; i < std::size(kLines); ++i) {
    const Line& line = kLines[i];
    FreeTypeLine freeType(line);
    int pen = kPenStart;
    for (int codePoint : CodePoints(line.text)) {
      SCOPED_TRACE(codePoint);
      int left = 0;
      int top = 0;
      int advance = 0;
      const FT_Bitmap& bitmap = freeType.Render(codePoint, &left, &top, &advance);
      for (unsigned row = 0; row < bitmap.rows; ++row) {
        for (unsigned column = 0; column < bitmap.width; ++column) {
          Blend(expected, pen + left + int(column), line.baseline - top + int(row),
                bitmap.buffer[row * unsigned(bitmap.pitch) + column]);
        }
      }
      const glyph_t glyph = Glyph(fonts[i], codePoint);
      ASSERT_NE(glyph.shader, 0);
      EXPECT_EQ(glyph.advance, advance);
      // The glyph's image has a texel of margin to the left and above FreeType's bitmap.
      if (codePoint != ' ') {
        re.DrawStretchPic(float(pen + left - 1), float(line.baseline - glyph.top),
                          float(glyph.imageWidth), float(glyph.imageHeight), glyph.s0, glyph.t0,
                          glyph.s1, glyph.t1, glyph.shader);
      }
      pen += glyph.advance;
    }
  }
  R_SyncRenderThread();
  const RgbImage actual = TestSupport::ReadWindow(glConfig.vidWidth, glConfig.vidHeight);
  re.EndFrame(nullptr, nullptr);
  // Within 2 of each channel, but for a few edge pixels that the drivers' filtering rounds apart.
  EXPECT_TRUE(TestSupport::ImagesMatch(actual, expected, {2, 0.002}, testing::TempDir(),
                                       GetParam() ? "text-smp" : "text"));
}

INSTANTIATE_TEST_SUITE_P(Threads, GlyphText, ::testing::Bool(), TestSupport::ThreadName);

}  // namespace
