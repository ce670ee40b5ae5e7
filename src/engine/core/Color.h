// Colour codes in text: "^" followed by a palette character ("^1", "^a"), "^*" for the default
// colour, "^xRGB" or "^#RRGGBB" for any colour, and "^^" for a shown caret. Any other caret is an
// ordinary character. Pure functions, safe on any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace Color {

struct Color {
  float red = 0;
  float green = 0;
  float blue = 0;
  float alpha = 0;
  bool operator==(const Color&) const = default;
};

constexpr Color kWhite{1, 1, 1, 1};

constexpr int kPaletteSize = 32;
// Entry n is written "^" followed by the character '0' + n (letters also in lower case).
constexpr std::array<Color, kPaletteSize> kPalette{{
    {0.2f, 0.2f, 0.2f, 1}, {1, 0, 0, 1},           {0, 1, 0, 1},           {1, 1, 0, 1},
    {0, 0, 1, 1},          {0, 1, 1, 1},           {1, 0, 1, 1},           {1, 1, 1, 1},
    {1, 0.5f, 0, 1},       {0.5f, 0.5f, 0.5f, 1},  {0.75f, 0.75f, 0.75f, 1}, {0.75f, 0.75f, 0.75f, 1},
    {0, 0.5f, 0, 1},       {0.5f, 0.5f, 0, 1},     {0, 0, 0.5f, 1},        {0.5f, 0, 0, 1},
    {0.5f, 0.25f, 0, 1},   {1, 0.6f, 0.1f, 1},     {0, 0.5f, 0.5f, 1},     {0.5f, 0, 0.5f, 1},
    {0, 0.5f, 1, 1},       {0.5f, 0, 1, 1},        {0.2f, 0.6f, 0.8f, 1},  {0.8f, 1, 0.8f, 1},
    {0, 0.4f, 0.2f, 1},    {1, 0, 0.2f, 1},        {0.7f, 0.1f, 0.1f, 1},  {0.6f, 0.2f, 0, 1},
    {0.8f, 0.6f, 0.2f, 1}, {0.6f, 0.6f, 0.2f, 1},  {1, 1, 0.75f, 1},       {1, 1, 0.5f, 1},
}};

enum class TokenType : int { END = 0, CHARACTER = 1, ESCAPE = 2, COLOR = 3 };

// One piece of coloured text: [begin, end) in the caller's text. color is set for COLOR tokens.
struct Token {
  const char* begin;
  const char* end;
  TokenType type;
  Color color;
};

struct ParserState {
  // The colour "^*" switches to.
  Color defaultColor = kWhite;
};

// The token at position in zero-terminated text: END at null or the terminator, a CHARACTER of one
// whole UTF-8 sequence, an ESCAPE for "^^" or a COLOR spanning its code.
Token NextToken(const ParserState& state, const char* position);

// The text without colour codes, "^^" shown as one caret. A zero byte ends the text.
std::string StripColors(std::string_view text);
// Visible characters of zero-terminated text, a UTF-8 sequence counting once.
int StrlenNoColor(const char* text);
// The shortest code for the colour ("^xf00", "^#7f0000"); alpha is not written.
std::string ToString(const Color& color);

}  // namespace Color
