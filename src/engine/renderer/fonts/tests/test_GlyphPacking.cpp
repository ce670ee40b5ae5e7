// Rendering and packing glyph blocks of DejaVu Sans without GL: rows, further pages, the texture
// height rule, glyphs too large for a page, and blocks the face does not cover.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Zone.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/fonts/GlyphPacking.h"
#include "engine/renderer/fonts/tests/FreeTypeFace.h"

namespace {

// DejaVu Sans at a size.
class Face : public FontTest::FreeTypeFace {
 public:
  explicit Face(int pointSize) : FreeTypeFace(CORVEX_DEJAVU_SANS, pointSize) {
    EXPECT_NE(Get(), nullptr);
  }
};

struct Page {
  GlyphPage page;
  std::vector<std::uint8_t> coverage;
};

class RecordingSink final : public GlyphPageSink {
 public:
  void Upload(const GlyphPage& page) override {
    pages.push_back({page, {page.coverage, page.coverage + kGlyphPageSize * kGlyphPageSize}});
  }
  std::vector<Page> pages;
};

using Records = std::unique_ptr<glyph_t, ZoneFree>;

struct Rect {
  int x, y, w, h;
};

Rect Placement(const glyph_t& glyph) {
  return {int(glyph.s0 * kGlyphPageSize + 0.5f), int(glyph.t0 * kGlyphPageSize + 0.5f),
          glyph.imageWidth, glyph.imageHeight};
}

// Every placed glyph of every page lies inside the usable part of its page, apart from the others,
// and its texels are what R_RenderGlyph renders of it. A full page's used height counts the row
// that did not fit.
void ExpectPagesHoldTheGlyphs(FT_Face face, int block, const glyph_t* records,
                              const std::vector<Page>& pages) {
  int expectedFirst = 0;
  for (std::size_t index = 0; index < pages.size(); ++index) {
    SCOPED_TRACE("page " + std::to_string(index));
    const Page& page = pages[index];
    EXPECT_EQ(page.page.index, int(index));
    EXPECT_EQ(page.page.first, expectedFirst);
    expectedFirst = page.page.end;
    std::vector<Rect> placed;
    for (int slot = page.page.first; slot < page.page.end; ++slot) {
      if (!page.page.placed[slot]) continue;
      SCOPED_TRACE(slot);
      const Rect rect = Placement(records[slot]);
      EXPECT_LT(rect.x + rect.w, kGlyphPageUsable);
      EXPECT_LT(rect.y + rect.h, kGlyphPageUsable);
      EXPECT_LE(rect.y + rect.h + 1, page.page.usedHeight);
      for (const Rect& other : placed) {
        const bool apart = rect.x >= other.x + other.w || other.x >= rect.x + rect.w ||
                           rect.y >= other.y + other.h || other.y >= rect.y + rect.h;
        EXPECT_TRUE(apart);
      }
      placed.push_back(rect);
      const int codePoint = block == 0 && slot == 0 ? 0xFFFD : block * 256 + slot;
      ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, FT_ULong(codePoint)), FT_LOAD_DEFAULT),
                0);
      glyph_t metrics{};
      std::unique_ptr<FT_Bitmap, decltype(&std::free)> bitmap(R_RenderGlyph(face->glyph, &metrics),
                                                              &std::free);
      ASSERT_NE(bitmap, nullptr);
      EXPECT_EQ(metrics.pitch, rect.w);
      EXPECT_EQ(metrics.height, rect.h);
      for (int row = 0; row < rect.h; ++row) {
        ASSERT_EQ(std::memcmp(page.coverage.data() + (rect.y + row) * kGlyphPageSize + rect.x,
                              bitmap->buffer + row * bitmap->pitch, std::size_t(rect.w)),
                  0)
            << "row " << row;
      }
    }
  }
  EXPECT_EQ(expectedFirst, 256);
}

