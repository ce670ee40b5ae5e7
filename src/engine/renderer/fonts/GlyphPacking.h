// Rendering a block of 256 code points of a FreeType face and packing the glyphs into pages of
// 512 × 512 coverage texels, in rows as tall as the block's tallest glyph with a pixel between
// glyphs; a full page is handed to a sink, which uploads it. Needs no GL.
#pragma once

#include <cstdint>

#include "engine/renderer/imagefiles/GlyphBitmap.h"

constexpr int kGlyphPageSize = 512;
// A glyph and the texel after it stay inside this much of a row or a column of the page.
constexpr int kGlyphPageUsable = 510;

// The glyphs first..end-1 of a block on one page: those placed have their records filled with
// texture coordinates for a page of 512 rows, and their image in coverage (rows of 512 texels).
struct GlyphPage {
  int index;  // within the block
  int first;
  int end;
  int usedHeight;  // rows of coverage in use, with the texel row below the last
  const std::uint8_t* coverage;
  glyph_t* records;    // of the whole block
  const bool* placed;  // of the whole block
};

class GlyphPageSink {
 public:
  virtual void Upload(const GlyphPage& page) = 0;

 protected:
  ~GlyphPageSink() = default;
};

// The 256 records of the block (Z_Free releases them), or null when the face has none of its
// glyphs. In block 0 code point 0 is replaced by U+FFFD. A glyph too wide or too tall for an empty
// page is left out with a warning.
glyph_t* R_PackGlyphBlock(FT_Face face, int block, GlyphPageSink& sink);

// The texture height of a page of usedHeight rows: 512 from 255 rows, else the smallest power of
// two from 2 that keeps two rows free.
int R_GlyphPageHeight(int usedHeight);
// The top height rows of the page as RGBA: white, each texel's alpha its coverage scaled so that
// the largest is 255 (0 on an empty page). rgba takes 512 × height × 4 bytes.
void R_GlyphPageToRGBA(const std::uint8_t* coverage, int height, std::uint8_t* rgba);
