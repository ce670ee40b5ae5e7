/*
 * Checks the console from the outside: log lines, cvars, key catchers and commands go in, and the
 * scrollback, the open fraction, the notify hook, the captured terminal and dumped files are
 * examined. Logged text reaches the scrollback only when a frame runs, so most checks follow a
 * Frame call, while terminal output is checked straight after the command. Tests that need a
 * special font or screen set up the renderer's globals themselves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "engine/client/console/ClientConsole.h"
#include "engine/client/console/tests/ConsoleTestSupport.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/renderer/imagefiles/GlyphBitmap.h"

namespace ConsoleTest {
namespace {

using Console = ConsoleFixture;

TEST_F(Console, LogLinesReachTheScrollbackAtTheNextFrame) {
  Log::Notice("first line");
  EXPECT_FALSE(Shows("first line"));
  Frame();
  EXPECT_TRUE(Shows("first line"));
  EXPECT_TRUE(Con().initialized);
  // 640 pixels less twice the margin (10) and padding (3), in 8-pixel cells.
  EXPECT_EQ(Con().text.LineWidth(), 76);
  // The prompt takes 2 columns and kInputLineReserve 9, which leaves 65.
  EXPECT_EQ(Con().field.GetWidth(), 76 - 2 - 9);
}

// A frame without a screen must leave the pending line where it is, so that it can still arrive
// once there is a screen.
TEST_F(Console, LinesLoggedBeforeTheScreenExistsShowOnceItDoes) {
  SetScreen(0, 0);
  Log::Notice("before the screen");
  Frame();
  EXPECT_FALSE(Shows("before the screen"));
  SetScreen(640, 480);
  Log::Notice("with the screen");
  Frame();
  EXPECT_TRUE(Shows("before the screen"));
  EXPECT_TRUE(Shows("with the screen"));
}

TEST_F(Console, NoPrintAcceptsAndDropsEverything) {
  Cvar_Set("cl_noprint", "1");
  // A frame follows each change of the cvar before anything is logged, so that the console has
  // taken up the new value.
  Frame();
  Log::Notice("silenced");
  Frame();
  Cvar_Set("cl_noprint", "0");
  Frame();
  Log::Notice("heard");
  Frame();
  EXPECT_FALSE(Shows("silenced"));  // accepted while silenced, so not kept for later either
  EXPECT_TRUE(Shows("heard"));
}

// Three lines are logged while the console is closed, but only the plain one may reach the hook.
// The "[skipnotify]" mark is stripped from the shown text, while "EXCL:" stays in it. The line
// logged after opening is shown but not sent.
TEST_F(Console, NotifyLinesGoToTheModuleOnlyWhileClosed) {
  Log::Notice("[skipnotify]quiet");
  Log::Notice("EXCL: console only");
  Log::Notice("closed line");
  Frame();
  cls.keyCatchers |= KEYCATCH_CONSOLE;
  Frame();
  Log::Notice("open line");
  Frame();
  EXPECT_TRUE(Shows("quiet"));
  EXPECT_FALSE(Shows("[skipnotify]"));
  EXPECT_TRUE(Shows("EXCL: console only"));
  EXPECT_TRUE(Shows("open line"));
  EXPECT_EQ(NotifiedLines(), std::vector<std::string>{"closed line"});
}

TEST_F(Console, HostileTextIsWrappedWithoutReadingPastIt) {
  // After the long run come a lone caret, the first two bytes of a four-byte UTF-8 sequence, and
  // "^#12" right at the end of the text.
  const std::string text = std::string(Log::kMaxLineLength * 2, 'x') + "^" + "\xF0\x9F" + "^#12";
  Log::Notice("%s", text);
  Frame();
  for (const std::string& line : Lines()) EXPECT_LE(int(line.size()), Con().text.LineWidth());
  // Twice kMaxLineLength was logged, so this asks for about half of the lines that the full text
  // would fill.
  EXPECT_GT(Con().text.LineCount(), int(Log::kMaxLineLength / 76));
}

// A console font whose advances the test chooses: "W" may have none.
int glyphAdvance = 0;
// Answers every code point alike, so the width under test depends only on glyphAdvance and the
// kerning.
void TestGlyph(font_t*, int, glyph_t* glyph) {
  *glyph = glyph_t{};
  glyph->advance = glyphAdvance;
}

TEST_F(Console, LineWidthFromTheFontsAdvanceOfW) {
  struct Case {
    int advance;
    int kerning;
    int width;
  };
  // Of 614 usable pixels, 10 or 9 + 1 per character gives 61. Sums of 0 or less, as in 1 - 1, fall
  // back to the 8-pixel cell and give 76.
  const Case cases[] = {{10, 0, 61}, {9, 1, 61}, {0, 0, 76}, {-3, 0, 76}, {1, -1, 76}};
  // Only its address matters, since TestGlyph ignores the font.
  alignas(8) static unsigned char fakeFont[64];
  const refexport_t saved = re;
  re.GlyphForCodePoint = TestGlyph;
  cls.consoleFont = reinterpret_cast<font_t*>(fakeFont);
  cls.useLegacyConsoleFont = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.advance);
    glyphAdvance = c.advance;
    Cvar_Set("cl_consoleFontKerning", std::to_string(c.kerning).c_str());
    EXPECT_TRUE(Con_CheckResize());
    EXPECT_EQ(Con().text.LineWidth(), c.width);
  }
  // The loop uses EXPECT, which does not return on failure, so a failed case still gets here and
  // later tests find the table restored.
  re = saved;
  cls.consoleFont = nullptr;
  cls.useLegacyConsoleFont = true;
}

TEST_F(Console, WithoutAScreenTheWidthIs78AndNothingIsKept) {
  Log::Notice("kept for now");
  Frame();
  ASSERT_TRUE(Shows("kept for now"));
  // Set by hand, because SetScreen would run a frame first; this way the direct call to
  // Con_CheckResize meets the change and its result can be checked.
  cls.rendererStarted = false;
  cls.glconfig.vidWidth = 0;
  EXPECT_FALSE(Con_CheckResize());
  EXPECT_EQ(Con().text.LineWidth(), 78);
  EXPECT_EQ(Con().text.LineCount(), 0);
}

TEST_F(Console, AnimationTypes) {
  struct Case {
    int type;
    int framesToOpen;
  };
  // Speed 3: 16 ms frames open 0.048 of the way each.
  const Case cases[] = {{0, 1}, {1, 21}, {2, 21}, {3, 21}};
  // After 20 frames the fraction is 0.96 and the 21st takes it past 1; type 0 is open after a
  // single frame. The limit of 100 frames keeps a stuck animation from hanging the test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Cvar_Set("con_animationType", std::to_string(c.type).c_str());
    Con_ToggleConsole();
    int frames = 0;
    while (Con().fraction < 1 && frames < 100) {
      Frame();
      ++frames;
    }
    EXPECT_EQ(frames, c.framesToOpen);
    Con_ToggleConsole();
    Frame();
    // One frame into closing, the animated types are still partly open and type 0 is already shut.
    EXPECT_EQ(Con().fraction > 0, c.type != 0);
    for (int i = 0; i < 100 && Con().fraction > 0; ++i) Frame();
    EXPECT_EQ(Con().fraction, 0);
  }
}

TEST_F(Console, ClosingMarksTheLastSeenLineAndScrollingFollowsSmoothly) {
  for (int i = 0; i < 30; ++i) Log::Notice("line %d", i);
  Frame();
  Frame();
  EXPECT_EQ(Con().text.lastSeen, Con().text.LastIndex());
  Con_ToggleConsole();
  for (int i = 0; i < 30; ++i) Frame();
  Con().text.displayLine = 5;
  Frame(1);
  const float position = Con().text.position;
  EXPECT_LT(position, float(Con().text.LastIndex()));
  EXPECT_GT(position, 5);
  for (int i = 0; i < 100; ++i) Frame(100);
  // The comparison is exact: the smooth movement must end on the line, not just near it.
  EXPECT_EQ(Con().text.position, 5);

  // Without animation the drawn place jumps to the shown line within one frame.
  Cvar_Set("con_animationType", "0");
  Con().text.displayLine = 20;
  Frame();
  EXPECT_EQ(Con().text.position, 20);
}

TEST_F(Console, CloseIsImmediate) {
  Con_ToggleConsole();
  // Stops part way, at about 5 * 0.048 = 0.24, so that Con_Close has an unfinished opening to cut
  // short. No frame runs between the close and the checks.
  for (int i = 0; i < 5; ++i) Frame();
  Con_SetInputLine("typed");
  Con_Close();
  EXPECT_EQ(Con().fraction, 0);
  EXPECT_FALSE(Con().visible);
  EXPECT_EQ(cls.keyCatchers & KEYCATCH_CONSOLE, 0);
  EXPECT_EQ(Con_GetInputLine(), "");
}

TEST_F(Console, ToggleClearsTheInputLineWithAutoclear) {
  for (const char* autoclear : {"1", "0"}) {
    Cvar_Set("con_autoclear", autoclear);
    Con_SetInputLine("half typed");
    Con_ToggleConsole();
    EXPECT_EQ(Con_GetInputLine(), autoclear[0] == '1' ? "" : "half typed");
    // Closes the console again, so that the next round's first toggle also opens it.
    Con_ToggleConsole();
  }
}

TEST_F(Console, ClearEmptiesTheScrollback) {
  Log::Notice("to be cleared");
  Frame();
  Run("clear");
  // Checked without a frame in between, since newly delivered lines could move the place off -1.
  EXPECT_EQ(Con().text.LineCount(), 0);
  EXPECT_EQ(Con().text.displayLine, -1);
  EXPECT_EQ(Con().text.position, -1);
}

std::string ReadHomeFile(const std::string& name) {
  return FsTest::ReadDiskFile(FS::GetHomePath() + "/" + name);
}

TEST_F(Console, CondumpWritesTheLinesWithoutColours) {
  Log::Notice("^1red ^7and white");
  Frame();
  Run("condump mine.txt");
  // The command's own message comes through the log, so it takes a frame to show.
  Frame();
  EXPECT_EQ(ReadHomeFile("condump/mine.txt").find("red and white\n") != std::string::npos, true);
  EXPECT_TRUE(Shows("Dumped console text to condump/mine.txt."));

  Run("condump");
  Frame();
  // Without an argument the command makes up a name, so only its form is checked: eight digits,
  // six digits, then a sign and four digits.
  const std::regex timeName("Dumped console text to condump/\\d{8}-\\d{6}[+-]\\d{4}\\.txt\\.");
  EXPECT_TRUE(std::ranges::any_of(
      Lines(), [&](const std::string& line) { return std::regex_search(line, timeName); }));

  terminal_.Clear();
  Run("condump ../outside.txt");
  EXPECT_TRUE(terminal_.Contains("couldn't open."));
  EXPECT_FALSE(std::filesystem::exists(FS::GetHomePath() + "/../outside.txt"));

  terminal_.Clear();
  Run("condump a b");
  EXPECT_TRUE(terminal_.Contains("usage: condump [<filename>]"));
}

// Each search begins beyond the shown line and ignores case, so "beta" moves from "beta again" up
// to "^1Beta". With several words one match is enough: "nothing delta" finds "delta". No frame
// runs between the searches, so the scrollback stays the same throughout.
TEST_F(Console, SearchMovesTheShownLineToTheNearestMatch) {
  for (const char* text : {"alpha", "^1Beta", "gamma", "beta again", "delta"}) {
    Log::Notice("%s", text);
  }
  Frame();
  const int last = Con().text.LastIndex();
  ASSERT_EQ(Con().text.displayLine, last);
  Run("search BETA");
  EXPECT_EQ(Con().text.Lines()[Con().text.displayLine], "beta again");
  Run("search beta");
  EXPECT_EQ(Con().text.Lines()[Con().text.displayLine], "^1Beta");
  Run("search beta");  // no match above: it stays
  EXPECT_EQ(Con().text.Lines()[Con().text.displayLine], "^1Beta");
  Run("searchDown nothing delta");
  EXPECT_EQ(Con().text.Lines()[Con().text.displayLine], "delta");
  Run("search nothing");
  EXPECT_EQ(Con().text.Lines()[Con().text.displayLine], "delta");

  terminal_.Clear();
  Run("searchDown");
  EXPECT_TRUE(terminal_.Contains("usage: searchDown <string>…"));
}

TEST_F(Console, GrepPrintsMatchingLinesInPieces) {
  Log::Notice("needle one");
  Log::Notice("hay");
  Log::Notice("^2NEEDLE two");
  Frame();
  // Drops the lines captured when they were first logged, so that the counts see only what grep
  // prints.
  terminal_.Clear();
  Run("grep needle");
  EXPECT_EQ(terminal_.CountContaining("needle one"), 1);
  EXPECT_EQ(terminal_.CountContaining("^2NEEDLE two"), 1);
  EXPECT_FALSE(terminal_.Contains("hay"));

  terminal_.Clear();
  Run("grep a b");
  EXPECT_TRUE(terminal_.Contains("usage: grep <string>"));
}

TEST_F(Console, GrepCutsLongLinesIntoPieces) {
  // A screen wide enough for lines longer than a piece.
  SetScreen(40000, 480);
  Con_CheckResize();
  // Margin and padding grow with the screen to 625 and 187, so (40000 - 2 * 812) / 8 = 4797
  // characters fit and the 4506 of the test line stay uncut in the scrollback.
  ASSERT_GT(Con().text.LineWidth(), 4500);
  const std::string longLine = "needle" + std::string(4500, 'n');
  Log::Notice("%s", longLine);
  Frame();
  terminal_.Clear();
  Run("grep needle");
  std::vector<std::size_t> sizes;
  for (const std::string& line : terminal_.Lines()) sizes.push_back(line.size());
  // The 4506 characters come out as 4095 and 411. Comparing the whole list also shows that nothing
  // else was printed.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{4095, longLine.size() - 4095}));
}

}  // namespace
}  // namespace ConsoleTest
