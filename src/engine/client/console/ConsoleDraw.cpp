/*
 * Draws one console frame from the shared console record. Con_UpdateLayout repairs cvars that
 * leave no usable console and stores the layout in that record; Con_DrawConsole then paints from
 * back to front. Background and border come first, then, inside a clip region, the version lines,
 * the input line, the scrollback and the scrollbar. A Frame carries the layout and the baselines
 * through the helpers. DrawContent fills in the baselines, so LineAlpha and the scrollback drawing
 * depend on it having run first.
 */
#include "engine/client/console/ConsoleDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/client/console/ClientConsole.h"
#include "engine/client/console/ConsoleFont.h"
#include "engine/client/console/ConsoleState.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/String.h"
#include "engine/core/Version.h"

namespace {

constexpr int kMaxHeightPercent = 100;
constexpr float kVersionAlpha = 0.66f;
constexpr float kCursorAlpha = 0.66f;
constexpr int kCursorBlinkBit = 256;  // the cursor blinks with a period of 512 ms
constexpr float kCursorWidth = 8;
constexpr float kUnderlineHeight = 2;
constexpr float kBlockHeight = 12.307692f;
constexpr float kBlockRise = 12.307693f;
constexpr Color::Color kOverflowColour{1, 1, 0, 0.25f};
constexpr Color::Color kSeparatorColour{0.8f, 0, 0, 0.5f};
constexpr Color::Color kTrackColour{0.2f, 0.2f, 0.2f, 0.75f};
constexpr float kHandleGrey = 0.5f;
// With the share below, a tenth of the text height stays free above the track and a tenth under
// it: 500 pixels of text give a track of 400 that starts 50 down.
constexpr float kTrackStart = 0.1f;
constexpr float kTrackShare = 0.8f;
constexpr int kMoreMarkSpacing = 4;  // character cells between two "^" marks
constexpr float kMoreMarkOffset = 1.5f;
// Right-aligned lines of the version and of "con_debug".
constexpr int kGameVersionLine = 0;
constexpr int kEngineVersionLine = 1;
// Rows 2, 5 and 7 stay unused, which leaves a blank line between the groups.
constexpr int kBufferDebugLine = 3;
constexpr int kDisplayDebugLine = 4;
constexpr int kScrollbarDebugLine = 6;
constexpr int kAnimationDebugLine = 8;
// snprintf cuts what does not fit and still terminates it, so a very long "con_prompt" is
// shortened instead of overrunning the buffer.
constexpr std::size_t kTextBytes = 1024;
// The input line in UTF-8: its characters are at most 4 bytes.
constexpr std::size_t kInputBytes = 4096;

// The UTF-8 bytes of a code point (U+FFFD for what is none) into out; their count.
std::size_t EncodeUTF8(char32_t c, char* out) {
  // The replacement comes before the length is chosen, so a surrogate or a value past the Unicode
  // range takes the three-byte branch. There U+20AC, for example, becomes E2 82 AC. The caller
  // provides room for four bytes, and no terminator is written.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Does nothing for a cvar that is not registered or has no default, so the callers need not check
// for either.
void ResetCvar(const char* name) {
  const cvar_t* cvar = Cvar_FindVar(name);
  if (cvar != nullptr && cvar->resetString != nullptr) Cvar_Set(name, cvar->resetString);
}

// Collects the cvars, the screen size, the font metrics and the animation's fraction, and returns
// the result without storing it. Con_UpdateLayout calls it again after each repair, since the
// resets change these inputs.
ConsoleLayout ComputeLayout() {
  ConsoleLayoutInput in;
  in.screenWidth = cls.glconfig.vidWidth;
  in.screenHeight = cls.glconfig.vidHeight;
  in.margin = Con_CvarValue("con_margin");
  in.borderWidth = Con_CvarInteger("con_borderWidth");
  in.horizontalPadding = Con_CvarValue("con_horizontalPadding");
  in.heightPercent = Con_CvarInteger("con_height");
  in.animationType = Con_CvarInteger("con_animationType");
  in.fraction = Con().fraction;
  in.lineHeight = Con_LineHeight();
  in.descent = Con_FontDescent();
  return Con_ComputeLayout(in);
}

// Where the drawing of one frame stands.
struct Frame {
  // Refers to the layout in the console record instead of copying it, so that layout must not be
  // recomputed while a Frame is in use.
  const ConsoleLayout& layout;
  int width;       // the screen's
  int lineHeight;  // L
  int descent;     // D
  float top;       // the highest baseline the scrollback may use
  float inputBaseline;
  float firstBaseline;  // of the scrollback's bottom line
};

Color::Color WithAlpha(Color::Color colour, float alpha) {
  colour.alpha = alpha;
  return colour;
}

// The row counts from 0 at the top of the text area, and its baseline lies one line height lower:
// with a line height of 20, row 0 sits 20 pixels below that edge and row 3 sits 80 below. The
// renderer's colour stays set on return.
void DrawRightAlignedLine(const Frame& f, int line, const char* text, const Color::Color& colour) {
  const ConsoleLayout& l = f.layout;
  const float y = static_cast<float>(l.sideBorder + l.verticalMargin + l.verticalPadding +
                                     f.lineHeight * (line + 1));
  float x = static_cast<float>(f.width - (l.horizontalMargin + l.horizontalPadding) -
                               Con_TextWidth(text));
  Con_SetColor(colour);
  for (const char* p = text; *p != '\0';) {
    const int codePoint = T_UTF8_DecodeCodePoint(p);
    Con_DrawChar(codePoint, x, y);
    x += static_cast<float>(Con_GlyphWidth(codePoint));
    // A step of at least one byte keeps the loop moving if a broken sequence reports no length.
    p += std::max(T_UTF8_SequenceLength(p), 1);
  }
}

float LineAlpha(const Frame& f, float y) {
  const float alpha = f.layout.alpha;
  const auto lineHeight = static_cast<float>(f.lineHeight);
  const float bottom = f.firstBaseline - lineHeight;
  if (y > bottom && y <= bottom + lineHeight) return alpha * (bottom + lineHeight - y) / lineHeight;
  if (y >= f.top && y < f.top + lineHeight) return alpha * (y - f.top) / lineHeight;
  return alpha;
}

void DrawBackground(const Frame& f) {
  const ConsoleLayout& l = f.layout;
  const float a = l.alpha;
  const Color::Color background{Con_CvarValue("con_colorRed"), Con_CvarValue("con_colorGreen"),
                                Con_CvarValue("con_colorBlue"),
                                Con_CvarValue("con_colorAlpha") * a};
  const auto hm = static_cast<float>(l.horizontalMargin);
  const auto vm = static_cast<float>(l.verticalMargin);
  const auto ch = static_cast<float>(l.height);
  const float w = static_cast<float>(f.width) - 2 * hm;
  Con_FillRect(background, hm, vm, w, ch);

  const Color::Color border{
      Con_CvarValue("con_borderColorRed"), Con_CvarValue("con_borderColorGreen"),
      Con_CvarValue("con_borderColorBlue"), Con_CvarValue("con_borderColorAlpha") * a};
  const auto bw = static_cast<float>(l.borderWidth);
  const auto bs = static_cast<float>(l.sideBorder);
  // With a margin the border surrounds the console. The strips are offset like a pinwheel: where
  // the side border is as wide as the border, they meet at the corners without overlapping, so a
  // translucent border is not drawn twice there. Without a margin, a single strip under the
  // console is enough.
  if (Con_CvarValue("con_margin") != 0) {
    Con_FillRect(border, hm - bs, vm - bs, w + bs, bs);
    Con_FillRect(border, hm - bs, vm, bs, bw + ch);
    Con_FillRect(border, static_cast<float>(f.width) - hm, vm - bs, bs, bs + ch);
    Con_FillRect(border, hm, vm + ch + bs - bw, w + bs, bw);
  } else {
    Con_FillRect(border, 0, ch, w, bw);
  }
}

void DrawInputLine(const Frame& f) {
  const ConsoleLayout& l = f.layout;
  const ConsoleRecord& con = Con();
  const float y = f.inputBaseline;
  const float alpha = l.alpha * LineAlpha(f, y);
  const Color::Color white{1, 1, 1, alpha};

  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const cvar_t* prompt = Con_FindCvar("con_prompt");
  char clock[kTextBytes];
  // The separator is a colon in odd seconds and a space in even ones, so the clock ticks visibly
  // without showing seconds.
  std::snprintf(clock, sizeof(clock), "^0[^3%02d%c%02d^0]^* %s", local.tm_hour,
                local.tm_sec % 2 != 0 ? ':' : ' ', local.tm_min,
                prompt != nullptr ? prompt->string : "");
  const auto left = static_cast<float>(l.horizontalMargin + l.horizontalPadding);
  SCR_DrawColoredText(left, y, clock, white, false);

  // Measured without the colour codes, because the clock and prompt are drawn without them;
  // counting them would leave a gap before the input.
  const float x = left + static_cast<float>(Con_TextWidth(clock, true));
  const std::u32string& text = con.field.GetText();
  const int length = static_cast<int>(text.size());
  const int scroll = std::clamp(con.field.GetScroll(), 0, length);
  // One cell of the field's width is kept back. With a width of 80, a text of 100 and a scroll of
  // 30, min(79, 70) shows 70 characters; the outer max turns a width of 0 into an empty line.
  const int shown = std::max(std::min(con.field.GetWidth() - 1, length - scroll), 0);
  char visible[kInputBytes];
  std::size_t used = 0;
  int cursorOffset = 0;
  const int cursor = con.field.GetCursor();
  for (int i = scroll; i < scroll + shown; ++i) {
    char encoded[4];
    const std::size_t bytes = EncodeUTF8(text[i], encoded);
    // Stops before a character that would not fit whole and keeps a byte for the terminator, so
    // the visible text cannot end inside a UTF-8 sequence.
    if (used + bytes >= sizeof(visible)) break;
    std::memcpy(visible + used, encoded, bytes);
    used += bytes;
    // Sums the real glyph widths between the scroll position and the cursor, as the font need not
    // be monospaced. Colour codes count too, since the input line is drawn with its codes visible.
    if (i < cursor) cursorOffset += Con_GlyphWidth(static_cast<int>(text[i]));
  }
  visible[used] = '\0';
  SCR_DrawColoredText(x, y, visible, white, true);

  // A bar under the text shows which part of the input is visible, scaled to the width of the
  // visible text: with 100 characters, a scroll of 20 and 50 shown, it starts at 20% of that width
  // and covers half of it. Here length is above 0, so the divisions are defined.
  if (shown < length) {
    const auto shownWidth = static_cast<float>(Con_TextWidth(visible));
    Con_FillRect(kOverflowColour, x + static_cast<float>(scroll) * shownWidth / length, y + 3,
                 static_cast<float>(shown) * shownWidth / length, 2);
  }
  if ((cls.realtime & kCursorBlinkBit) == 0) {
    const Color::Color colour{1, 1, 1, l.alpha * kCursorAlpha};
    const float cx = x + static_cast<float>(cursorOffset);
    // Both cursor shapes end about 2 pixels below the baseline; the block rises over the character
    // while the underline leaves it readable.
    if (con.overstrike) {
      Con_FillRect(colour, cx, y + 2 - kBlockRise, kCursorWidth, kBlockHeight);
    } else {
      Con_FillRect(colour, cx, y + 2 - kUnderlineHeight, kCursorWidth, kUnderlineHeight);
    }
  }
}

// Marks the row at firstBaseline, between the newest displayed line and the input line, to tell
// that the scrollback goes on below.
void DrawMoreMarks(const Frame& f) {
  const ConsoleLayout& l = f.layout;
  Con_SetColor({1, 1, 1, l.alpha * kCursorAlpha});
  const int advance = Con_GlyphWidth('^');
  const int width = Con().text.LineWidth();
  for (int k = 0; k < width; k += kMoreMarkSpacing) {
    const float x = static_cast<float>(l.horizontalMargin + l.horizontalPadding) +
                    (static_cast<float>(k) + kMoreMarkOffset) * static_cast<float>(advance);
    Con_DrawChar('^', x, f.firstBaseline);
  }
}

void DrawLines(const Frame& f) {
  const ConsoleLayout& l = f.layout;
  const Scrollback& text = Con().text;
  const float position = text.position;
  const int whole = static_cast<int>(std::floor(position));
  const auto lineHeight = static_cast<float>(f.lineHeight);
  int index = whole;
  float y = f.firstBaseline - lineHeight;
  if (position != static_cast<float>(whole)) {
    index = whole + 1;
    y += (static_cast<float>(whole + 1) - position) * lineHeight;
  }
  const auto left = static_cast<float>(l.horizontalMargin + l.horizontalPadding);
  for (; y > f.top && index >= 0; --index, y -= lineHeight) {
    // The position may lie past the last line. Skipping the row instead of leaving the loop still
    // moves index and y up to the rows that have text.
    if (index >= text.LineCount()) continue;
    // The separator goes under line lastSeen - 1, by the font's descent so that it clears the
    // letters. It is left out when lastSeen is the last index.
    if (index + 1 == text.lastSeen && text.lastSeen != text.LastIndex()) {
      const float hp = static_cast<float>(l.horizontalPadding);
      const float edges = static_cast<float>(l.horizontalMargin + l.sideBorder);
      Con_FillRect(WithAlpha(kSeparatorColour, l.alpha * kSeparatorColour.alpha), edges + hp / 2,
                   y + static_cast<float>(f.descent),
                   static_cast<float>(f.width) - hp / 2 - 2 * edges -
                       2 * (hp + static_cast<float>(l.sideBorder)),
                   1);
    }
    // The text is placed on whole pixels, while the alpha uses the exact y so that the fade stays
    // smooth during scrolling.
    SCR_DrawColoredText(left, std::round(y), text.Lines()[index].c_str(),
                        {1, 1, 1, LineAlpha(f, y)}, false);
  }
}

void DrawScrollbar(const Frame& f, bool debug) {
  const ConsoleLayout& l = f.layout;
  const Scrollback& text = Con().text;
  const auto textHeight = static_cast<float>(l.height - l.verticalPadding - l.lowerPadding);
  const auto bs = static_cast<float>(l.sideBorder);
  const float x = static_cast<float>(f.width - (l.horizontalMargin + l.horizontalPadding)) - 2 * bs;
  const float trackTop =
      bs + static_cast<float>(l.verticalPadding + l.verticalMargin) + kTrackStart * textHeight;
  const float trackLength = kTrackShare * textHeight;
  Con_FillRect(WithAlpha(kTrackColour, l.alpha * kTrackColour.alpha), x, trackTop, 2 * bs,
               trackLength);
  const int total = text.LineCount();
  // An empty scrollback shows the bare track; going on would divide by zero.
  if (total == 0) return;
  const int visible = l.visibleLines;
  const float handle =
      std::min(static_cast<float>(visible) / static_cast<float>(total), 1.0f) * trackLength;
  float offset = 0;
  // Maps positions from visible to total onto the free part of the track. With a track of 400, 200
  // lines and 50 visible, the handle is 100 long and position 125 puts it at 300 / 150 * 75 = 150,
  // halfway down. When everything fits, the handle fills the track and the offset stays 0.
  if (total > visible) {
    offset = (trackLength - handle) / static_cast<float>(total - visible) *
             (text.position - static_cast<float>(visible));
  }
  if (handle > 0 && offset >= 0) {
    Con_FillRect({kHandleGrey, kHandleGrey, kHandleGrey, l.alpha}, x, trackTop + offset, 2 * bs,
                 handle);
  } else {
    // Above the first full page: the handle stays at the top and reddens.
    Con_FillRect({-offset * kHandleGrey, kHandleGrey, kHandleGrey, l.alpha}, x, trackTop, 2 * bs,
                 handle);
  }
  if (debug) {
    char line[kTextBytes];
    std::snprintf(line, sizeof(line), "Scrollbar (px): Size %d HandleSize %d Position %d",
                  static_cast<int>(trackLength), static_cast<int>(handle),
                  static_cast<int>(offset));
    DrawRightAlignedLine(f, kScrollbarDebugLine, line, Color::kWhite);
  }
}

void DrawContent(Frame& f, bool debug) {
  const ConsoleLayout& l = f.layout;
  f.top = static_cast<float>(l.verticalMargin + l.verticalPadding + l.sideBorder - f.descent - 1);
  f.inputBaseline = static_cast<float>(l.verticalMargin + l.height - l.lowerPadding - l.sideBorder -
                                       f.descent - 1);
  f.firstBaseline = f.inputBaseline - static_cast<float>(f.lineHeight);
  // While the console opens or closes it can be too low for even the input line; nothing of the
  // content is drawn then.
  if (f.top >= f.inputBaseline) return;
  DrawInputLine(f);
  const Scrollback& text = Con().text;
  if (debug) {
    char line[kTextBytes];
    std::snprintf(line, sizeof(line), "Buffer (lines): ScrollbackLength %d", text.LineCount());
    DrawRightAlignedLine(f, kBufferDebugLine, line, Color::kWhite);
    std::snprintf(line, sizeof(line), "Display (lines): From %d to %d (%d a %i px)", 0,
                  text.displayLine, l.visibleLines, f.lineHeight);
    DrawRightAlignedLine(f, kDisplayDebugLine, line, Color::kWhite);
  }
  // Compares the whole part, so the marks stay until scrolling has fully reached the last line.
  if (static_cast<int>(std::floor(text.position)) < text.LastIndex()) DrawMoreMarks(f);
  DrawLines(f);
  DrawScrollbar(f, debug);
  re.SetColor(nullptr);
}

}  // namespace

// Right after opening the fraction may still be 0, and while closing visible is already false, so
// both are needed.
bool Con_IsShown() { return Con().visible || Con().fraction > 0; }

void Con_UpdateLayout() {
  const int height = Con_CvarInteger("con_height");
  if (height < 1 || height > kMaxHeightPercent) ResetCvar("con_height");
  // Written as a negation so that a NaN is reset as well as zero and negative speeds.
  if (!(Con_CvarValue("con_animationSpeed") > 0)) ResetCvar("con_animationSpeed");
  ConsoleRecord& con = Con();
  con.layout = ComputeLayout();
  // Too few visible lines count as a fault only at full opening, since a partly open console may
  // well have room for none.
  if (Con_CvarValue("con_height") < Con_CvarValue("con_margin") ||
      (con.layout.visibleLines < 1 && con.fraction == 1)) {
    ResetCvar("con_height");
    ResetCvar("con_margin");
    con.layout = ComputeLayout();
  }
  const int width = cls.glconfig.vidWidth;
  // Resets the horizontal settings once they leave no room for text: on a 640-pixel screen with no
  // margin, a padding of 160 in both the cvar and the layout gives 320 >= 320.
  if (2 * Con_CvarValue("con_horizontalPadding") >=
      static_cast<float>(width -
                         2 * (con.layout.horizontalMargin + con.layout.horizontalPadding))) {
    ResetCvar("con_horizontalPadding");
    ResetCvar("con_borderWidth");
    ResetCvar("con_margin");
    con.layout = ComputeLayout();
  }
  con.visibleLines = con.layout.visibleLines;
  Con_CheckResize();
}

void Con_DrawConsole() {
  Con_UpdateLayout();
  const ConsoleRecord& con = Con();
  const ConsoleLayout& l = con.layout;
  // The baselines start at 0 and stay unset until DrawContent; the version and animation lines
  // drawn before that do not read them.
  Frame f{l, cls.glconfig.vidWidth, Con_LineHeight(), Con_FontDescent(), 0, 0, 0};
  DrawBackground(f);
  const float region[4] = {static_cast<float>(l.horizontalMargin + l.sideBorder),
                           static_cast<float>(l.verticalMargin + l.sideBorder),
                           static_cast<float>(f.width - l.horizontalMargin - l.sideBorder),
                           static_cast<float>(l.verticalMargin + l.sideBorder + l.height)};
  // Set after the background, because the border lies partly outside this region and would be cut
  // off. The region holds the left, top, right and bottom edges.
  re.SetClipRegion(region);
  const Color::Color versionColour{1, 1, 1, con.fraction * kVersionAlpha};
  char line[kTextBytes];
  std::snprintf(line, sizeof(line), "%s %s", Version::kGameName, Version::kVersionNumber);
  DrawRightAlignedLine(f, kGameVersionLine, line, versionColour);
  std::snprintf(line, sizeof(line), "Corvex Engine %s", Version::kVersionNumber);
  DrawRightAlignedLine(f, kEngineVersionLine, line, versionColour);
  const bool debug = Con_CvarInteger("con_debug") != 0;
  if (debug) {
    std::snprintf(line, sizeof(line), "Animation: target %d current fraction %f alpha %f",
                  con.visible ? 1 : 0, con.fraction, l.alpha);
    DrawRightAlignedLine(f, kAnimationDebugLine, line, Color::kWhite);
  }
  DrawContent(f, debug);
  // Lifts the clipping, which would otherwise carry over to whatever is drawn after the console.
  re.SetClipRegion(nullptr);
}
