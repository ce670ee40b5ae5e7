// The lightmap colour shift at load time, on texels and on DXT1 end points.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "engine/renderer/images/pixels/LightingShift.h"

namespace {

using Rgba = std::array<std::uint8_t, 4>;

TEST(LightingShift, TexelsAreShiftedAndScaledBackIntoRange) {
  struct Case {
    Rgba in;
    int bits;
    Rgba out;
  };
  const Case cases[] = {
      {{100, 50, 10, 7}, 2, {255, 127, 25, 7}},
      {{60, 20, 0, 9}, 2, {240, 80, 0, 9}},
      {{60, 20, 0, 9}, 0, {60, 20, 0, 9}},
      {{255, 255, 255, 255}, 1, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    Rgba texel = c.in;
    R_ColorShiftLightingBytes(texel.data(), c.bits);
    EXPECT_EQ(texel, c.out) << int(c.in[0]) << " << " << c.bits;
  }
}

TEST(LightingShift, DXT1EndPointsAreShiftedAsColours) {
  // End point 0: red 12 << 3 = 96, green 10 << 2 = 40, blue 2 << 3 = 16; end point 1 white.
  const unsigned colour = 12u << 11 | 10u << 5 | 2u;
  std::uint8_t block[8] = {std::uint8_t(colour), std::uint8_t(colour >> 8), 0xFF, 0xFF, 1, 2, 3, 4};
  R_ColorShiftLightingDXT(block, 1);
  // (192, 80, 32) packs back to 24, 20, 4.
  const unsigned shifted = unsigned(block[0]) | unsigned(block[1]) << 8;
  EXPECT_EQ(shifted, 24u << 11 | 20u << 5 | 4u);
  EXPECT_EQ(block[2], 0xFF);
  EXPECT_EQ(block[3], 0xFF);
  EXPECT_EQ(block[4], 1);  // the indices are left alone
  EXPECT_EQ(block[7], 4);
}

}  // namespace
