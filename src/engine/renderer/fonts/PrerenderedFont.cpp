/*
 * Decodes a pre-rendered font from memory in a single forward pass: a cursor that steps on by the
 * width of each field fills the glyph records in file order, then the scale. The length is checked
 * once, before the first read, because the cursor itself has no bounds. The line height is
 * gathered as the maximum over the records.
 */
#include "engine/renderer/fonts/PrerenderedFont.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

class Cursor {
 public:
  explicit Cursor(const std::uint8_t* bytes) : at_(bytes) {}
  std::int32_t Int() {
    // Built byte by byte, so host byte order and alignment do not matter: 01 02 00 00 gives 513.
    const std::uint32_t value = std::uint32_t(at_[0]) | std::uint32_t(at_[1]) << 8 |
                                std::uint32_t(at_[2]) << 16 | std::uint32_t(at_[3]) << 24;
    at_ += 4;
    return std::int32_t(value);
  }
  float Float() { return std::bit_cast<float>(Int()); }
  void Name(char (&name)[32]) {
    // Copies 31 bytes but steps over 32, which keeps the next field in place.
    std::memcpy(name, at_, sizeof(name) - 1);
    name[sizeof(name) - 1] = '\0';
    at_ += sizeof(name);
  }

 private:
  const std::uint8_t* at_;
};

}  // namespace

bool R_ReadPrerenderedFont(const std::uint8_t* bytes, std::size_t length, PrerenderedFont* font) {
  if (!R_IsPrerenderedFontLength(std::int64_t(length))) return false;
  Cursor cursor(bytes);
  font->height = 0;
  for (glyph_t& glyph : font->glyphs) {
    glyph = {};
    glyph.height = cursor.Int();
    glyph.top = cursor.Int();
    glyph.bottom = cursor.Int();
    glyph.pitch = cursor.Int();
    glyph.advance = cursor.Int();
    glyph.imageWidth = cursor.Int();
    glyph.imageHeight = cursor.Int();
    glyph.s0 = cursor.Float();
    glyph.t0 = cursor.Float();
    glyph.s1 = cursor.Float();
    glyph.t1 = cursor.Float();
    glyph.shader = cursor.Int();
    cursor.Name(glyph.shaderName);
    font->height = std::max(font->height, glyph.height);
  }
  font->glyphScale = cursor.Float();
  return true;
}
