// The bitmap console font: code points 0 to 255 in a 16 x 16 grid of 8 x 16 cells, white, with
// the glyphs' coverage as alpha, rendered from an outline font by FreeType.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ImageWriter {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr int kGridCells = 16;
constexpr int kSheetWidth = kCellWidth * kGridCells;
constexpr int kSheetHeight = kCellHeight * kGridCells;

// RGBA rows, top first; empty with the reason in error when the font cannot be used.
std::vector<uint8_t> RenderCharacterSheet(const std::string& fontFile, std::string& error);

}  // namespace ImageWriter
