// The console's text metrics and text drawing: with the console font when one is loaded, else
// with the 16x16 character grid "gfx/2d/bigchars" (cells 8 pixels wide and 16 high). Drawing goes
// through the renderer's 2D operations. Main thread only; nothing here allocates.
#pragma once

#include "engine/core/Color.h"
#include "engine/renderer/imagefiles/GlyphBitmap.h"

// The character grid's cell.
constexpr int kGridCharWidth = 8;
constexpr int kGridLineHeight = 16;

// The glyph of a code point in one of a few scratch records used in turn, so that a caller may
// hold some at once; null while the character grid is used.
const glyph_t* Con_GetGlyph(int codePoint);
// The advance of one character with "cl_consoleFontKerning".
int Con_GlyphWidth(int codePoint);
int Con_LineHeight();
// Pixels the font reaches below the baseline.
int Con_FontDescent();
// The summed advances of the text's characters; colour codes count as their characters unless
// withoutCodes, which skips them (and counts "^^" as one caret).
int Con_TextWidth(const char* text, bool withoutCodes = false);

// One character with its baseline at y; spaces draw nothing.
void Con_DrawChar(int codePoint, float x, float y);
// Text from x on its baseline y in startColour: colour codes change the colour (keeping the
// start's alpha); with showCodes they are drawn too. Leaves the colour white.
void SCR_DrawColoredText(float x, float y, const char* text, const Color::Color& startColour,
                         bool showCodes);
void Con_SetColor(const Color::Color& colour);
// A rectangle of the white shader in colour; leaves the colour white.
void Con_FillRect(const Color::Color& colour, float x, float y, float w, float h);
