// The resampler's four-sample averages, its normal-map mode, and the renormalisation the upload
// gives normal maps.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "engine/renderer/images/pixels/NormalMaps.h"
#include "engine/renderer/images/pixels/Resample.h"

namespace {

// Red varies only by column and green only by row, so swapped axes would show. The single alpha of
// 3 sits in the first block, whose average is 768 / 4 = 192.
TEST(Resample, HalvingAveragesEachTwoByTwoBlock) {
  std::vector<std::uint8_t> in(4 * 4 * 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      std::uint8_t* texel = &in[std::size_t(y * 4 + x) * 4];
      texel[0] = std::uint8_t(x * 40);
      texel[1] = std::uint8_t(y * 40);
      texel[2] = 200;
      texel[3] = std::uint8_t(x + y == 0 ? 3 : 255);
    }
  }
  std::vector<std::uint8_t> out(2 * 2 * 4);
  R_ResampleTexture(in.data(), 4, 4, out.data(), 2, 2, false);
  const std::array<std::array<int, 4>, 4> expected = {{
      {20, 20, 200, (3 + 255 * 3) >> 2},
      {100, 20, 200, 255},
      {20, 100, 200, 255},
      {100, 100, 200, 255},
  }};
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(out[i * 4 + c], expected[i][c]) << i << c;
  }
}

// Two source columns stretched to 5000 give a step of 26. The last column's samples fall at 129980
// and 129992, past 65536, so both read the second texel, while column 0 reads the first one twice.
TEST(Resample, OutputsWiderThanTheOldTablesAreWhole) {
  const std::uint8_t in[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  constexpr int kWidth = 5000;
  std::vector<std::uint8_t> out(std::size_t(kWidth) * 4);
  R_ResampleTexture(in, 2, 1, out.data(), kWidth, 1, false);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[std::size_t(kWidth - 1) * 4], 50);
  EXPECT_EQ(out[std::size_t(kWidth - 1) * 4 + 3], 80);
}

TEST(Resample, NormalMapsAverageVectors) {
  // +X and +Y side by side: their average points halfway, at unit length; alpha becomes 255.
  const std::uint8_t in[8] = {255, 128, 128, 9, 128, 255, 128, 9};
  std::uint8_t out[4];
  // With a single source row both sample rows are row 0, so each vector is counted twice. That
  // doubles the sum but leaves its direction as it was.
  R_ResampleTexture(in, 2, 1, out, 1, 1, true);
  EXPECT_EQ(out[0], 218);  // int(0.7071 × 127 + 0.5) − 128, modulo 256
  EXPECT_EQ(out[1], 218);
  EXPECT_EQ(out[2], 128);
  EXPECT_EQ(out[3], 255);
  // No direction at all gives the flat normal.
  const std::uint8_t flat[4] = {128, 128, 128, 0};
  R_ResampleTexture(flat, 1, 1, out, 1, 1, true);
  EXPECT_EQ((std::array<int, 4>{out[0], out[1], out[2], out[3]}),
            (std::array<int, 4>{128, 128, 255, 255}));
}

TEST(NormalMaps, RenormalisingKeepsAlphaAndZeroVectors) {
  // The first vector is 60 / 127 long and must grow to length 1. The rounding in the byte
  // conversion absorbs the small error of the approximate root, so 255 is exact.
  std::uint8_t texels[8] = {128 + 60, 128, 128, 77, 128, 128, 128, 5};
  R_RenormalizeNormalMap(texels, 2);
  EXPECT_EQ(texels[0], 255);  // (1, 0, 0)
  EXPECT_EQ(texels[1], 128);
  EXPECT_EQ(texels[3], 77);
  EXPECT_EQ(texels[4], 128);  // a zero vector stays
  EXPECT_EQ(texels[7], 5);
  EXPECT_NEAR(R_FastInverseSqrt(4.0f), 0.5f, 1e-5f);
}

}  // namespace
