// The light grid: the map's samples of ambient and directed light packed into two byte arrays
// the shaders sample as 3D textures, with points inside solid space filled from their neighbours.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/renderer/world/EntityText.h"

struct world_t;

// One sample: colours in 0..1, direction a unit vector. data1 gets the mean colour and the
// ambient share, data2 the biased direction.
void R_PackLightGridPoint(const float ambient[3], const float directed[3], const float direction[3],
                          std::uint8_t data1[4], std::uint8_t data2[4]);

// Every point whose colour is black takes the weighted mean of its lit neighbours (the fill runs
// in place, x fastest). bounds are the points per axis.
void R_FillDarkLightGridPoints(std::uint8_t* data1, std::uint8_t* data2, const int bounds[3]);

// Fills the world's grid from the lump over submodel 0's bounds, or the one-point default grid
// (with a warning when the lump does not match the bounds), and makes its two images.
void R_LoadLightGrid(world_t& world, std::string_view lump, const WorldLoadSettings& settings);
void R_CreateDefaultLightGrid(world_t& world, const WorldLoadSettings& settings);
