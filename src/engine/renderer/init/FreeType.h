// The FreeType library the font loader renders glyphs with.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

// Null while FreeType is not started (fonts are then unavailable).
extern FT_Library freeTypeLibrary;

// A failure only warns: the renderer runs without fonts.
void R_InitFreeType();
void R_DoneFreeType();
