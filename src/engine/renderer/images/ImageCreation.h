// Making images from pixels: the three creators allocate a record, copy the parameters into it,
// upload, and export the texture as KTX when "r_exportTextures" asks for it.
//
// Main thread only; each synchronises with the render thread first.
#pragma once

#include <cstdint>

#include "engine/renderer/images/ImageParams.h"

struct image_t;

// A 2D image from its levels (pixels[level], null for storage only).
image_t* R_CreateImage(const char* name, const std::uint8_t* const* pixels, int width, int height,
                       int numMips, const imageParams_t& params);
// A 3D image of depth slices, one level, from consecutive slices of width × height texels (or
// null).
image_t* R_Create3DImage(const char* name, const std::uint8_t* pixels, int width, int height,
                         int depth, const imageParams_t& params);
// A cube map from its six faces (+X, −X, +Y, −Y, +Z, −Z; or null), one level.
image_t* R_CreateCubeImage(const char* name, const std::uint8_t* const* faces, int width,
                           int height, const imageParams_t& params);

// Writes the image to "texexp/<name>.ktx" in the home path, every character of the name that is
// not an ASCII letter, digit, '.' or '-' replaced by 'z'.
void R_ExportTexture(image_t* image);
