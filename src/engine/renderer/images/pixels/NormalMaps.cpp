/*
 * Decodes normal-map bytes to floats, scales each vector by an approximate inverse root of its
 * squared length and encodes it again.
 */
#include "engine/renderer/images/pixels/NormalMaps.h"

#include <bit>

namespace {

constexpr std::uint32_t kInverseSqrtMagic = 0x5f3759df;

float Component(std::uint8_t byte) { return (float(byte) - 128.0f) / 127.0f; }

}  // namespace

float R_FastInverseSqrt(float x) {
  const float half = 0.5f * x;
  float y = std::bit_cast<float>(kInverseSqrtMagic - (std::bit_cast<std::uint32_t>(x) >> 1));
  y *= 1.5f - half * y * y;
  y *= 1.5f - half * y * y;
  return y;
}

// Converting to an unsigned byte wraps the negative result: 1 gives 127 − 128 = −1, stored as 255,
// and 0 gives −128, stored as 128.
std::uint8_t R_NormalByte(float x) { return std::uint8_t(int(x * 127.0f + 0.5f) - 128); }

void R_RenormalizeNormalMap(std::uint8_t* rgba, std::size_t texels) {
  for (std::size_t i = 0; i < texels; ++i, rgba += 4) {
    float n[3] = {Component(rgba[0]), Component(rgba[1]), Component(rgba[2])};
    const float lengthSquared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (lengthSquared == 0.0f) continue;
    const float scale = R_FastInverseSqrt(lengthSquared);
    for (int c = 0; c < 3; ++c) rgba[c] = R_NormalByte(n[c] * scale);
  }
}
