// Turning the faces of a cube map from six files into the GL's face orientation: mirrors and
// rotations of square (or, before the resize, rectangular) RGBA pictures.
#pragma once

#include <cstdint>

// Swaps texel k and width − 1 − k in every row.
void R_MirrorLeftRight(std::uint8_t* rgba, int width, int height);
// Swaps row k and height − 1 − k.
void R_MirrorTopBottom(std::uint8_t* rgba, int width, int height);
// A square face of side size turned by degrees into out: with 90 the texel at row r, column c is
// the source's at row c, column size − 1 − r; with any other non-zero value the source's at row
// size − 1 − c, column r.
void R_RotateFace(const std::uint8_t* in, std::uint8_t* out, int size, int degrees);
