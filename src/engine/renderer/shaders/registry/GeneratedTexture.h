// Pictures the game makes at run time (cgame call 71) as 2D shaders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/renderer/state/ViewRecords.h"

// A 2D shader of a new image "rocket<n>" from width × height RGBA pixels, given as length bytes;
// 0 without an image when a side is 0, negative or above 65535, or the bytes are not four a pixel.
qhandle_t RE_GenerateTexture(const uint8_t* pixels, std::size_t length, int width, int height);
