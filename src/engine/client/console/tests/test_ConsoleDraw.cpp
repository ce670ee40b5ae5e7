/*
 * Draws the console through a recorder that stands in for the renderer, then checks the recorded
 * operations: rectangles, text by its baseline, and the colour in force before a given operation.
 * The fixture puts the console straight into its fully open state, so no test waits for an
 * animation. A test then changes settings, text or the clock, calls Draw and reads the record of
 * that one frame. The last tests skip the frame and call the character and text functions
 * directly, first on the character grid, then with a console font.
 */
#include <gtest/gtest.h>

#include <regex>

#include "engine/client/console/ClientConsole.h"
#include "engine/client/console/ConsoleDraw.h"
#include "engine/client/console/ConsoleFont.h"
#include "engine/client/console/tests/ConsoleTestSupport.h"
#include "engine/client/console/tests/DrawRecorder.h"
#include "engine/core/CvarRegistry.h"
#include "engine/renderer/fonts/Fonts.h"

namespace ConsoleTest {
namespace {

using Rect = std::array<float, 4>;

// The first four of an operation's values are its x, y, width and height; for a picture the other
// four are texture coordinates.
Rect Area(const DrawOp& op) { return {op.v[0], op.v[1], op.v[2], op.v[3]}; }

std::vector<Rect> Areas(const std::vector<DrawOp>& ops) {
  std::vector<Rect> areas;
  for (const DrawOp& op : ops) areas.push_back(Area(op));
  return areas;
}

// The console open at 640x480 with the character grid: margins 10, paddings 3, height 246,
// 13 visible lines; the input line's baseline at 251, the scrollback's bottom line at 219.
class ConsoleDraw : public ConsoleFixture {
 protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    cls.keyCatchers |= KEYCATCH_CONSOLE;
    Con().visible = true;
    Con().fraction = 1;
    // Time 0 lies in the lit half of the cursor's blink, so the cursor is drawn unless a test
    // moves the clock.
    cls.realtime = 0;
    Con().initialized = Con_CheckResize();
  }
  void Draw() {
    // Without this, indexes into the record would count from an earlier frame and Find could
    // return a rectangle that is no longer drawn.
    recorder_.Ops().clear();
    Con_DrawConsole();
  }
  // The index of the first white-shader picture with that area, or -1.
  int Find(const Rect& area) {
    const auto& ops = recorder_.Ops();
    for (std::size_t i = 0; i < ops.size(); ++i) {
      if (ops[i].kind == DrawOp::PIC && ops[i].shader == kWhiteShader && Area(ops[i]) == area) {
        return int(i);
      }
    }
    return -1;
  }
  void AddLines(int count) {
    for (int i = 0; i < count; ++i)
      Con().text.AddText("line " + std::to_string(i), ScrollLock::FOLLOW_AT_BOTTOM);
  }

