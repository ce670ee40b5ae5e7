/*
 * Brightens a colour by a left shift and scales it back by its largest channel, for single texels
 * and, by unpacking to bytes and repacking, for DXT end points.
 */
#include "engine/renderer/images/pixels/LightingShift.h"

#include <algorithm>

void R_ColorShiftLightingBytes(std::uint8_t* rgba, int overbrightBits) {
  if (overbrightBits == 0) return;
  int rgb[3];
  for (int c = 0; c < 3; ++c) rgb[c] = int(rgba[c]) << overbrightBits;
  const int largest = std::max({rgb[0], rgb[1], rgb[2]});
  for (int c = 0; c < 3; ++c) {
    // Dividing by the largest keeps the hue: (100, 50, 10) shifted by 2 is (400, 200, 40) and ends
    // as (255, 127, 25).
    rgba[c] = std::uint8_t(largest > 255 ? rgb[c] * 255 / largest : rgb[c]);
  }
}

void R_ColorShiftLightingDXT(std::uint8_t* block, int overbrightBits) {
  for (int endPoint = 0; endPoint < 2; ++endPoint) {
    std::uint8_t* word = block + 2 * endPoint;
    const unsigned color = unsigned(word[0]) | unsigned(word[1]) << 8;
    std::uint8_t rgba[4] = {std::uint8_t((color >> 11) << 3),
                            std::uint8_t(((color >> 5) & 63) << 2), std::uint8_t((color & 31) << 3),
                            255};
    R_ColorShiftLightingBytes(rgba, overbrightBits);
    const unsigned shifted =
        unsigned(rgba[0] >> 3) << 11 | unsigned(rgba[1] >> 2) << 5 | unsigned(rgba[2] >> 3);
    word[0] = std::uint8_t(shifted & 0xff);
    word[1] = std::uint8_t(shifted >> 8);
  }
}
