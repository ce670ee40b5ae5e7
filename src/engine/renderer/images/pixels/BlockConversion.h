// Block-compressed data for a GL without RGTC: BC5 (two BC4 halves, red then green) rewritten as
// DXT5 with red in the alpha block and green in the colour block, and BC4 decoded to texels.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kBC4BlockBytes = 8;
constexpr std::size_t kBC5BlockBytes = 16;

// The 16 values of a BC4 block (RGTC1 unsigned), texel 0 first.
void R_DecodeBC4Block(const std::uint8_t* block, std::uint8_t values[16]);

// One DXT5 block of the same 16 bytes' size from one BC5 block.
void R_ConvertBC5BlockToDXT5(const std::uint8_t* in, std::uint8_t* out);

// Every block of a level of width × height: ⌈width / 4⌉ × ⌈height / 4⌉ of them.
void R_ConvertBC5ToDXT5(const std::uint8_t* in, std::uint8_t* out, int width, int height);

// The level's texels as RGBA (the value in red, green and blue 0, alpha 255), as an RGTC1 texture
// samples them; rows from the top.
void R_DecodeBC4ToRGBA(const std::uint8_t* in, std::uint8_t* rgba, int width, int height);
