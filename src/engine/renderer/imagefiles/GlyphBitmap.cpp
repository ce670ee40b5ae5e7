#include "engine/renderer/imagefiles/GlyphBitmap.h"

#include FT_OUTLINE_H

#include "engine/core/Log.h"
#include "engine/core/Zone.h"

namespace {

// Far beyond any glyph page; a font whose metrics ask for more is broken or hostile.
constexpr std::int64_t kMaxGlyphPixels = 4096;

// Rounds a 26.6 value down to a whole pixel.
std::int64_t Floor(std::int64_t value) { return value & -64; }

}  // namespace

FT_Bitmap* R_RenderGlyph(FT_GlyphSlot glyph, glyph_t* out) {
  if (glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
    Log::Warn("Non-outline fonts are not supported");
    return nullptr;
  }
  const FT_Glyph_Metrics& metrics = glyph->metrics;
  // One pixel of margin on every side, so that antialiased edges are not cut.
  const std::int64_t left = Floor(std::int64_t(metrics.horiBearingX) - 1);
  const std::int64_t right = Floor(std::int64_t(metrics.horiBearingX) + metrics.width + 64);
  const std::int64_t bottom = Floor(std::int64_t(metrics.horiBearingY) - metrics.height - 1);
  const std::int64_t top = Floor(std::int64_t(metrics.horiBearingY) + 64);
  const std::int64_t columns = (right - left) / 64;
  const std::int64_t lines = (top - bottom) / 64;
  if (columns < 1 || lines < 1 || columns > kMaxGlyphPixels || lines > kMaxGlyphPixels) {
    Log::Warn("Glyph of %dx%d pixels cannot be rendered", columns, lines);
    return nullptr;
  }
  const auto width = unsigned(columns);
  const auto rows = unsigned(lines);
  const unsigned pitch = (width + 3) & ~3u;

  auto* bitmap = static_cast<FT_Bitmap*>(Z_Malloc(sizeof(FT_Bitmap) + std::size_t(pitch) * rows));
  bitmap->rows = rows;
  bitmap->width = width;
  bitmap->pitch = int(pitch);
  bitmap->buffer = reinterpret_cast<unsigned char*>(bitmap + 1);
  bitmap->num_grays = 256;
  bitmap->pixel_mode = FT_PIXEL_MODE_GRAY;

  FT_Outline_Translate(&glyph->outline, FT_Pos(-left), FT_Pos(-bottom));
  FT_Outline_Get_Bitmap(glyph->library, &glyph->outline, bitmap);

  out->height = std::int32_t(rows);
  out->top = std::int32_t((metrics.horiBearingY >> 6) + 1);
  out->bottom = std::int32_t(bottom);
  out->pitch = std::int32_t(pitch);
  return bitmap;
}