  DrawRecorder recorder_;
};

TEST_F(ConsoleDraw, FrameRectanglesAndClipInOrder) {
  Draw();
  // Each border strip takes one corner and stops short of the next: the top covers x 9 to 629 and
  // the right one starts at 630. No pixel is covered twice, which would show because the border is
  // translucent.
  const std::vector<Rect> expected = {
      {10, 10, 620, 246},  // background
      {9, 9, 621, 1},      // border: top, left, right, bottom
      {9, 10, 1, 247},    {630, 9, 1, 247}, {10, 256, 621, 1},
  };
  const std::vector<Rect> drawn = Areas(recorder_.Rectangles());
  ASSERT_GE(drawn.size(), expected.size());
  EXPECT_EQ(std::vector<Rect>(drawn.begin(), drawn.begin() + 5), expected);
  const auto& ops = recorder_.Ops();
  EXPECT_EQ(recorder_.ColourBefore(1), (Rect{0, 0.18f, 0.3f, 0.5f}));
  EXPECT_EQ(recorder_.ColourBefore(4), (Rect{1, 1, 1, 0.2f}));
  const auto clip = std::find_if(ops.begin(), ops.end(),
                                 [](const DrawOp& op) { return op.kind == DrawOp::CLIP; });
  ASSERT_NE(clip, ops.end());
  EXPECT_EQ(Area(*clip), (Rect{11, 11, 629, 257}));
  EXPECT_EQ(ops.back().kind, DrawOp::NO_CLIP);
}

TEST_F(ConsoleDraw, NoMarginGivesAFullWidthConsoleWithOneBorderLine) {
  Cvar_Set("con_margin", "0");
  Draw();
  const std::vector<Rect> drawn = Areas(recorder_.Rectangles());
  ASSERT_GE(drawn.size(), 2u);
  // With no margin the rectangle starts at the screen's edge and keeps its whole width; the border
  // is the single row directly below it, at y 259.
  EXPECT_EQ(drawn[0], (Rect{0, 0, 640, 259}));
  EXPECT_EQ(drawn[1], (Rect{0, 259, 640, 1}));
}

TEST_F(ConsoleDraw, SettingsThatGiveNoConsoleAreReset) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> set;
    std::vector<std::pair<const char*, const char*>> after;
  };
  // The cases share one set of variables and run in order, so each starts from what the one before
  // left. A bad value can reset others too: a padding of 400 on both sides exceeds the 640 pixels
  // of width, and the border and margin fall back along with it.
  const Case cases[] = {
      {{{"con_height", "0"}}, {{"con_height", "55"}}},
      {{{"con_height", "150"}}, {{"con_height", "55"}}},
      {{{"con_animationSpeed", "-1"}}, {{"con_animationSpeed", "3"}}},
      {{{"con_height", "5"}, {"con_margin", "8"}}, {{"con_height", "55"}, {"con_margin", "10"}}},
      {{{"con_horizontalPadding", "400"}, {"con_borderWidth", "4"}, {"con_margin", "20"}},
       {{"con_horizontalPadding", "0"}, {"con_borderWidth", "1"}, {"con_margin", "10"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set.front().first);
    for (const auto& [name, value] : c.set) Cvar_Set(name, value);
    Draw();
    for (const auto& [name, value] : c.after)
      EXPECT_STREQ(Cvar_VariableString(name), value) << name;
  }
}

// Both lines end at 627, which is the width of 640 less the margin of 10 and the padding of 3.
// Their baselines are one line height of 16 apart.
TEST_F(ConsoleDraw, VersionLinesAreRightAligned) {
  Con().fraction = 0.5f;
  Draw();
  float right = 0;
  EXPECT_EQ(recorder_.TextAt(30, nullptr, &right), "Brindlemarch 0.55.2");
  EXPECT_EQ(right, 627);
  EXPECT_EQ(recorder_.TextAt(46, nullptr, &right), "Corvex Engine 0.55.2");
  EXPECT_EQ(right, 627);
}

TEST_F(ConsoleDraw, InputLineClockPromptAndCursor) {
  Draw();
  float left = 0;
  const std::string line = recorder_.TextAt(251, &left);
  // The clock's separator may be a colon or a space, so the pattern takes both.
  EXPECT_TRUE(std::regex_match(line, std::regex("\\[\\d\\d[: ]\\d\\d\\] ->"))) << line;
  EXPECT_EQ(left, 13);
  // "[hh:mm] ->" is 10 cells: the field starts at 93.
  EXPECT_GE(Find({93, 251, 8, 2}), 0);
  cls.realtime = 256;  // the blink's dark half
  Draw();
  EXPECT_LT(Find({93, 251, 8, 2}), 0);
  cls.realtime = 512;
  Con().overstrike = true;
  Con_SetInputLine("ab");
  Draw();
  // The overstrike cursor is a block instead of a 2 pixel line. It stands after two cells, at 93 +
  // 2 * 8 = 109, is 16 / 1.3 high and has its bottom at 253, where the line cursor's bottom is.
  EXPECT_GE(Find({109, 251 + 2 - 12.307693f, 8, 12.307692f}), 0);
  EXPECT_EQ(recorder_.TextAt(251), line + "ab");
}

TEST_F(ConsoleDraw, OverflowMarkerUnderTheShownPart) {
  Con_SetInputLine(std::string(100, 'a'));
  Draw();
  // Field width 65: the cursor at the end scrolls to 51, 49 characters show.
  ASSERT_EQ(Con().field.GetScroll(), 51);
  // The 49 shown cells are 392 pixels wide and stand for the whole text of 100 characters. The
  // marker starts at 51 hundredths of that width and is 49 hundredths long, so with the cursor at
  // the end it finishes at the right end, 93 + 392.
  const int marker = Find({93 + 51 * 392.0f / 100, 254, 49 * 392.0f / 100, 2});
  ASSERT_GE(marker, 0);
  EXPECT_EQ(recorder_.ColourBefore(marker), (Rect{1, 1, 0, 0.25f}));
  Con_SetInputLine("short");
  Draw();
  // Five characters fit, so not even a marker under the full 5 * 8 = 40 pixels is drawn.
  EXPECT_LT(Find({93, 254, 40, 2}), 0);
}

TEST_F(ConsoleDraw, ScrollbackLinesFadeAndFollowThePosition) {
  for (const char* text : {"one", "two", "three"})
    Con().text.AddText(text, ScrollLock::FOLLOW_AT_BOTTOM);
  // Drawing goes by position, which may be fractional, so the tests set it by hand after adding
  // text. Here 2 is the index of the newest line.
  Con().text.position = 2;
  Draw();
  EXPECT_EQ(recorder_.TextAt(219), "three");
  EXPECT_EQ(recorder_.TextAt(203), "two");
  EXPECT_EQ(recorder_.TextAt(187), "one");
  EXPECT_EQ(recorder_.TextAt(235), "");  // at the bottom: no marks

  // Half a line short of the bottom moves every line down by half of 16 pixels: "three" goes from
  // 219 to 227.
  Con().text.position = 1.5f;
  Con().text.lastSeen = 1;
  Draw();
  EXPECT_EQ(recorder_.TextAt(227), "three");
  EXPECT_EQ(recorder_.TextAt(211), "two");
  EXPECT_EQ(recorder_.TextAt(195), "one");
  // The partly scrolled line fades at the bottom.
  const auto& ops = recorder_.Ops();
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // A character's picture starts 12 pixels above its baseline, which finds the first picture of
    // the line at 227.
    if (ops[i].kind == DrawOp::PIC && ops[i].v[1] == 227 - 12) {
      EXPECT_EQ(recorder_.ColourBefore(i)[3], 0.5f);
      break;
    }
  }
  // More below: a "^" every four cells from 25 on the scrollback's first baseline.
  float left = 0;
  const std::string marks = recorder_.TextAt(235, &left);
  EXPECT_EQ(left, 25);
  EXPECT_EQ(marks, "^   ^   ^   ^   ^   ^   ^   ^   ^   ^   ^   ^   ^   ^   ^   ^   ^   ^   ^");
  // The lines not seen yet start under a separator.
  const int separator = Find({12.5f, 195, 608.5f, 1});
  ASSERT_GE(separator, 0);
  EXPECT_EQ(recorder_.ColourBefore(separator), (Rect{0.8f, 0, 0, 0.5f}));
}

