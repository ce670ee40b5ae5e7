// The engine's RGBE lightmap files: a Radiance-style text header ("FORMAT=32-bit_rle_rgbe", then
// "-Y <n> +X <m>"), then n x m texels of three little-endian float32 (red, green, blue), not run
// length coded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct RgbeLightmap {
  int width;                       // the number after "Y"
  int height;                      // the number after "X"
  std::vector<std::uint8_t> rgba;  // width x height texels, alpha 255
};

// The file's texels, each scaled down as a whole when its largest component passes 255. Header
// tokens out of place warn; no format, a size below 1 or a body shorter than the size throws
// Bsp::MapError naming the file.
RgbeLightmap R_ParseRgbeLightmap(const std::string& name, std::string_view bytes);
