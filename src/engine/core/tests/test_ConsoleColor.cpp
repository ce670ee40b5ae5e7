/*
 * Checks how colors reach a terminal: an RGBA value is reduced to one of 16 palette indexes, and ^
 * color codes in text become ANSI escape sequences.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/ConsoleTTY.h"

namespace {

// Red counts 1, green 2 and blue 4, with 8 added when bright: light green is 2 + 8 = 10. Greys use
// 0, 8, 7 and 15 by brightness.
TEST(ConsoleColor, TerminalIndexOfColors) {
  struct Case {
    Color::Color color;
    int index;
  } cases[] = {
      {{1, 0, 0, 1}, 1},          {{1, 1, 1, 1}, 15},         {{0.6f, 0.6f, 0.6f, 1}, 7},
      {{0.3f, 0.3f, 0.3f, 1}, 8}, {{0.2f, 0.2f, 0.2f, 1}, 0}, {{0.5f, 1, 0.5f, 1}, 10},
      {{1, 1, 0, 1}, 3},          {{0, 0, 1, 1}, 4},          {{1, 0, 1, 1}, 5},
      {{0, 1, 1, 1}, 6},          {{1, 0.5f, 0, 1}, 1},       {{0.6f, 0.5f, 0.5f, 1}, 7},
      {{0.4f, 0.3f, 0.3f, 1}, 0}, {{1, 0, 0.2f, 1}, 1},       {{0, 0, 0, 0}, 0},
      {{NAN, 0.5f, 0.5f, 1}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Console::ColorToTermIndex(c.color), c.index)
        << c.color.red << " " << c.color.green << " " << c.color.blue;
  }
}

// Colored text is reset before its newline; a doubled ^ prints one.
TEST(ConsoleColor, AnsiSequences) {
  struct Case {
    std::string text;
    std::string ansi;
  } cases[] = {
      {"^3Warn: text\n", "\033[33;22mWarn: text\033[0;49;37m\n"},
      {"^7bright^*plain", "\033[37;1mbright\033[0mplain"},
      {"a^^b^", "a^b^"},
      {"^xf00\xc3\xa9", "\033[31;22m\xc3\xa9"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Console::AnsiColorText(c.text), c.ansi) << c.text;
}

}  // namespace
