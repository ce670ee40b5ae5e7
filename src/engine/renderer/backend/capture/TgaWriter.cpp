/*
 * Completes a TGA inside the block the pixels were read into, filling the header room and swapping
 * red and blue, because the format stores B, G, R.
 */
#include "engine/renderer/backend/capture/TgaWriter.h"

#include <algorithm>

void RB_MakeTGA(std::vector<std::uint8_t>& block, int width, int height) {
  std::fill(block.begin(), block.begin() + kTgaHeaderSize, std::uint8_t(0));
  block[2] = 2;  // uncompressed true colour
  // Low byte first: a width of 1920 is stored as 0x80, 0x07.
  block[12] = std::uint8_t(width & 0xff);
  block[13] = std::uint8_t(width >> 8);
  block[14] = std::uint8_t(height & 0xff);
  block[15] = std::uint8_t(height >> 8);
  block[16] = 24;
  for (auto pixel = block.begin() + kTgaHeaderSize; pixel + 2 < block.end(); pixel += 3) {
    std::swap(pixel[0], pixel[2]);
  }
}