TEST(GlyphPacking, ABlockFillsRowsAndFurtherPages) {
  for (int pointSize : {16, 64}) {
    SCOPED_TRACE(pointSize);
    Face face(pointSize);
    RecordingSink sink;
    Records records(R_PackGlyphBlock(face.Get(), 0, sink));
    ASSERT_NE(records, nullptr);
    ASSERT_FALSE(sink.pages.empty());
    // At 16 points block 0 fits one page; at 64 its rows of tall glyphs need more.
    EXPECT_EQ(sink.pages.size() > 1, pointSize == 64);
    ExpectPagesHoldTheGlyphs(face.Get(), 0, records.get(), sink.pages);
    // Code point 0 holds U+FFFD, control characters nothing.
    EXPECT_GT(records.get()[0].imageWidth, 0);
    EXPECT_EQ(records.get()[1].imageWidth, 0);
    ASSERT_EQ(FT_Load_Glyph(face.Get(), FT_Get_Char_Index(face.Get(), 'A'), FT_LOAD_DEFAULT), 0);
    EXPECT_EQ(records.get()['A'].advance, (face.Get()->glyph->advance.x >> 6) + 1);
  }
}

TEST(GlyphPacking, GlyphsTooLargeForAPageAreLeftOutOnce) {
  TestSupport::CaptureTarget capture;
  // At 560 points 'W' is more than 510 pixels wide and '|' more than 509 rows tall: placed at
  // x = 0 anyway they would run past the page, and retried on fresh pages they would never end.
  Face face(560);
  RecordingSink sink;
  Records records(R_PackGlyphBlock(face.Get(), 0, sink));
  ASSERT_NE(records, nullptr);
  ExpectPagesHoldTheGlyphs(face.Get(), 0, records.get(), sink.pages);
  for (const char* code : {"U+0057", "U+007C"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(capture.CountContaining(std::string("glyph ") + code), 1);
  }
  EXPECT_EQ(records.get()['W'].shader, 0);
  EXPECT_EQ(records.get()['W'].imageWidth, 0);
  EXPECT_GT(records.get()['a'].imageWidth, 0);
}

TEST(GlyphPacking, ABlockTheFaceDoesNotCoverIsNone) {
  Face face(16);
  RecordingSink sink;
  EXPECT_EQ(R_PackGlyphBlock(face.Get(), 0x4E, sink), nullptr) << "no CJK in DejaVu Sans";
  EXPECT_TRUE(sink.pages.empty());
}

TEST(GlyphPacking, TextureHeightsKeepTwoRowsFree) {
  const struct {
    int used;
    int height;
  } cases[] = {{0, 2},     {1, 4},     {2, 4},     {3, 8},     {14, 16},  {15, 32},
               {126, 128}, {127, 256}, {254, 256}, {255, 512}, {510, 512}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.used);
    EXPECT_EQ(R_GlyphPageHeight(c.used), c.height);
  }
}

TEST(GlyphPacking, PagesBecomeWhiteWithCoverageScaledToTheLargest) {
  std::vector<std::uint8_t> coverage(kGlyphPageSize * 2, 0);
  std::vector<std::uint8_t> rgba(coverage.size() * 4, 7);
  R_GlyphPageToRGBA(coverage.data(), 2, rgba.data());
  EXPECT_EQ(rgba[3], 0) << "an empty page stays transparent";
  coverage[0] = 128;
  coverage[1] = 64;
  coverage[kGlyphPageSize * 2 - 1] = 32;
  R_GlyphPageToRGBA(coverage.data(), 2, rgba.data());
  const std::uint8_t first[8] = {255, 255, 255, 255, 255, 255, 255, 127};
  EXPECT_EQ(std::memcmp(rgba.data(), first, sizeof(first)), 0);
  EXPECT_EQ(rgba[rgba.size() - 1], 63);
  EXPECT_EQ(rgba[rgba.size() - 4], 255);
}

}  // namespace
