// The keyboard of the curses console: keys edit the input field, scroll the log and submit lines.
// Main thread only. The screen mutex is held for each ncurses call and released around the field
// operations, which may log (and a log line draws through Print).
#include <climits>
#include <ctime>
#include <string>

#include "engine/core/ConsoleCurses.h"
#include "engine/core/ConsoleCursesScreen.h"
#include "engine/core/ConsoleField.h"
#include "engine/core/ConsoleTTY.h"
#include "engine/core/LocalTime.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"

namespace Console::Curses {
namespace {

// A letter typed with Ctrl arrives as its place in the alphabet, so Ctrl-A is 1 and Ctrl-U is 21.
constexpr int kCtrlA = 1, kCtrlD = 4, kCtrlE = 5, kCtrlH = 8, kTab = 9, kLineFeed = 10, kCtrlK = 11,
              kCtrlL = 12, kReturn = 13, kCtrlT = 20, kCtrlU = 21, kDelete = 127;
constexpr int kFirstTyped = 32, kLastTyped = 255;
// Bytes that can start a multi-byte UTF-8 character.
constexpr int kFirstLeadByte = 194, kLastLeadByte = 244;
constexpr int kContinuationWaitMs = 2;
constexpr char kMoreMark[] = "(more)";
// The mark is six characters long, so the last column stays free: at COLS 80 it covers columns 73
// to 78.
constexpr int kMoreColumnsFromRight = 7;
constexpr Color::Color kRed{1, 0, 0, 1};
constexpr Color::Color kGreen{0, 1, 0, 1};

// How key values above 127 are read; settled by the first of them and never unknown again.
enum class InputMode { UNKNOWN, SINGLE_BYTE, UTF8 };
InputMode inputMode = InputMode::UNKNOWN;
int lastClockTime = -1;

// The lock is released before the key is handled, because the handlers take the same non-recursive
// mutex or log. ERR means that no key arrived in the time set with wtimeout.
int ReadKey() {
  std::lock_guard<std::mutex> lock(GetScreen().mutex);
  return wgetch(stdscr);
}

// Only stages the empty window; the doupdate in RedrawInput sends it to the terminal.
void ClearInputWindow() {
  Screen& screen = GetScreen();
  std::lock_guard<std::mutex> lock(screen.mutex);
  werase(screen.inputWin);
  wnoutrefresh(screen.inputWin);
}

void RedrawInput() {
  Field& field = GetField();
  Screen& screen = GetScreen();
  std::lock_guard<std::mutex> lock(screen.mutex);
  werase(screen.inputWin);
  ColorPrint(screen.inputWin, field.VisibleText(), false);
  wnoutrefresh(screen.inputWin);
  // Column inside the window: cursor 30 with scroll 10 gives 20. It is kept in the screen state
  // because other threads may not read the field.
  screen.inputCursor = field.GetCursor() - field.GetScroll();
  UpdateCursorLocked(screen);
  doupdate();
}

void SubmitLine() {
  Field& field = GetField();
  const std::string& defaultCommand = consoleCommand.Get();
  // The echo has to come before RunCommand, which clears the field.
  Log::Print(Str::Format("^3-> ^*%s", field.EchoText(defaultCommand)));
  field.RunCommand(defaultCommand);
  ClearInputWindow();
}

void ScrollUp() {
  Screen& screen = GetScreen();
  std::lock_guard<std::mutex> lock(screen.mutex);
  if (screen.scrollLine > 0) {
    screen.scrollLine = std::max(0, screen.scrollLine - kScrollStep);
    ShowLogPad(screen);
  }
  if (screen.scrollLine < screen.curLine - LogLines()) {
    SetColor(stdscr, kRed);
    mvwaddstr(stdscr, LINES - 2, COLS - kMoreColumnsFromRight, kMoreMark);
    wnoutrefresh(stdscr);
  }
}

void ScrollDown() {
  Screen& screen = GetScreen();
  std::lock_guard<std::mutex> lock(screen.mutex);
  if (screen.scrollLine + LogLines() < screen.curLine) {
    // Stops at the last full page: from 77, with 100 used lines and 21 visible, the result is 79
    // and not 82.
    screen.scrollLine = std::min(screen.scrollLine + kScrollStep, screen.curLine - LogLines());
    ShowLogPad(screen);
  }
  // At the bottom the mark is painted over with the frame's horizontal line.
  if (screen.scrollLine >= screen.curLine - LogLines()) {
    SetColor(stdscr, kGreen);
    for (int column = COLS - kMoreColumnsFromRight; column <= COLS - 2; ++column) {
      if (column >= 0) mvwaddch(stdscr, LINES - 2, column, ACS_HLINE);
    }
    wnoutrefresh(stdscr);
  }
}

// Each byte becomes the character with the same number, as in Latin-1: 233 becomes U+00E9. The
// unsigned loop variable keeps high bytes from turning negative.
void AddBytes(const std::string& bytes) {
  for (unsigned char byte : bytes) GetField().AddChar(byte);
}

// A lead byte of a multi-byte character: its continuation bytes follow within a few milliseconds
// on a UTF-8 terminal.
void TypeSequence(int lead) {
  // Lead bytes 194 to 223 start two bytes, 224 to 239 three and 240 to 244 four.
  const std::size_t length = lead < 224 ? 2 : lead < 240 ? 3 : 4;
  std::string sequence(1, static_cast<char>(lead));
  {
    // This lock needs its own block, since ReadKey below takes the same mutex.
    std::lock_guard<std::mutex> lock(GetScreen().mutex);
    wtimeout(stdscr, kContinuationWaitMs);
  }
  while (sequence.size() < length) {
    int next = ReadKey();
    if (next == ERR) {
      // A lone high byte as the first one seen settles the mode, and 195 is typed as U+00C3. Once
      // the mode is UTF8, an incomplete sequence is dropped instead.
      if (inputMode == InputMode::UNKNOWN) {
        inputMode = InputMode::SINGLE_BYTE;
        AddBytes(sequence);
      }
      sequence.clear();
      break;
    }
    if (next >= 128 && next <= 191) {
      inputMode = InputMode::UTF8;
      sequence += static_cast<char>(next);
      continue;
    }
    inputMode = InputMode::SINGLE_BYTE;
    AddBytes(sequence);
    GetField().AddChar(static_cast<char32_t>(next));
    sequence.clear();
    break;
  }
  // The failure paths above empty the string, so a full length means a complete character.
  if (sequence.size() == length) {
    GetField().AddChar(static_cast<char32_t>(T_UTF8_DecodeCodePoint(sequence.c_str())));
  }
  std::lock_guard<std::mutex> lock(GetScreen().mutex);
  wtimeout(stdscr, 0);
}

void TypeByte(int byte) {
  Field& field = GetField();
  if (byte < kFirstLeadByte || byte > kLastLeadByte) {
    if (inputMode == InputMode::UNKNOWN && byte > 127) inputMode = InputMode::SINGLE_BYTE;
    // In UTF8 mode a high byte that cannot start a character is dropped; ASCII is typed in every
    // mode.
    if (inputMode != InputMode::UTF8 || byte <= 127) field.AddChar(static_cast<char32_t>(byte));
  } else if (inputMode == InputMode::SINGLE_BYTE) {
    field.AddChar(static_cast<char32_t>(byte));
  } else {
    TypeSequence(byte);
  }
}

// Handlers change state and leave redrawing the input line to PollInput. Key 127 is in the typed
// range but is caught by its own case; other unlisted keys outside 32 to 255 are ignored.
void HandleKey(int key) {
  Field& field = GetField();
  switch (key) {
    case kCtrlA:
    case KEY_HOME:
      field.CursorHome();
      return;
    case kCtrlD:
    case KEY_DC:
      field.DeleteNext(1);
      return;
    case kCtrlE:
    case KEY_END:
      field.CursorEnd();
      return;
    case kCtrlH:
    case kDelete:
    case KEY_BACKSPACE:
      field.DeletePrev(1);
      return;
    case kTab:
    case KEY_STAB:
      field.AutoComplete();
      return;
    case kLineFeed:
    case kReturn:
    case KEY_ENTER:
      SubmitLine();
      return;
    case kCtrlK:
      field.DeleteNext(INT_MAX);
      return;
    case kCtrlL:
      // Asks for a full rebuild, which PollInput does after the waiting keys are handled.
      GetScreen().resizeFlag.store(true);
      return;
    case kCtrlT:
      field.TransposeChars();
      return;
    case kCtrlU:
      field.Clear();
      ClearInputWindow();
      return;
    case KEY_UP:
      field.HistoryPrev();
      return;
    case KEY_DOWN:
      field.HistoryNext();
      return;
    case KEY_LEFT:
      field.CursorLeft();
      return;
    case KEY_RIGHT:
      field.CursorRight();
      return;
    case KEY_PPAGE:
      ScrollUp();
      return;
    case KEY_NPAGE:
      ScrollDown();
      return;
    default:
      if (key >= kFirstTyped && key <= kLastTyped) TypeByte(key);
  }
}

}  // namespace

void PollInput() {
  bool redrawn = false;
  int now = Com_LocalTime(nullptr);
  if (now != lastClockTime) {
    lastClockTime = now;
    DrawStatus();
    redrawn = true;
  }
  bool keyRead = false;
  for (int key = ReadKey(); key != ERR; key = ReadKey()) {
    keyRead = true;
    HandleKey(key);
  }
  // The flag is cleared before Layout runs, so a resize arriving meanwhile is kept for the next
  // poll.
  if (GetScreen().resizeFlag.exchange(false))
    Layout();
  else if (redrawn || keyRead)
    RedrawInput();
}

}  // namespace Console::Curses
