// The colour shift ("overbright") of lightmaps loaded with overbright clamping: colours are
// multiplied by 2^bits at load time and scaled back into range by their largest channel.
#pragma once

#include <cstdint>

// Shifts r, g and b of one RGBA texel left by overbrightBits; when any passes 255 each becomes
// its value × 255 / the largest. Alpha is kept; 0 bits change nothing.
void R_ColorShiftLightingBytes(std::uint8_t* rgba, int overbrightBits);

// The same for the two RGB565 end points (bytes 0-1 and 2-3, little-endian) of an 8-byte DXT1
// colour block.
void R_ColorShiftLightingDXT(std::uint8_t* block, int overbrightBits);
