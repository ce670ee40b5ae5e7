// Fonts for the user interface and the console: pre-rendered ".dat" fonts of 256 glyphs, or
// FreeType faces whose glyphs are rendered a block of 256 code points at a time, on the first
// query of the block, into 512-pixel-wide glyph pages drawn by 2D shaders.
//
// Main thread only; registration and page uploads synchronise with the render thread first.
#pragma once

#include <cstdint>

#include "engine/renderer/imagefiles/GlyphBitmap.h"

constexpr int kMaxFonts = 16;
constexpr int kGlyphsPerBlock = 256;
// Blocks of U+0000..U+10FFFF.
constexpr int kGlyphBlocks = 0x110000 / kGlyphsPerBlock;
constexpr int kMaxFontName = 64;

struct font_t {
  FT_Face face;          // null for a pre-rendered font
  const void* faceData;  // the font file's bytes, from the font-file cache
  // Null until built; blocks without any glyph point to one shared all-zero block.
  glyph_t* glyphBlocks[kGlyphBlocks];
  std::int32_t pointSize;
  std::int32_t height;  // line height
  float glyphScale;     // 64 / pointSize, or the pre-rendered file's value
  char name[kMaxFontName];
};

// The font of that name and size (12 for a size below 1), found again with one more reference;
// null after a warning when it cannot be loaded or 16 fonts are registered already.
font_t* RE_RegisterFont(const char* fontName, int pointSize);
// Drops one reference of the font's slot; null drops one of every slot in use.
void RE_UnregisterFont(font_t* font);
// Drops one reference of the slot; the last frees the face, its blocks and its file.
void R_UnregisterFont(int slot);

// Copies the glyph of the code point; code points that are not characters, and those the font
// lacks, give the glyph of U+FFFD.
void R_GlyphForCodePoint(font_t* font, int codePoint, glyph_t* glyph);
// The glyph of the first code point of the UTF-8 text.
void R_GlyphForUTF8(font_t* font, const char* text, glyph_t* glyph);

// Renderer start-up creates the FreeType library (a failure only warns: no FreeType fonts);
// shutdown releases every font slot, whatever its references, then the library.
void R_InitFreeType();
void R_ShutdownFonts();
