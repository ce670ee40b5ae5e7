// The BC4 and BC5 block layouts are those of ARB_texture_compression_rgtc, DXT5 that of
// EXT_texture_compression_s3tc.
#include "engine/renderer/images/pixels/BlockConversion.h"

#include <algorithm>

namespace {

constexpr int kBlockTexels = 16;
constexpr int kMaxGreen = 252;  // the largest 6-bit green step as a byte

// Rounds up, so 5 texels take 2 blocks.
int BlockCount(int size) { return (size + 3) / 4; }

// A 6-bit green byte spread to 8 bits.
int Expand(int green) { return green | (green >> 6); }

void StoreLE16(std::uint8_t* out, unsigned value) {
  out[0] = std::uint8_t(value & 0xff);
  out[1] = std::uint8_t(value >> 8);
}

// RGB565 of full red and a green byte (its top 6 bits).
unsigned RedGreen565(int green) { return 31u << 11 | unsigned(green >> 2) << 5; }

}  // namespace

void R_DecodeBC4Block(const std::uint8_t* block, std::uint8_t values[16]) {
  const int e0 = block[0], e1 = block[1];
  int palette[8] = {e0, e1};
  // The order of the end points picks the palette. Equal end points take the second branch, where
  // codes 2 to 5 repeat the value but 6 and 7 still give 0 and 255.
  if (e0 > e1) {
    for (int i = 2; i < 8; ++i) palette[i] = ((8 - i) * e0 + (i - 1) * e1) / 7;
  } else {
    for (int i = 2; i < 6; ++i) palette[i] = ((6 - i) * e0 + (i - 1) * e1) / 5;
    palette[6] = 0;
    palette[7] = 255;
  }
  // The indices are 48 bits in a row and a texel's three may straddle two bytes (texel 2 has bits
  // 6 to 8), so they are gathered into one integer first.
  std::uint64_t indices = 0;
  for (int i = 0; i < 6; ++i) indices |= std::uint64_t(block[2 + i]) << (8 * i);
  for (int t = 0; t < kBlockTexels; ++t)
    values[t] = std::uint8_t(palette[(indices >> (3 * t)) & 7]);
}

void R_ConvertBC5BlockToDXT5(const std::uint8_t* in, std::uint8_t* out) {
  std::copy(in, in + 8, out);
  std::uint8_t green[kBlockTexels];
  R_DecodeBC4Block(in + 8, green);
  int lo = *std::min_element(green, green + kBlockTexels);
  int hi = *std::max_element(green, green + kBlockTexels);
  // Moves both ends in by an eighth of the range, then down to 6-bit steps: 0 and 255 have inset
  // 31 and become 28 and 224.
  const int inset = (hi - lo) >> 3;
  lo = (lo + inset) & ~3;
  hi = (hi - inset) & ~3;
  // Equal steps are forced apart. From 100 the upper end becomes 104, but 252 has no step above it
  // that fits a byte, so there the lower end gives way.
  if (lo == hi) {
    if (lo == kMaxGreen) {
      hi = 255;
      lo = 248;
    } else {
      hi = Expand(lo + 4);
    }
  } else {
    hi = Expand(hi);
  }
  const int lo8 = Expand(lo);
  StoreLE16(out + 8, RedGreen565(hi));
  StoreLE16(out + 10, RedGreen565(lo));

  // The thresholds lie halfway between neighbouring palette greens, which run from hi through
  // codes 2 and 3 down to lo. Ends 227 and 28 give 193, 127 and 61.
  const int mid = (hi + lo8) / 2, upper = (5 * hi + lo8) / 6, lower = (hi + 5 * lo8) / 6;
  std::uint32_t codes = 0;
  for (int t = 0; t < kBlockTexels; ++t) {
    const int v = green[t];
    std::uint32_t code = v > upper ? 0 : v > mid ? 2 : v > lower ? 3 : 1;
    codes |= code << (2 * t);
  }
  for (int i = 0; i < 4; ++i) out[12 + i] = std::uint8_t(codes >> (8 * i));
}

void R_ConvertBC5ToDXT5(const std::uint8_t* in, std::uint8_t* out, int width, int height) {
  const std::size_t blocks = std::size_t(BlockCount(width)) * std::size_t(BlockCount(height));
  for (std::size_t i = 0; i < blocks; ++i) {
    R_ConvertBC5BlockToDXT5(in + i * kBC5BlockBytes, out + i * kBC5BlockBytes);
  }
}

void R_DecodeBC4ToRGBA(const std::uint8_t* in, std::uint8_t* rgba, int width, int height) {
  const int blocksWide = BlockCount(width);
  for (int by = 0; by < BlockCount(height); ++by) {
    for (int bx = 0; bx < blocksWide; ++bx, in += kBC4BlockBytes) {
      std::uint8_t values[kBlockTexels];
      R_DecodeBC4Block(in, values);
      for (int t = 0; t < kBlockTexels; ++t) {
        const int x = bx * 4 + t % 4, y = by * 4 + t / 4;
        // Partial blocks still hold 16 texels. In a level 2 wide, column 2 would land on the next
        // row's first texel.
        if (x >= width || y >= height) continue;
        std::uint8_t* texel = rgba + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
        texel[0] = values[t];
        texel[1] = 0;
        texel[2] = 0;
        texel[3] = 255;
      }
    }
  }
}
