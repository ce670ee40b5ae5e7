// Rendering one FreeType glyph outline into the 8-bit coverage bitmap the font loader packs into
// its glyph pages.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

// One glyph of a font, as the font loader keeps it and the ".dat" font files store it (80 bytes,
// little-endian in the files).
struct glyph_t {
  std::int32_t height;      // bitmap rows
  std::int32_t top;         // top edge in pixels above the baseline
  std::int32_t bottom;      // bottom edge, 26.6 fixed point
  std::int32_t pitch;       // bitmap width in bytes, a multiple of 4
  std::int32_t advance;     // horizontal advance in pixels
  std::int32_t imageWidth;  // size of the glyph on its page
  std::int32_t imageHeight;
  float s0;  // texture coordinates on the page
  float t0;
  float s1;
  float t1;
  std::int32_t shader;  // the 2D shader drawing the glyph's page; 0: no glyph
  char shaderName[32];
};
static_assert(sizeof(glyph_t) == 80);

// Renders the outline of glyph (translating it) and fills height, top, bottom and pitch of out. The
// bitmap and its pixels are one heap block: the caller releases the result with free(). Null after
// a warning when the glyph is not an outline.
FT_Bitmap* R_RenderGlyph(FT_GlyphSlot glyph, glyph_t* out);
