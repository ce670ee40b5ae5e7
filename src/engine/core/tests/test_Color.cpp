/*
 * Reads colour codes one token at a time from a pointer into the text, then checks the functions
 * that strip, count and write such codes. A token gives its kind, its byte range and, for a
 * colour, the value. Scanning goes on from the token's end until an END token. The last test
 * closes the circle by writing each palette colour as a code and reading it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/Color.h"

namespace {

using Color::TokenType;

// The tolerance absorbs float rounding in values such as 8/15, yet is far below 1/255, so a
// component that is one byte step off still fails.
void ExpectColorNear(const Color::Color& actual, const Color::Color& expected, const char* text) {
  EXPECT_NEAR(actual.red, expected.red, 1e-4) << text;
  EXPECT_NEAR(actual.green, expected.green, 1e-4) << text;
  EXPECT_NEAR(actual.blue, expected.blue, 1e-4) << text;
  EXPECT_NEAR(actual.alpha, expected.alpha, 1e-4) << text;
}

TEST(Color, ColorCodes) {
  struct Case {
    const char* text;
    int length;
    Color::Color color;
  };
  // Its zero alpha sets the default apart from the opaque colours expected of the other codes, so
  // "^*" cannot pass by accident.
  const Color::Color defaultColor{0, 0, 0, 0};
  // A palette code's index is its distance from '0', with letters taken as upper case: 'A' is 65 -
  // 48 = 17. In the short hex form a digit counts in fifteenths, so 8 gives 8/15. The long form
  // takes exactly six digits and leaves a following "12" as text.
  const Case cases[] = {
      {"^1x", 2, {1, 0, 0, 1}},
      {"^a", 2, Color::kPalette[17]},
      {"^A", 2, Color::kPalette[17]},
      {"^o", 2, {1, 1, 0.5f, 1}},
      {"^@", 2, {0.5f, 0.25f, 0, 1}},
      {"^0", 2, {0.2f, 0.2f, 0.2f, 1}},
      {"^:", 2, {0.75f, 0.75f, 0.75f, 1}},
      {"^*", 2, defaultColor},
      {"^xF80", 5, {1, 8.0f / 15, 0, 1}},
      {"^Xf80", 5, {1, 8.0f / 15, 0, 1}},
      {"^#FF8000", 8, {1, 128.0f / 255, 0, 1}},
      {"^#ff800012", 8, {1, 128.0f / 255, 0, 1}},
  };
  const Color::ParserState state{defaultColor};
  for (const Case& c : cases) {
    Color::Token token = Color::NextToken(state, c.text);
    EXPECT_EQ(token.type, TokenType::COLOR) << c.text;
    // Both sides are pointers, so this checks that the token refers to the input itself and not to
    // a copy.
    EXPECT_EQ(token.begin, c.text);
    EXPECT_EQ(token.end - token.begin, c.length) << c.text;
    ExpectColorNear(token.color, c.color, c.text);
  }
}

TEST(Color, OtherTokens) {
  struct Case {
    const char* text;
    TokenType type;
    int length;
  };
  // A caret that starts no valid code is consumed alone, as one byte, and the characters after it
  // are read as tokens of their own. Other lengths are in bytes, so a two-byte UTF-8 character
  // counts 2.
  const Case cases[] = {
      {"^^7", TokenType::ESCAPE, 2},
      {"^", TokenType::CHARACTER, 1},       // a caret at the end
      {"^z", TokenType::CHARACTER, 1},      // not a code
      {"^P", TokenType::CHARACTER, 1},      // past the palette
      {"^xF8", TokenType::CHARACTER, 1},    // too few digits
      {"^#12345", TokenType::CHARACTER, 1},
      {"^xG00", TokenType::CHARACTER, 1},
      {"\xc3\xa9", TokenType::CHARACTER, 2},
      {"\xe2\x82", TokenType::CHARACTER, 2},  // cut by the terminator
      {"", TokenType::END, 0},
      {nullptr, TokenType::END, 0},
  };
  const Color::ParserState state;
  for (const Case& c : cases) {
    Color::Token token = Color::NextToken(state, c.text);
    // A null char pointer must not be streamed, so the null case gets a printable label.
    EXPECT_EQ(token.type, c.type) << (c.text ? c.text : "null");
    EXPECT_EQ(token.end - token.begin, c.length) << (c.text ? c.text : "null");
  }
}

TEST(Color, ShortCodeCutByTheEndIsPlainText) {
  const char* text = "^xF8";
  std::vector<TokenType> types;
  const Color::ParserState state;
  // The caret, 'x', 'F' and '8' each come out separately, which gives the four expected tokens.
  for (Color::Token token = Color::NextToken(state, text); token.type != TokenType::END;
       token = Color::NextToken(state, token.end)) {
    types.push_back(token.type);
  }
  EXPECT_EQ(types, std::vector<TokenType>(4, TokenType::CHARACTER));
}

TEST(Color, StripAndCount) {
  struct Case {
    std::string text;
    std::string stripped;
    int visible;
  };
  // The visible length counts characters, not bytes: the row with a two-byte and a three-byte
  // character expects 2.
  const Case cases[] = {
      {"^^7", "^7", 2},
      {"^1red^7white", "redwhite", 8},
      {"^#ff0000x^xabcy^*z", "xyz", 3},
      {"a^", "a^", 2},
      {"^xF8", "^xF8", 4},
      {"^3\xc3\xa9\xe2\x82\xac", "\xc3\xa9\xe2\x82\xac", 2},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Color::StripColors(c.text), c.stripped) << c.text;
    EXPECT_EQ(Color::StrlenNoColor(c.text.c_str()), c.visible) << c.text;
  }
  // The explicit length of 7 keeps the embedded null and the text behind it in the string;
  // stripping stops at that null.
  EXPECT_EQ(Color::StripColors(std::string("ab\0^1cd", 7)), "ab");
  EXPECT_EQ(Color::StrlenNoColor(nullptr), 0);
}

TEST(Color, ToString) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Color::Color color;
    const char* code;
  };
  // Components become bytes by truncation: 0.5 * 255 = 127.5 gives 7f. The short form is used when
  // both hex digits of each byte are equal, as with 0.2, 0.4 and 0.6, which give 33, 66 and 99.
  // Alpha is not written, and NaN becomes 0.
  const Case cases[] = {
      {{1, 0, 0, 1}, "^xf00"},
      {{0.5f, 0, 0, 1}, "^#7f0000"},
      {{0, 0, 0, 0}, "^x000"},
      {{1, 1, 1, 0.5f}, "^xfff"},
      {{0.2f, 0.4f, 0.6f, 1}, "^x369"},
      {{2, -1, nan, 1}, "^xf00"},  // out-of-range components are clamped
  };
  for (const Case& c : cases) EXPECT_EQ(Color::ToString(c.color), c.code);

  // Every palette entry comes back as itself, to within a byte.
  const Color::ParserState state;
  for (const Color::Color& entry : Color::kPalette) {
    const std::string code = Color::ToString(entry);
    Color::Token token = Color::NextToken(state, code.c_str());
    ASSERT_EQ(token.type, TokenType::COLOR) << code;
    // The terminator must follow directly, so one token has used up the whole code.
    EXPECT_EQ(*token.end, '\0') << code;
    EXPECT_NEAR(token.color.red, entry.red, 1.0 / 255) << code;
    EXPECT_NEAR(token.color.green, entry.green, 1.0 / 255) << code;
    EXPECT_NEAR(token.color.blue, entry.blue, 1.0 / 255) << code;
  }
}

}  // namespace
