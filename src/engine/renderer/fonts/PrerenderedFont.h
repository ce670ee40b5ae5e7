// Pre-rendered font files ("fonts/fontImage_<size>.dat", "fonts/<name>_<size>.dat"): 256 glyph
// records of 80 bytes, then the glyph scale (a float at 20480) and a name of 64 bytes that is
// not read, all little-endian; 20548 bytes, of which a reader needs the first 20485.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/renderer/imagefiles/GlyphBitmap.h"

constexpr int kPrerenderedFontBytes = 20548;
constexpr int kPrerenderedFontMinBytes = 20485;

// Whether a file of that length is read as a pre-rendered font.
constexpr bool R_IsPrerenderedFontLength(std::int64_t length) {
  return length >= kPrerenderedFontMinBytes && length <= kPrerenderedFontBytes;
}

struct PrerenderedFont {
  glyph_t glyphs[256];
  float glyphScale;
  std::int32_t height;  // the tallest glyph, at least 0
};

// Reads the records of a file of an accepted length (false for any other). Each shader name is
// cut to 31 characters, as the file need not end it; the stored shader handles are read as they
// are, to be replaced by the registration.
bool R_ReadPrerenderedFont(const std::uint8_t* bytes, std::size_t length, PrerenderedFont* font);
