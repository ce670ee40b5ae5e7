// Arbitrary bytes as a pre-rendered font file: read only at the accepted lengths, every shader
// name ended inside its record, the line height the tallest glyph's and never negative.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/fonts/PrerenderedFont.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto font = std::make_unique<PrerenderedFont>();
  const bool read = R_ReadPrerenderedFont(data, size, font.get());
  if (read != R_IsPrerenderedFontLength(std::int64_t(size))) std::abort();
  if (!read) return 0;
  std::int32_t tallest = 0;
  for (const glyph_t& glyph : font->glyphs) {
    if (std::memchr(glyph.shaderName, '\0', sizeof(glyph.shaderName)) == nullptr) std::abort();
    tallest = std::max(tallest, glyph.height);
  }
  if (font->height != tallest || font->height < 0) std::abort();
  return 0;
}