TEST_F(ConsoleDraw, ScrollbarHandle) {
  struct Case {
    const char* name;
    int lines;
    float position;
    Rect handle;
    float red;
  };
  // With 13 of 30 lines visible the handle is 192 * 13 / 30 = 83.2 long. At position 29 it starts
  // (29 - 13) / 30 of the way down, at 102.4. Position 5 would put it 8 lines, or 51.2 pixels,
  // above the track: it stays at the top and the red rises to half of that, 25.6.
  const Case cases[] = {
      {"short scrollback: full length", 3, 2, {625, 38, 2, 192}, 0.5f},
      {"at the bottom", 30, 29, {625, 38 + 102.4f, 2, 83.2f}, 0.5f},
      {"above the first page", 30, 5, {625, 38, 2, 83.2f}, 25.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Con().text.Clear();
    AddLines(c.lines);
    Con().text.position = c.position;
    Draw();
    const int track = Find({625, 38, 2, 192});
    ASSERT_GE(track, 0);
    EXPECT_EQ(recorder_.ColourBefore(track), (Rect{0.2f, 0.2f, 0.2f, 0.75f}));
    const auto rectangles = recorder_.Rectangles();
    int handle = -1;
    for (std::size_t i = 0; i < recorder_.Ops().size(); ++i) {
      const DrawOp& op = recorder_.Ops()[i];
      // A full-length handle has the same rectangle as its track, so only the order tells them
      // apart: the handle is the first one drawn after the track in that column.
      if (int(i) > track && op.kind == DrawOp::PIC && op.shader == kWhiteShader && op.v[0] == 625) {
        handle = int(i);
        break;
      }
    }
    ASSERT_GE(handle, 0);
    const Rect area = Area(recorder_.Ops()[handle]);
    // Lengths and offsets come from divisions by the line count, so they are compared with a
    // tolerance.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(area[k], c.handle[k], 0.01f) << k;
    EXPECT_NEAR(recorder_.ColourBefore(handle)[0], c.red, 0.01f);
  }
}

TEST_F(ConsoleDraw, DebugLines) {
  Cvar_Set("con_debug", "1");
  for (const char* text : {"one", "two", "three"})
    Con().text.AddText(text, ScrollLock::FOLLOW_AT_BOTTOM);
  Con().text.position = 2;
  Draw();
  // The debug lines keep to the 16 pixel rows that begin at baseline 30: 78 is three rows down and
  // 158 is eight.
  EXPECT_EQ(recorder_.TextAt(158), "Animation: target 1 current fraction 1.000000 alpha 1.000000");
  EXPECT_EQ(recorder_.TextAt(78), "Buffer (lines): ScrollbackLength 3");
  EXPECT_EQ(recorder_.TextAt(94), "Display (lines): From 0 to 2 (13 a 16 px)");
  EXPECT_EQ(recorder_.TextAt(126), "Scrollbar (px): Size 192 HandleSize 192 Position 0");
}

TEST_F(ConsoleDraw, CharacterGridCells) {
  struct Case {
    int codePoint;
    float x, y;
    std::vector<std::array<float, 8>> pics;
  };
  const float c = 1.0f / 16;
  // The low and high four bits of the code pick the column and row of a 16 by 16 sheet: 'A' is 65,
  // so column 1 of row 4. A code above 0xFF takes cell 0, and a space draws nothing. The x is cut
  // to a whole pixel, and a baseline more than one line height above the screen is skipped.
  const Case cases[] = {
      {'A', 10.7f, 100, {{10, 88, 8, 16, 1 * c, 4 * c, 2 * c, 5 * c}}},
      {0xFF, 0, 20, {{0, 8, 8, 16, 15 * c, 15 * c, 16 * c, 16 * c}}},
      {0x263A, 0, 20, {{0, 8, 8, 16, 0, 0, c, c}}},
      {' ', 0, 20, {}},
      {'A', 0, -16, {{0, -28, 8, 16, 1 * c, 4 * c, 2 * c, 5 * c}}},
      {'A', 0, -17, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.codePoint);
    recorder_.Ops().clear();
    Con_DrawChar(k.codePoint, k.x, k.y);
    std::vector<std::array<float, 8>> pics;
    for (const DrawOp& op : recorder_.Ops()) {
      EXPECT_EQ(op.shader, kCharSetShader);
      pics.push_back(op.v);
    }
    EXPECT_EQ(pics, k.pics);
  }
}

TEST_F(ConsoleDraw, ColouredTextWithAndWithoutShownCodes) {
  const Color::Color start{1, 1, 1, 0.5f};
  for (bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    recorder_.Ops().clear();
    // The text has a colour code and an escaped caret. Hidden, the code only changes the colour
    // and "^^" draws one caret; shown, all six characters are drawn, the code already in its own
    // colour.
    SCR_DrawColoredText(0, 20, "a^1b^^", start, shown);
    std::string kinds;
    for (const DrawOp& op : recorder_.Ops())
      kinds += "CWP"[op.kind == DrawOp::COLOR ? 0 : op.kind == DrawOp::WHITE ? 1 : 2];
    EXPECT_EQ(kinds, shown ? "CPCPPPPPW" : "CPCPPW");
    EXPECT_EQ(recorder_.TextAt(20), shown ? "a^1b^^" : "ab^");
    // The code replaces red, green and blue but keeps the alpha of the starting colour.
    EXPECT_EQ(recorder_.ColourBefore(3), (Rect{1, 0, 0, 0.5f}));
  }
}

// A console font whose glyphs are 6x12 images with an advance of 10, 9 pixels above the baseline.
void FontGlyph(font_t*, int, glyph_t* glyph) {
  *glyph = glyph_t{};
  glyph->advance = 10;
  glyph->imageWidth = 6;
  glyph->imageHeight = 12;
  glyph->top = 9;
  glyph->s0 = 0.25f;
  glyph->t0 = 0.5f;
  glyph->s1 = 0.375f;
  glyph->t1 = 0.75f;
  glyph->shader = 7;
}

TEST_F(ConsoleDraw, ConsoleFontRows) {
  font_t font{};
  font.height = 18;
  re.GlyphForCodePoint = FontGlyph;
  cls.consoleFont = &font;
  cls.useLegacyConsoleFont = false;
  Cvar_Get("cl_consoleFontSize", "16", 0);
  // The extra is 0.3 * 16 = 4.8, cut to 4.
  EXPECT_EQ(Con_LineHeight(), 18 + 4);  // 0.3 of the size more
  EXPECT_EQ(Con_FontDescent(), 0);      // a pre-rendered font has no face to ask
  EXPECT_EQ(Con_GlyphWidth('x'), 10);
  // By default the two characters of the colour code count as well, giving five advances of 10;
  // with the flag only the three visible ones do.
  EXPECT_EQ(Con_TextWidth("ab^1c"), 50);
  EXPECT_EQ(Con_TextWidth("ab^1c", true), 30);
  recorder_.Ops().clear();
  Con_DrawChar('x', 20, 100);
  ASSERT_EQ(recorder_.Ops().size(), 1u);
  // The image is centred in its advance, (10 - 6) / 2 = 2 pixels in, and its top is 9 above the
  // baseline.
  EXPECT_EQ(recorder_.Ops()[0].v,
            (std::array<float, 8>{22, 91, 6, 12, 0.25f, 0.5f, 0.375f, 0.75f}));
  EXPECT_EQ(recorder_.Ops()[0].shader, 7);
  Cvar_Set("cl_consoleFontKerning", "2");
  EXPECT_EQ(Con_GlyphWidth('x'), 12);
  recorder_.Ops().clear();
  Con_DrawChar('x', 20, 100);
  // Kerning widens the cell to 12 and the image is centred in that: (12 - 6) / 2 = 3 pixels in.
  EXPECT_EQ(recorder_.Ops()[0].v[0], 23);
  // The font is a local of this test, so the client must drop its pointer before the test returns.
  cls.consoleFont = nullptr;
  cls.useLegacyConsoleFont = true;
  EXPECT_EQ(Con_LineHeight(), 16);
  EXPECT_EQ(Con_GlyphWidth('x'), 8);
}

}  // namespace
}  // namespace ConsoleTest
