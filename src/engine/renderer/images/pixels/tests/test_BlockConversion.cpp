// BC4 decoding and the BC5 to DXT5 rewrite for GLs without RGTC, as tables of blocks.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "engine/renderer/images/pixels/BlockConversion.h"

namespace {

using Block8 = std::array<std::uint8_t, 8>;

// A BC4 block of two end points and one 3-bit index per texel, texel 0 in the lowest bits.
Block8 BC4(std::uint8_t e0, std::uint8_t e1, const std::array<int, 16>& indices) {
  std::uint64_t bits = 0;
  for (int t = 0; t < 16; ++t) bits |= std::uint64_t(indices[std::size_t(t)]) << (3 * t);
  Block8 block{e0, e1};
  for (int i = 0; i < 6; ++i) block[std::size_t(2 + i)] = std::uint8_t(bits >> (8 * i));
  return block;
}

TEST(BC4Blocks, DecodeBothPaletteModes) {
  std::array<int, 16> indices{};
  for (int t = 0; t < 16; ++t) indices[std::size_t(t)] = t % 8;
  std::uint8_t values[16];
  const Block8 six = BC4(200, 100, indices);
  R_DecodeBC4Block(six.data(), values);
  EXPECT_EQ(values[0], 200);
  EXPECT_EQ(values[1], 100);
  EXPECT_EQ(values[2], 185);  // (6 × 200 + 100) / 7
  EXPECT_EQ(values[7], 114);  // (200 + 6 × 100) / 7
  const Block8 four = BC4(10, 60, indices);
  R_DecodeBC4Block(four.data(), values);
  EXPECT_EQ(values[2], 20);
  EXPECT_EQ(values[5], 50);
  EXPECT_EQ(values[6], 0);
  EXPECT_EQ(values[7], 255);
}

TEST(BC4Blocks, DecodeToTexelsClipsPartialBlocks) {
  std::array<int, 16> indices{};
  indices[1] = 1;
  const Block8 block = BC4(255, 0, indices);
  std::vector<std::uint8_t> rgba(2 * 3 * 4, 7);
  R_DecodeBC4ToRGBA(block.data(), rgba.data(), 2, 3);
  EXPECT_EQ(rgba[0], 255);
  EXPECT_EQ(rgba[4], 0);  // texel 1
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    EXPECT_EQ(rgba[i + 1], 0);
    EXPECT_EQ(rgba[i + 2], 0);
    EXPECT_EQ(rgba[i + 3], 255);
  }
}

struct BC5Case {
  const char* name;
  Block8 green;
  std::array<std::uint8_t, 8> colourBlock;  // bytes 8..15 of the DXT5 block
};

TEST(BC5ToDXT5, ColourBlocksFromTheGreenHalf) {
  std::array<int, 16> lowHalfOne{};
  for (int t = 0; t < 8; ++t) lowHalfOne[std::size_t(t)] = 1;
  const BC5Case cases[] = {
      // One value: lo = hi, so hi becomes the next 6-bit step; every texel takes colour 1.
      {"Flat100", BC4(100, 100, {}), {0x40, 0xFB, 0x20, 0xFB, 0x55, 0x55, 0x55, 0x55}},
      // The top step has no next one: 248 and 255; 252 lies between lower and mid.
      {"Flat252", BC4(252, 252, {}), {0xE0, 0xFF, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"Flat255", BC4(255, 255, {}), {0xE0, 0xFF, 0xC0, 0xFF, 0x00, 0x00, 0x00, 0x00}},
      // Black then white: the end points inset by an eighth of the range.
      {"Halves", BC4(255, 0, lowHalfOne), {0x00, 0xFF, 0xE0, 0xF8, 0x55, 0x55, 0x00, 0x00}},
  };
  const Block8 red = BC4(17, 3, {});
  for (const BC5Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t in[16], out[16];
    std::copy(red.begin(), red.end(), in);
    std::copy(c.green.begin(), c.green.end(), in + 8);
    R_ConvertBC5BlockToDXT5(in, out);
    EXPECT_TRUE(std::equal(red.begin(), red.end(), out));
    EXPECT_TRUE(std::equal(c.colourBlock.begin(), c.colourBlock.end(), out + 8));
  }
}

TEST(BC5ToDXT5, EveryBlockOfALevel) {
  // 5 × 5 texels take 2 × 2 blocks.
  std::vector<std::uint8_t> in(4 * 16), out(4 * 16, 0xAA);
  for (int b = 0; b < 4; ++b) {
    const Block8 green = BC4(std::uint8_t(b * 40), std::uint8_t(b * 40), {});
    std::copy(green.begin(), green.end(), in.begin() + b * 16 + 8);
  }
  R_ConvertBC5ToDXT5(in.data(), out.data(), 5, 5);
  for (int b = 0; b < 4; ++b) {
    std::uint8_t expected[16];
    R_ConvertBC5BlockToDXT5(in.data() + b * 16, expected);
    EXPECT_TRUE(std::equal(expected, expected + 16, out.begin() + b * 16)) << b;
  }
}

}  // namespace
