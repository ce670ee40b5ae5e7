#include "CharacterSheet.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace ImageWriter {
namespace {

// The pixel height the glyphs are rendered at, and the baseline's row in a cell: capitals and
// descenders of a monospaced font fit an 8 x 16 cell with a row to spare.
constexpr int kPixelHeight = 13;
constexpr int kBaseline = 12;
constexpr int kChannels = 4;
// Control characters have no glyph.
constexpr bool Printable(int codePoint) {
  return (codePoint >= 0x20 && codePoint < 0x7F) || codePoint >= 0xA0;
}

void DrawGlyph(const FT_Bitmap& bitmap, int left, int top, int cell, std::vector<uint8_t>& sheet) {
  const int cellX = cell % kGridCells * kCellWidth;
  const int cellY = cell / kGridCells * kCellHeight;
  for (int row = 0; row < int(bitmap.rows); ++row) {
    const int y = kBaseline - top + row;
    if (y < 0 || y >= kCellHeight) continue;
    for (int column = 0; column < int(bitmap.width); ++column) {
      const int x = left + column;
      if (x < 0 || x >= kCellWidth) continue;
      const uint8_t coverage = bitmap.buffer[row * bitmap.pitch + column];
      uint8_t* pixel =
          &sheet[(std::size_t(cellY + y) * kSheetWidth + std::size_t(cellX + x)) * kChannels];
      pixel[3] = std::max(pixel[3], coverage);
    }
  }
}

}  // namespace

std::vector<uint8_t> RenderCharacterSheet(const std::string& fontFile, std::string& error) {
  FT_Library library;
  if (FT_Init_FreeType(&library) != 0) {
    error = "FreeType does not start";
    return {};
  }
  FT_Face face;
  if (FT_New_Face(library, fontFile.c_str(), 0, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, kPixelHeight) != 0) {
    FT_Done_FreeType(library);
    error = "cannot load the font " + fontFile;
    return {};
  }
  // White everywhere; only the alpha shows the glyphs.
  std::vector<uint8_t> sheet(std::size_t(kSheetWidth) * kSheetHeight * kChannels, 0xFF);
  for (std::size_t i = 3; i < sheet.size(); i += kChannels) sheet[i] = 0;
  for (int codePoint = 0; codePoint < kGridCells * kGridCells; ++codePoint) {
    if (!Printable(codePoint) || FT_Load_Char(face, FT_ULong(codePoint), FT_LOAD_RENDER) != 0) {
      continue;
    }
    const FT_GlyphSlot glyph = face->glyph;
    DrawGlyph(glyph->bitmap, glyph->bitmap_left, glyph->bitmap_top, codePoint, sheet);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return sheet;
}

}  // namespace ImageWriter
