/*
 * Exercises the scrollback's text store by itself: wrapping as text is added, re-wrapping on a new
 * width, the scroll lock modes, the line limit and clearing. Its marks are line indexes:
 * displayLine is the line scrolled to, position the place drawn, and lastSeen where unseen lines
 * start. Whatever adds or drops lines has to keep these marks in step with the lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/client/console/Scrollback.h"

namespace {

std::vector<std::string> LinesOf(const Scrollback& text) {
  return {text.Lines().begin(), text.Lines().end()};
}

// The width has to be set before text is added, because lines are wrapped on the way in.
Scrollback WithWidth(int width) {
  Scrollback text;
  text.Resize(width);
  return text;
}

struct WrapCase {
  const char* name;
  int width;
  std::vector<std::string> texts;
  std::vector<std::string> lines;
};

TEST(Scrollback, WrapsWordsAndCutsAtTheWidth) {
  // While text is added, a colour code takes up width like other characters: at width 4, "^1ab" is
  // a full line. A cut line repeats the colour in force, so every stored line can be drawn without
  // the one above it. A word that would end exactly at the width still moves down, unless it
  // starts its line.
  const std::vector<WrapCase> cases = {
      {"fits", 20, {"hello world"}, {"hello world"}},
      {"word moves to the next line", 10, {"aaaa bbbbbb"}, {"aaaa ", "bbbbbb"}},
      {"a word reaching the width moves too", 10, {"aaaa bbbbb"}, {"aaaa ", "bbbbb"}},
      {"word longer than a line", 5, {"ab abcdefghij"}, {"ab ", "abcde", "fghij"}},
      {"long word at the start is only cut", 4, {"abcdefghij"}, {"abcd", "efgh", "ij"}},
      {"colour kept across cuts", 4, {"^1abcdef"}, {"^1ab", "^1cd", "^1ef"}},
      {"colour forgotten after a newline", 4, {"^2abcde\nfg"}, {"^2ab", "^2cd", "^2e", "fg"}},
      {"newline starts a line", 10, {"ab\ncd"}, {"ab", "cd"}},
      {"text ending at the width leaves no empty line", 5, {"abcde", "x"}, {"abcde", "x"}},
      {"escaped caret is one character", 10, {"a^^b"}, {"a^^b"}},
      {"broken UTF-8 is kept, never read past", 10, {"ab\xE2\x82"}, {"ab\xE2\x82"}},
      {"each text starts a line", 10, {"one", "two"}, {"one", "two"}},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scrollback text = WithWidth(c.width);
    for (const std::string& t : c.texts) text.AddText(t, ScrollLock::FOLLOW_AT_BOTTOM);
    EXPECT_EQ(LinesOf(text), c.lines);
  }
}

TEST(Scrollback, ResizeRewrapsWithTheColourBeforeEachCut) {
  Scrollback text = WithWidth(20);
  text.AddText("^1abcdef", ScrollLock::FOLLOW_AT_BOTTOM);
  text.AddText("^2xy^3zw", ScrollLock::FOLLOW_AT_BOTTOM);
  text.Resize(3);
  // Re-wrapping counts only visible characters, unlike adding: at width 3, "^1abc" fits. The last
  // piece starts with ^3, the colour in force at the cut, and not with the ^2 its line began with.
  EXPECT_EQ(LinesOf(text), (std::vector<std::string>{"^1abc", "^1def", "^2xy^3z", "^3w"}));
  EXPECT_EQ(text.displayLine, 3);
  EXPECT_EQ(text.position, 3);
  text.Resize(20);
  // Widening does not join pieces that an earlier narrowing cut apart.
  EXPECT_EQ(text.LineCount(), 4);

  // From a width below 1 nothing is kept to re-wrap.
  text.Reset(-1);
  text.AddText("gone", ScrollLock::FOLLOW_AT_BOTTOM);
  text.Resize(20);
  EXPECT_EQ(text.LineCount(), 0);
  EXPECT_EQ(text.displayLine, -1);
}

TEST(Scrollback, ScrollLockModes) {
  struct Case {
    ScrollLock lock;
    int atBottom;    // shown line after two more lines, shown line at the bottom before
    int scrolledUp;  // the same with the shown line at line 0
  };
  // Four lines put the bottom at index 3 and two more move it to 5. Jumping on enter makes no
  // difference here, since adding text is not entering a command.
  const Case cases[] = {
      {ScrollLock::ALWAYS_FOLLOW, 5, 5},
      {ScrollLock::FOLLOW_AT_BOTTOM_JUMP_ON_ENTER, 5, 0},
      {ScrollLock::FOLLOW_AT_BOTTOM, 5, 0},
      {ScrollLock::NEVER_MOVE, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.lock));
    for (bool scrolledUp : {false, true}) {
      Scrollback text = WithWidth(10);
      for (int i = 0; i < 4; ++i) text.AddText("line", ScrollLock::ALWAYS_FOLLOW);
      ASSERT_EQ(text.displayLine, 3);
      if (scrolledUp) text.displayLine = 0;
      text.AddText("new", c.lock);
      text.AddText("new", c.lock);
      EXPECT_EQ(text.displayLine, scrolledUp ? c.scrolledUp : c.atBottom);
    }
  }
}

TEST(Scrollback, KeepsOnlyTheNewestLinesAndMovesItsMarks) {
  Scrollback text = WithWidth(40);
  text.AddText("first", ScrollLock::NEVER_MOVE);
  // NEVER_MOVE leaves the marks where they are put, even past the lines present, so only dropped
  // lines can shift them below.
  text.displayLine = 100;
  text.position = 100;
  text.lastSeen = 200;
  const int extra = 300;
  for (int i = 1; i < kMaxScrollbackLines + extra; ++i) {
    text.AddText("line " + std::to_string(i), ScrollLock::NEVER_MOVE);
  }
  ASSERT_EQ(text.LineCount(), kMaxScrollbackLines);
  EXPECT_EQ(text.Lines().front(), "line " + std::to_string(extra));
  EXPECT_EQ(text.Lines().back(), "line " + std::to_string(kMaxScrollbackLines + extra - 1));
  EXPECT_EQ(text.displayLine, 0);  // its line is gone: the oldest kept shows
  EXPECT_EQ(text.position, 0);
  // Marks move down by the number of dropped lines and stop at 0: 200 - 300 gives 0.
  EXPECT_EQ(text.lastSeen, 200 - extra < 0 ? 0 : 200 - extra);

  // Narrowing grows the lines, still within the bound, the newest kept.
  text.Resize(3);
  EXPECT_EQ(text.LineCount(), kMaxScrollbackLines);
  EXPECT_EQ(text.displayLine, kMaxScrollbackLines - 1);
}

TEST(Scrollback, ClearPutsTheShownPlaceBeforeTheFirstLine) {
  Scrollback text = WithWidth(10);
  text.AddText("a", ScrollLock::FOLLOW_AT_BOTTOM);
  text.Clear();
  EXPECT_EQ(text.LineCount(), 0);
  EXPECT_EQ(text.displayLine, -1);
  EXPECT_EQ(text.position, -1);
  // In an empty scrollback, -1 is also the last index, so the place counts as the bottom and
  // follows the new line to 0.
  text.AddText("b", ScrollLock::FOLLOW_AT_BOTTOM);
  EXPECT_EQ(text.displayLine, 0);
}

}  // namespace
