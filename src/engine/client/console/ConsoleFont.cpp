/*
 * Measures and draws console text one character at a time, with the loaded font or, without one,
 * with a fixed grid of 16 by 16 cells. FontLoaded makes that choice anew in each measuring or
 * drawing step, and text drawing advances by Con_GlyphWidth just as Con_TextWidth does, so
 * measured and drawn widths agree. Coloured text is split into tokens first. The colour is
 * renderer state: Con_DrawChar uses whatever was set before it.
 */
#include "engine/client/console/ConsoleFont.h"

#include <algorithm>
#include <array>

#include "engine/client/console/ConsoleState.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/String.h"
#include "engine/renderer/fonts/Fonts.h"

namespace {

constexpr int kScratchGlyphs = 8;
constexpr int kGridCells = 16;
constexpr float kGridCellSize = 1.0f / kGridCells;
constexpr int kGridLargestCode = 255;
// The grid's cells reach this far above the baseline.
constexpr float kGridAscent = 12;
// Extra line spacing of the console font, as a share of its size.
constexpr float kFontLineSpacing = 0.3f;
constexpr int kFixedPointShift = 6;

// The other functions use cls.consoleFont without a null check once this has returned true.
bool FontLoaded() {
  return cls.consoleFont != nullptr && !cls.useLegacyConsoleFont && re.GlyphForCodePoint != nullptr;
}

// Draws the bytes [begin, end) as characters, advancing x.
void DrawRaw(const char* begin, const char* end, float& x, float y) {
  while (begin < end) {
    // At least one byte, so that a broken sequence cannot stall the loop.
    const int length = std::max(T_UTF8_SequenceLength(begin), 1);
    const int codePoint = T_UTF8_DecodeCodePoint(begin);
    Con_DrawChar(codePoint, x, y);
    x += static_cast<float>(Con_GlyphWidth(codePoint));
    begin += length;
  }
}

// A FreeType font's record holds its height scaled by its glyph scale, not in pixels: the face's
// own line spacing (26.6) is used instead; a pre-rendered font's is in pixels.
int FontPixelHeight(const font_t& font) {
  if (font.face == nullptr || font.face->size == nullptr) return font.height;
  const long height = font.face->size->metrics.height;
  // Rounds up from 64ths of a pixel: 1000 is 15.625 pixels and gives 16.
  return static_cast<int>((height + (1 << kFixedPointShift) - 1) >> kFixedPointShift);
}

}  // namespace

// The result points into a ring of eight glyphs and is overwritten by the eighth call after it.
// Con_DrawChar relies on this: it keeps its glyph while Con_GlyphWidth fetches another. Null means
// the grid is in use.
const glyph_t* Con_GetGlyph(int codePoint) {
  static std::array<glyph_t, kScratchGlyphs> scratch;
  static int next = 0;
  if (!FontLoaded()) return nullptr;
  glyph_t& glyph = scratch[next];
  next = (next + 1) % kScratchGlyphs;
  re.GlyphForCodePoint(cls.consoleFont, codePoint, &glyph);
  return &glyph;
}

int Con_GlyphWidth(int codePoint) {
  const glyph_t* glyph = Con_GetGlyph(codePoint);
  if (glyph == nullptr) return kGridCharWidth;
  return glyph->advance + Con_CvarInteger("cl_consoleFontKerning");
}

int Con_LineHeight() {
  if (!FontLoaded()) return kGridLineHeight;
  const cvar_t* size = Con_FindCvar("cl_consoleFontSize");
  const float fontSize = size != nullptr ? size->value : 0;
  // The sum is cut to whole pixels: a height of 19 and a size of 16 give 19 + 4.8, so 23.
  return static_cast<int>(static_cast<float>(FontPixelHeight(*cls.consoleFont)) +
                          kFontLineSpacing * fontSize);
}

int Con_FontDescent() {
  if (!FontLoaded() || cls.consoleFont->face == nullptr || cls.consoleFont->face->size == nullptr) {
    return 0;
  }
  const long descender = cls.consoleFont->face->size->metrics.descender;
  // The descender is negative below the baseline, and the shift rounds it down, so the depth
  // rounds up: -250 becomes 4 pixels.
  return std::max(0, static_cast<int>(-(descender >> kFixedPointShift)));
}

