/*
 * Checks R_RenderGlyph, which draws the outline in a FreeType glyph slot into an FT_Bitmap of its
 * own and fills in a glyph_t. A test calls Open for a face and size, then LoadChar, and passes on
 * face_->glyph. That slot belongs to the face and is overwritten by the next load, so anything
 * needed from it must be read first. Metrics and glyph.bottom count 64 units to a pixel, while
 * rows, columns and glyph.top are whole pixels. A refusal shows as a null result, a logged message
 * and a glyph.height still at zero.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/imagefiles/GlyphBitmap.h"

#include FT_OUTLINE_H

namespace {

// fonts-dejavu-core's faces.
constexpr const char* kFontDirectory = "/usr/share/fonts/truetype/dejavu/";

// The bitmap is released with one std::free of the FT_Bitmap pointer, not with FT_Bitmap_Done, so
// it has to come from malloc and its buffer gets no release of its own.
struct BitmapFree {
  void operator()(FT_Bitmap* bitmap) const { std::free(bitmap); }
};
using BitmapPtr = std::unique_ptr<FT_Bitmap, BitmapFree>;

class GlyphBitmap : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(FT_Init_FreeType(&library_), 0); }
  // The face goes first: FT_Done_FreeType destroys the faces still open in the library, and face_
  // would dangle.
  void TearDown() override {
    if (face_ != nullptr) FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  void Open(const std::string& file, int pixels) {
    // Tests may open several fonts in a row, so the previous face is released here. Clearing face_
    // before FT_New_Face keeps TearDown from releasing the old face twice if the open fails.
    if (face_ != nullptr) FT_Done_Face(face_);
    face_ = nullptr;
    ASSERT_EQ(FT_New_Face(library_, (kFontDirectory + file).c_str(), 0, &face_), 0) << file;
    // A width of 0 tells FreeType to use the height for both.
    ASSERT_EQ(FT_Set_Pixel_Sizes(face_, 0, FT_UInt(pixels)), 0);
  }
  void LoadChar(char32_t code, FT_Int32 flags = FT_LOAD_DEFAULT) {
    ASSERT_EQ(FT_Load_Char(face_, code, flags), 0);
  }

  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  TestSupport::CaptureTarget capture_;
};

// The 10×10-pixel square of the measures horiBearingX 0, width 640, horiBearingY 640, height 640.
TEST_F(GlyphBitmap, SquareGetsAMarginOfOnePixel) {
  Open("DejaVuSans.ttf", 32);
  LoadChar(U'o');
  FT_GlyphSlot slot = face_->glyph;
  FT_Outline square;
  ASSERT_EQ(FT_Outline_New(library_, 4, 1, &square), 0);
  // Corners in 1/64 pixel: 640 / 64 = 10 pixels a side, all of them on the curve, so the edges are
  // straight and fall on pixel borders.
  const FT_Vector corners[] = {{0, 0}, {0, 640}, {640, 640}, {640, 0}};
  for (int i = 0; i < 4; ++i) {
    square.points[i] = corners[i];
    square.tags[i] = FT_CURVE_TAG_ON;
  }
  // A contour is stored as the index of its last point, so four points end at 3.
  square.contours[0] = 3;
  const FT_Outline loaded = slot->outline;
  slot->outline = square;
  slot->metrics.horiBearingX = 0;
  slot->metrics.width = 640;
  slot->metrics.horiBearingY = 640;
  slot->metrics.height = 640;

  glyph_t glyph{};
  BitmapPtr bitmap(R_RenderGlyph(slot, &glyph));
  // The slot held a shallow copy of square that shares its point arrays. The loaded outline must
  // be back in the slot before FT_Outline_Done frees those arrays, or the face would keep pointers
  // to freed memory.
  square = slot->outline;
  slot->outline = loaded;
  FT_Outline_Done(library_, &square);

  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->width, 12u);
  EXPECT_EQ(bitmap->rows, 12u);
  EXPECT_EQ(bitmap->pitch, 12);
  EXPECT_EQ(bitmap->pixel_mode, FT_PIXEL_MODE_GRAY);
  EXPECT_EQ(bitmap->num_grays, 256);
  EXPECT_EQ(glyph.height, 12);
  EXPECT_EQ(glyph.pitch, 12);
  EXPECT_EQ(glyph.top, 11);
  // The bottom margin row lies one pixel below the baseline, which is -64 in 1/64 pixel. With 12
  // rows above that edge the top is -1 + 12 = 11.
  EXPECT_EQ(glyph.bottom, -64);
  for (int row = 0; row < 12; ++row) {
    for (int column = 0; column < 12; ++column) {
      const bool inside = row >= 1 && row <= 10 && column >= 1 && column <= 10;
      ASSERT_EQ(bitmap->buffer[row * 12 + column], inside ? 255 : 0) << row << "," << column;
    }
  }
}

// Real glyphs: the coverage FreeType's own renderer gives, placed in a bitmap with a margin.
TEST_F(GlyphBitmap, RealGlyphsMatchFreeTypesRendering) {
  struct Case {
    const char* font;
    int pixels;
    char32_t code;
  };
  const Case cases[] = {
      {"DejaVuSans.ttf", 16, U'A'},      {"DejaVuSans.ttf", 16, U'g'},
      {"DejaVuSans.ttf", 33, U'j'},      {"DejaVuSerif.ttf", 24, U'W'},
      {"DejaVuSerif.ttf", 12, U'.'},     {"DejaVuSansMono.ttf", 20, U'@'},
      {"DejaVuSans.ttf", 16, U'\u00e9'}, {"DejaVuSans.ttf", 16, U' '},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.font) + " " + std::to_string(int(c.code)));
    Open(c.font, c.pixels);
    LoadChar(c.code);
    glyph_t glyph{};
    BitmapPtr bitmap(R_RenderGlyph(face_->glyph, &glyph));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->pitch % 4, 0);
    EXPECT_GE(unsigned(bitmap->pitch), bitmap->width);
    EXPECT_EQ(glyph.height, int(bitmap->rows));
    EXPECT_EQ(glyph.pitch, bitmap->pitch);
    EXPECT_EQ(glyph.bottom % 64, 0);

    // Our bitmap's left column and top row in pixels of the glyph's own space.
    const FT_Glyph_Metrics& metrics = face_->glyph->metrics;
    // The shift rounds down, so a bearing of 0 gives column -1 and a bearing of 65 gives column 1.
    // Both left and top are worked out before the next LoadChar reuses the slot.
    const long left = (metrics.horiBearingX - 1) >> 6;
    const long top = glyph.bottom / 64 + long(bitmap->rows);
    EXPECT_EQ(top, ((metrics.horiBearingY + 64) >> 6));

    LoadChar(c.code, FT_LOAD_RENDER);
    const FT_GlyphSlot reference = face_->glyph;
    long covered = 0;
    for (unsigned row = 0; row < bitmap->rows; ++row) {
      for (unsigned column = 0; column < bitmap->width; ++column) {
        // Both bitmaps are lined up in the glyph's own space. With top 13 and bitmap_top 12, row 0
        // gives y = -1, a margin row where 0 is expected, and row 1 gives y = 0, the first row of
        // the reference.
        const long x = left + long(column) - reference->bitmap_left;
        const long y = reference->bitmap_top - (top - long(row));
        int expected = 0;
        if (x >= 0 && y >= 0 && x < long(reference->bitmap.width) &&
            y < long(reference->bitmap.rows)) {
          expected = reference->bitmap.buffer[y * reference->bitmap.pitch + x];
        }
        ASSERT_EQ(bitmap->buffer[row * unsigned(bitmap->pitch) + column], expected)
            << row << "," << column;
        covered += expected;
      }
    }
    // Nothing of FreeType's rendering lies outside our bitmap.
    long total = 0;
    for (unsigned row = 0; row < reference->bitmap.rows; ++row) {
      for (unsigned column = 0; column < reference->bitmap.width; ++column) {
        total += reference->bitmap.buffer[row * unsigned(reference->bitmap.pitch) + column];
      }
    }
    EXPECT_EQ(covered, total);
  }
}

// Metrics of a broken or hostile font ask for a bitmap far beyond any glyph page.
TEST_F(GlyphBitmap, HugeMetricsAreRefused) {
  Open("DejaVuSans.ttf", 16);
  LoadChar(U'A');
  // 100000 pixels in 1/64 units; the margin of one pixel on either side makes it the 100002 of the
  // message.
  face_->glyph->metrics.width = 64 * 100000;
  glyph_t glyph{};
  EXPECT_EQ(R_RenderGlyph(face_->glyph, &glyph), nullptr);
  EXPECT_TRUE(capture_.Contains("Glyph of 100002x"));
  EXPECT_TRUE(capture_.Contains("pixels cannot be rendered"));
  EXPECT_EQ(glyph.height, 0);
}

TEST_F(GlyphBitmap, NonOutlineGlyphsAreRefused) {
  Open("DejaVuSans.ttf", 16);
  // FT_LOAD_RENDER replaces the slot's outline by a bitmap, which gives a non-outline glyph
  // without needing a bitmap font.
  LoadChar(U'A', FT_LOAD_RENDER);
  ASSERT_EQ(face_->glyph->format, FT_GLYPH_FORMAT_BITMAP);
  glyph_t glyph{};
  EXPECT_EQ(R_RenderGlyph(face_->glyph, &glyph), nullptr);
  EXPECT_TRUE(capture_.Contains("Non-outline fonts are not supported"));
  EXPECT_EQ(glyph.height, 0);
}

}  // namespace
