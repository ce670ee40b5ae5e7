/*
 * Mirrors tightly packed RGBA pictures in place and turns square ones into a second buffer,
 * finding texels by row and column through one shared helper.
 */
#include "engine/renderer/images/pixels/CubeFaces.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

template <typename Byte>
Byte* Texel(Byte* rgba, int width, int row, int column) {
  return rgba + (std::size_t(row) * std::size_t(width) + std::size_t(column)) * 4;
}

}  // namespace

void R_MirrorLeftRight(std::uint8_t* rgba, int width, int height) {
  for (int row = 0; row < height; ++row) {
    // Stopping at half the width swaps each pair once; going on would undo the mirror. An odd
    // width leaves its middle column alone.
    for (int k = 0; k < width / 2; ++k) {
      std::swap_ranges(Texel(rgba, width, row, k), Texel(rgba, width, row, k) + 4,
                       Texel(rgba, width, row, width - 1 - k));
    }
  }
}

void R_MirrorTopBottom(std::uint8_t* rgba, int width, int height) {
  const std::size_t rowBytes = std::size_t(width) * 4;
  for (int k = 0; k < height / 2; ++k) {
    std::swap_ranges(Texel(rgba, width, k, 0), Texel(rgba, width, k, 0) + rowBytes,
                     Texel(rgba, width, height - 1 - k, 0));
  }
}

// The two buffers must not overlap, since texels are read from places that earlier steps would
// already have overwritten.
void R_RotateFace(const std::uint8_t* in, std::uint8_t* out, int size, int degrees) {
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      const std::uint8_t* from = degrees == 90 ? Texel(in, size, column, size - 1 - row)
                                               : Texel(in, size, size - 1 - column, row);
      std::memcpy(Texel(out, size, row, column), from, 4);
    }
  }
}
