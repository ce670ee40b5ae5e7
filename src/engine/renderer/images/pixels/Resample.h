// Resampling RGBA pictures to another size, as the upload does when the GL cannot take a level at
// its own size and the cube-map lookup does for faces of different sizes.
#pragma once

#include <cstdint>

// Writes outWidth × outHeight texels, each the average of four source samples (two rows, two
// columns, in 16.16 fixed point); in normal-map mode the average vector is renormalised instead,
// and alpha is 255. Every size is at least 1.
void R_ResampleTexture(const std::uint8_t* in, int inWidth, int inHeight, std::uint8_t* out,
                       int outWidth, int outHeight, bool normalMap);
