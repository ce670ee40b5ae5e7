/*
 * Reads a rectangle of the framebuffer under the pack alignment in force, then closes up the row
 * padding in place, so one allocation serves both the read and the result.
 */
#include "engine/renderer/backend/capture/ReadPixels.h"

#include <cstring>

#include "engine/renderer/gl/GLLoader.h"

// Rounds the row up to a multiple of the alignment: width 3 at alignment 4 gives (9 + 3) / 4 * 4 =
// 12.
int RB_PackedRowSize(int width, int packAlignment) {
  return (width * 3 + packAlignment - 1) / packAlignment * packAlignment;
}

std::vector<std::uint8_t> RB_ReadPixels(int x, int y, int width, int height, int headerRoom) {
  GLint alignment = 1;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  const std::size_t paddedRow = std::size_t(RB_PackedRowSize(width, alignment));
  const std::size_t row = std::size_t(width) * 3;
  std::vector<std::uint8_t> block(paddedRow * std::size_t(height) + std::size_t(headerRoom) +
                                  std::size_t(alignment) - 1);
  const auto address = reinterpret_cast<std::uintptr_t>(block.data()) + std::uintptr_t(headerRoom);
  // The outer modulo turns a full step into none: at alignment 4, a remainder of 1 skips 3 bytes
  // and a remainder of 0 skips 0.
  const std::size_t skip = (alignment - address % std::uintptr_t(alignment)) % alignment;
  std::uint8_t* readStart = block.data() + headerRoom + skip;
  glReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, readStart);
  // Rows only move toward the start, so each overlapping move is safe.
  for (int i = 0; i < height; ++i) {
    std::memmove(block.data() + headerRoom + row * std::size_t(i),
                 readStart + paddedRow * std::size_t(i), row);
  }
  block.resize(std::size_t(headerRoom) + row * std::size_t(height));
  return block;
}
