// Giving an image's pixels to the GL: the uploaded size (picmip, the dimension limits,
// fit-to-screen, the GL's maximum), the internal format, the levels, the filters and the wraps.
//
// Main thread only, with the context.
#pragma once

#include <cstdint>

#include "engine/renderer/images/ImageParams.h"

struct image_t;

// pixels[level × layers + layer]: the levels of a 2D image, the faces of a cube map (+X, −X, +Y,
// −Y, +Z, −Z), the slices of a 3D image's one level. Texels are RGBA bytes, compressed levels
// 4×4 blocks of the image's block format. Null pixels allocate the storage only. Only whole levels
// the source carries are dropped; compressed levels are never generated, texel levels are when
// the image's filter is the default. The GL's refusals are only logged.
void R_UploadImage(const char* name, const std::uint8_t* const* pixels, int layers, int levels,
                   image_t* image, const imageParams_t& params);
