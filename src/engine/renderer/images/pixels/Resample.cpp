/*
 * Resizes RGBA pictures by reading four source texels for each output texel, at one and three
 * quarters of its width and height. Column offsets are computed once and reused for each row,
 * while the two source rows are found per output row. The samples then go to a plain channel
 * average or to a vector average.
 */
#include "engine/renderer/images/pixels/Resample.h"

#include <cstddef>
#include <vector>

#include "engine/renderer/images/pixels/NormalMaps.h"

namespace {

constexpr std::uint64_t kOne = 65536;  // 16.16 fixed point

void AverageTexel(const std::uint8_t* const samples[4], std::uint8_t* out) {
  for (int c = 0; c < 4; ++c) {
    out[c] = std::uint8_t((samples[0][c] + samples[1][c] + samples[2][c] + samples[3][c]) >> 2);
  }
}

void AverageNormal(const std::uint8_t* const samples[4], std::uint8_t* out) {
  float n[3];
  for (int c = 0; c < 3; ++c) {
    int sum = 0;
    for (int s = 0; s < 4; ++s) sum += int(samples[s][c]) - 128;
    // The sum is not divided by four, because normalising removes the length anyway.
    n[c] = float(sum) * (1.0f / 127.0f);
  }
  const float lengthSquared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  // Opposite vectors can cancel out; a direction is still needed, so the texel becomes +Z.
  if (lengthSquared == 0.0f) {
    out[0] = 128;
    out[1] = 128;
    out[2] = 255;
  } else {
    const float scale = R_FastInverseSqrt(lengthSquared);
    for (int c = 0; c < 3; ++c) out[c] = R_NormalByte(n[c] * scale);
  }
  out[3] = 255;
}

}  // namespace

void R_ResampleTexture(const std::uint8_t* in, int inWidth, int inHeight, std::uint8_t* out,
                       int outWidth, int outHeight, bool normalMap) {
  // The column offsets are sized to the output: any width is resampled.
  const std::uint64_t step = std::uint64_t(inWidth) * kOne / std::uint64_t(outWidth);
  // Going from 4 columns to 2, step is 131072 and quarter 32768, so column 0 reads source columns
  // 0 and 1, and column 1 reads 2 and 3.
  const std::uint64_t quarter = step >> 2;
  std::vector<std::size_t> first(static_cast<std::size_t>(outWidth)),
      second(static_cast<std::size_t>(outWidth));
  for (int x = 0; x < outWidth; ++x) {
    const std::uint64_t position = std::uint64_t(x) * step;
    first[std::size_t(x)] = 4 * std::size_t((quarter + position) >> 16);
    second[std::size_t(x)] = 4 * std::size_t((3 * quarter + position) >> 16);
  }
  const std::size_t rowBytes = std::size_t(inWidth) * 4;
  for (int y = 0; y < outHeight; ++y) {
    const auto row1 = std::size_t((y + 0.25) * inHeight / outHeight);
    const auto row2 = std::size_t((y + 0.75) * inHeight / outHeight);
    const std::uint8_t* top = in + row1 * rowBytes;
    const std::uint8_t* bottom = in + row2 * rowBytes;
    for (int x = 0; x < outWidth; ++x, out += 4) {
      const std::size_t a = first[std::size_t(x)], b = second[std::size_t(x)];
      const std::uint8_t* const samples[4] = {top + a, top + b, bottom + a, bottom + b};
      if (normalMap) {
        AverageNormal(samples, out);
      } else {
        AverageTexel(samples, out);
      }
    }
  }
}
