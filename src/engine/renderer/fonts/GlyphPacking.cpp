/*
 * Turns a block of code points into glyph records and coverage pages. A first pass renders all
 * glyphs, because the row height is that of the tallest one and must be known before the first is
 * placed. The second pass copies them left to right into rows and hands the page to the sink
 * whenever the next row would not fit, and once more at the end. One coverage buffer serves all
 * pages, so a sink must be done with it when Upload returns.
 */
#include "engine/renderer/fonts/GlyphPacking.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/core/Log.h"
#include "engine/core/Zone.h"

namespace {

constexpr int kBlockGlyphs = 256;
constexpr int kReplacementCharacter = 0xFFFD;
constexpr int kSmallestPageHeight = 2;
constexpr int kFullPageFrom = 255;

struct RenderedGlyph {
  FT_Bitmap* bitmap = nullptr;  // freed with free()
  glyph_t metrics{};
};

// Owns the bitmaps until packing is over; copying is barred because two destructors would free the
// same ones.
struct RenderedBlock {
  RenderedGlyph glyphs[kBlockGlyphs];
  int rowHeight = 0;
  bool any = false;

  RenderedBlock() = default;
  RenderedBlock(const RenderedBlock&) = delete;
  RenderedBlock& operator=(const RenderedBlock&) = delete;
  ~RenderedBlock() {
    for (RenderedGlyph& glyph : glyphs) std::free(glyph.bitmap);
  }
};

// The first pass: every glyph of the block that renders and fits a page, kept for the packing.
void Render(FT_Face face, int block, RenderedBlock& out) {
  for (int slot = 0; slot < kBlockGlyphs; ++slot) {
    const int codePoint =
        block == 0 && slot == 0 ? kReplacementCharacter : block * kBlockGlyphs + slot;
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(codePoint));
    // Index 0 means the face lacks the character; the slot keeps its null bitmap and packing
    // passes over it.
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) continue;
    RenderedGlyph& glyph = out.glyphs[slot];
    glyph.bitmap = R_RenderGlyph(face->glyph, &glyph.metrics);
    if (glyph.bitmap == nullptr) continue;
    // Wider, it never passes the row rule; taller, no empty page holds it.
    if (glyph.metrics.pitch >= kGlyphPageUsable || glyph.metrics.height >= kGlyphPageUsable) {
      Log::Warn("R_BuildGlyphBlock: glyph U+%04X of %dx%d pixels does not fit a glyph page",
                codePoint, glyph.metrics.pitch, glyph.metrics.height);
      std::free(glyph.bitmap);
      glyph.bitmap = nullptr;
      continue;
    }
    // The advance has 6 fraction bits: 800 is 12.5 pixels, cut to 12 and raised to 13.
    glyph.metrics.advance = std::int32_t((face->glyph->advance.x >> 6) + 1);
    out.rowHeight = std::max(out.rowHeight, glyph.metrics.height);
    out.any = true;
  }
}

}  // namespace

glyph_t* R_PackGlyphBlock(FT_Face face, int block, GlyphPageSink& sink) {
  RenderedBlock rendered;
  Render(face, block, rendered);
  if (!rendered.any) return nullptr;

  std::unique_ptr<std::uint8_t, ZoneFree> coverage(
      static_cast<std::uint8_t*>(Z_Calloc(kGlyphPageSize * kGlyphPageSize, 1)));
  auto* records = static_cast<glyph_t*>(Z_Calloc(kBlockGlyphs, sizeof(glyph_t)));
  bool placed[kBlockGlyphs] = {};
  const int rowHeight = rendered.rowHeight;
  GlyphPage page{0, 0, 0, 0, coverage.get(), records, placed};
  int x = 0;
  int y = 0;
  for (int slot = 0; slot < kBlockGlyphs; ++slot) {
    const RenderedGlyph& source = rendered.glyphs[slot];
    if (source.bitmap == nullptr) continue;
    glyph_t glyph = source.metrics;
    // At x = 500 a pitch of 9 still fits, while 10 reaches 510 and starts a new row. Since Render
    // keeps only pitches below 510, a glyph fits at x = 0.
    if (x + glyph.pitch >= kGlyphPageUsable) {
      x = 0;
      y += rowHeight + 1;
    }
    // With a row height of 20, the row at 483 ends at 504 and fits; the next, at 504, would end at
    // 525 and flushes the page. A row at y = 0 fits, so no empty page is sent.
    if (y + rowHeight + 1 > kGlyphPageUsable) {
      page.end = slot;
      page.usedHeight = y + rowHeight + 1;
      sink.Upload(page);
      std::memset(coverage.get(), 0, kGlyphPageSize * kGlyphPageSize);
      x = 0;
      y = 0;
      ++page.index;
      page.first = slot;
    }
    for (int row = 0; row < glyph.height; ++row) {
      std::memcpy(coverage.get() + std::size_t(y + row) * kGlyphPageSize + x,
                  source.bitmap->buffer + std::size_t(row) * unsigned(source.bitmap->pitch),
                  std::size_t(glyph.pitch));
    }
    glyph.s0 = float(x) / kGlyphPageSize;
    glyph.t0 = float(y) / kGlyphPageSize;
    glyph.s1 = glyph.s0 + float(glyph.pitch) / kGlyphPageSize;
    glyph.t1 = glyph.t0 + float(glyph.height) / kGlyphPageSize;
    glyph.imageWidth = glyph.pitch;
    glyph.imageHeight = glyph.height;
    records[slot] = glyph;
    placed[slot] = true;
    x += glyph.pitch + 1;
  }
  // The last page holds at least the glyph placed last.
  page.end = kBlockGlyphs;
  page.usedHeight = y + rowHeight + 1;
  sink.Upload(page);
  return records;
}

// Of 62 rows two stay free in 64, but 63 rows need 128; 254 rows give 256, and 255 give the full
// 512.
int R_GlyphPageHeight(int usedHeight) {
  if (usedHeight >= kFullPageFrom) return kGlyphPageSize;
  int height = kSmallestPageHeight;
  while (usedHeight > height - 2) height *= 2;
  return height;
}

void R_GlyphPageToRGBA(const std::uint8_t* coverage, int height, std::uint8_t* rgba) {
  const std::size_t texels = std::size_t(kGlyphPageSize) * std::size_t(height);
  const unsigned largest = *std::max_element(coverage, coverage + texels);
  // One division per coverage value instead of one per texel.
  std::uint8_t alpha[256] = {};
  // With a largest value of 128, a coverage of 64 becomes 64 * 255 / 128 = 127. On an empty page
  // the loop does not run, which avoids dividing by zero and leaves alpha at 0.
  for (unsigned value = 0; largest != 0 && value <= largest; ++value) {
    alpha[value] = std::uint8_t(value * 255u / largest);
  }
  for (std::size_t i = 0; i < texels; ++i) {
    rgba[i * 4 + 0] = 255;
    rgba[i * 4 + 1] = 255;
    rgba[i * 4 + 2] = 255;
    rgba[i * 4 + 3] = alpha[coverage[i]];
  }
}
