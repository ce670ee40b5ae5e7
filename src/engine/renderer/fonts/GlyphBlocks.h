// Building the glyph blocks of a registered font: packing, then each page uploaded as the image
// "<font>_<block>_<page>_<size>.png" with a 2D shader of that name. Images and shaders stay until
// the renderer shuts down.
//
// Main thread only; uploads synchronise with the render thread first.
#pragma once

#include "engine/renderer/fonts/Fonts.h"

// Blocks outside U+0000..U+10FFFF and blocks already built are left alone; a block the font does
// not cover points to the shared empty block.
void R_BuildGlyphBlock(font_t* font, int block);
// The all-zero block shared by every font; never freed.
glyph_t* R_EmptyGlyphBlock();