int Con_TextWidth(const char* text, bool withoutCodes) {
  const Color::ParserState state;
  int width = 0;
  for (Color::Token token = Color::NextToken(state, text); token.type != Color::TokenType::END;
       token = Color::NextToken(state, token.end)) {
    // Mirrors SCR_DrawColoredText: without codes a colour code takes no room and an escape takes
    // that of one "^". With glyphs 10 wide, "^3ab" measures 20 without codes and 40 with them.
    if (withoutCodes && token.type == Color::TokenType::COLOR) continue;
    if (withoutCodes && token.type == Color::TokenType::ESCAPE) {
      width += Con_GlyphWidth('^');
      continue;
    }
    for (const char* p = token.begin; p < token.end;) {
      width += Con_GlyphWidth(T_UTF8_DecodeCodePoint(p));
      p += std::max(T_UTF8_SequenceLength(p), 1);
    }
  }
  return width;
}

void Con_DrawChar(int codePoint, float x, float y) {
  if (codePoint == ' ') return;
  const glyph_t* glyph = Con_GetGlyph(codePoint);
  if (glyph == nullptr) {
    if (y < -kGridLineHeight) return;
    // Codes outside the grid fall back to cell 0. "A", code 65, is column 1 of row 4, so s is
    // 0.0625 and t is 0.25.
    const int cell = codePoint > kGridLargestCode || codePoint < 0 ? 0 : codePoint;
    const float s = static_cast<float>(cell % kGridCells) * kGridCellSize;
    const float t = static_cast<float>(cell / kGridCells) * kGridCellSize;
    re.DrawStretchPic(static_cast<float>(static_cast<int>(x)), y - kGridAscent, kGridCharWidth,
                      kGridLineHeight, s, t, s + kGridCellSize, t + kGridCellSize,
                      cls.charSetShader);
    return;
  }
  // Centred in its advance.
  const float left = x + static_cast<float>(Con_GlyphWidth(codePoint) - glyph->imageWidth) / 2;
  // y is the baseline and top the glyph's reach above it, hence the subtraction.
  re.DrawStretchPic(left, y - static_cast<float>(glyph->top), static_cast<float>(glyph->imageWidth),
                    static_cast<float>(glyph->imageHeight), glyph->s0, glyph->t0, glyph->s1,
                    glyph->t1, glyph->shader);
}

void SCR_DrawColoredText(float x, float y, const char* text, const Color::Color& startColour,
                         bool showCodes) {
  Con_SetColor(startColour);
  const Color::ParserState state;
  for (Color::Token token = Color::NextToken(state, text); token.type != Color::TokenType::END;
       token = Color::NextToken(state, token.end)) {
    if (token.type == Color::TokenType::COLOR) {
      Color::Color colour = token.color;
      // Colour codes change the hue but keep the caller's alpha, so a fading line fades as a
      // whole.
      colour.alpha = startColour.alpha;
      Con_SetColor(colour);
      if (showCodes) DrawRaw(token.begin, token.end, x, y);
    } else if (token.type == Color::TokenType::ESCAPE) {
      // With codes hidden, an escape shows just its first character.
      DrawRaw(token.begin, showCodes ? token.end : token.begin + 1, x, y);
    } else {
      DrawRaw(token.begin, token.end, x, y);
    }
  }
  re.SetColor(nullptr);
}

void Con_SetColor(const Color::Color& colour) {
  const float rgba[4] = {colour.red, colour.green, colour.blue, colour.alpha};
  re.SetColor(rgba);
}

// Leaves the renderer's colour reset, so text drawn after a rectangle needs its colour set again.
void Con_FillRect(const Color::Color& colour, float x, float y, float w, float h) {
  Con_SetColor(colour);
  re.DrawStretchPic(x, y, w, h, 0, 0, 1, 1, cls.whiteShader);
  re.SetColor(nullptr);
}
