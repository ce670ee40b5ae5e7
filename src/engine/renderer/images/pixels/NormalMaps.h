// Normal-map texels: RGB bytes c encode the vector components (c - 128) / 127.
#pragma once

#include <cstddef>
#include <cstdint>

// 1 / sqrt(x) from the bit pattern's first guess and two Newton steps, as the resampler and the
// upload have always normalised with.
float R_FastInverseSqrt(float x);

// The byte of a unit vector component x: (int(x × 127 + 0.5) − 128) modulo 256.
std::uint8_t R_NormalByte(float x);

// Scales every texel's vector to unit length in place (a zero vector stays as it is); alpha is
// kept.
void R_RenormalizeNormalMap(std::uint8_t* rgba, std::size_t texels);
