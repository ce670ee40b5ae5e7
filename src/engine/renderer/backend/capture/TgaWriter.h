// The TGA files of screenshots: uncompressed 24-bit true colour, rows bottom-up.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kTgaHeaderSize = 18;

// Turns a block of RB_ReadPixels with kTgaHeaderSize bytes of header room into the file's bytes.
void RB_MakeTGA(std::vector<std::uint8_t>& block, int width, int height);
