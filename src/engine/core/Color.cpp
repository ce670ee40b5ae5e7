/*
 * Cuts coloured text into tokens and writes colours back as codes. NextToken does all the parsing
 * and keeps no state between calls: a caller passes each token's end as the next position until it
 * gets END. StripColors and StrlenNoColor are such loops, while ToString goes the other way, from
 * colour to code.
 */
#include "engine/core/Color.h"

#include "engine/core/String.h"

namespace Color {
namespace {

constexpr char kCaret = '^';
constexpr int kShortHexDigits = 3;
constexpr int kLongHexDigits = 6;
// Byte values that a short code's digit d stands for: d * 17 (0x0 -> 0x00, 0xf -> 0xff).
constexpr int kShortHexStep = 17;

bool IsHexDigits(const char* text, int count) {
  // A terminator is no hex digit, so this never reads past it.
  for (int i = 0; i < count; ++i) {
    if (Str::HexCharToDigit(text[i]) < 0) return false;
  }
  return true;
}

// The digits must have passed IsHexDigits, since HexCharToDigit is negative for other characters.
// "7f" gives 7 * 16 + 15 = 127.
float HexValue(const char* digits, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) value = value * 16 + Str::HexCharToDigit(digits[i]);
  return static_cast<float>(value);
}

// The negated test also sends NaN to 0. Fractions are cut, not rounded: 0.5 gives 127.
int ComponentToByte(float component) {
  if (!(component > 0)) return 0;
  if (component >= 1) return 255;
  return static_cast<int>(component * 255);
}

}  // namespace

Token NextToken(const ParserState& state, const char* position) {
  if (position == nullptr || *position == '\0') return {position, position, TokenType::END, {}};
  if (*position == kCaret) {
    const char code = position[1];
    if (code == kCaret) return {position, position + 2, TokenType::ESCAPE, {}};
    if (code == '*') return {position, position + 2, TokenType::COLOR, state.defaultColor};
    // '0' to 'O' are 32 characters, one for each palette entry. Letter case makes no difference,
    // as the cases lie 32 apart: 'a' gives 49 % 32 = 17 and 'A' gives 17.
    if ((code >= '0' && code <= 'O') || (code >= 'a' && code <= 'o')) {
      return {position, position + 2, TokenType::COLOR, kPalette[(code - '0') % kPaletteSize]};
    }
    const char* digits = position + 2;
    // The letter is tested before the digits: when the text ends at the caret, digits points past
    // the terminator and must not be read.
    if ((code == 'x' || code == 'X') && IsHexDigits(digits, kShortHexDigits)) {
      Color color{HexValue(digits, 1) / 15, HexValue(digits + 1, 1) / 15,
                  HexValue(digits + 2, 1) / 15, 1};
      return {position, digits + kShortHexDigits, TokenType::COLOR, color};
    }
    if (code == '#' && IsHexDigits(digits, kLongHexDigits)) {
      Color color{HexValue(digits, 2) / 255, HexValue(digits + 2, 2) / 255,
                  HexValue(digits + 4, 2) / 255, 1};
      return {position, digits + kLongHexDigits, TokenType::COLOR, color};
    }
  }
  // A caret that starts no complete code ends up here too, so "^xg" gives the three characters
  // '^', 'x' and 'g'.
  return {position, position + T_UTF8_SequenceLength(position), TokenType::CHARACTER, {}};
}

std::string StripColors(std::string_view text) {
  // NextToken needs a terminator, which a string_view may lack. The tokens point into this copy,
  // so it must outlive the loop.
  const std::string terminated(text);
  const ParserState state;
  std::string result;
  for (Token token = NextToken(state, terminated.c_str()); token.type != TokenType::END;
       token = NextToken(state, token.end)) {
    if (token.type == TokenType::CHARACTER) result.append(token.begin, token.end);
    else if (token.type == TokenType::ESCAPE) result.push_back(kCaret);
  }
  return result;
}

int StrlenNoColor(const char* text) {
  const ParserState state;
  int count = 0;
  for (Token token = NextToken(state, text); token.type != TokenType::END;
       token = NextToken(state, token.end)) {
    if (token.type == TokenType::CHARACTER || token.type == TokenType::ESCAPE) ++count;
  }
  return count;
}

std::string ToString(const Color& color) {
  const int bytes[] = {ComponentToByte(color.red), ComponentToByte(color.green),
                       ComponentToByte(color.blue)};
  std::string code(1, kCaret);
  // The short form fits only when each byte is a doubled digit: 255, 0, 0 gives "^xf00", but 127,
  // 0, 0 needs "^#7f0000".
  if (bytes[0] % kShortHexStep == 0 && bytes[1] % kShortHexStep == 0 &&
      bytes[2] % kShortHexStep == 0) {
    code.push_back('x');
    for (int byte : bytes) code.push_back(Str::HexDigitToChar(byte / kShortHexStep));
  } else {
    code.push_back('#');
    for (int byte : bytes) {
      code.push_back(Str::HexDigitToChar(byte >> 4));
      code.push_back(Str::HexDigitToChar(byte & 0xF));
    }
  }
  return code;
}

}  // namespace Color
