/*
 * Draws the full-screen text console: a scrolling log, an input line, a clock and an optional
 * frame rate. Prepare has to succeed before Layout, which creates the windows; until then Print
 * just stores text in the replay buffer, from which Layout fills the log now and after each
 * resize. The windows and the buffer are shared through Screen under its mutex, and functions
 * ending in Locked expect the caller to hold it. Drawing is staged with wnoutrefresh and reaches
 * the terminal at the next doupdate.
 */
#include "engine/core/ConsoleCurses.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "engine/core/ConsoleCursesScreen.h"
#include "engine/core/ConsoleField.h"
#include "engine/core/ConsoleTTY.h"
#include "engine/core/Cvar.h"
#include "engine/core/FrameRate.h"
#include "engine/core/LocalTime.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"

namespace Console::Curses {
namespace {

constexpr char kTitle[] = "^2[ ^3Brindlemarch Console ^2]";
constexpr char kInputPrompt[] = "^3-> ";
constexpr char kFpsOverflow[] = "FPS: ...";
constexpr int kMinColumns = 12;
constexpr int kMinRows = 5;
constexpr int kTerminalColors = 16;
constexpr Color::Color kGreen{0, 1, 0, 1};

std::atomic<bool> cursesActive{false};
bool prepared = false;
int savedStderr = -1;
// Null until CreateShowFpsCvar runs; drawing treats that as switched off.
std::unique_ptr<Cvar::Cvar<bool>> showFps;

// The number of rows in use. A partly filled row counts, so "a\nb" and "a\nb\n" both give 2.
int CurrentLine(WINDOW* window) {
  int y, x;
  getyx(window, y, x);
  return y + (x != 0 ? 1 : 0);
}

// Runs as a signal handler, where neither curses calls nor locking is allowed, so it just leaves a
// request for a later Layout.
void OnResize(int) { GetScreen().resizeFlag.store(true); }

// Keeps the newest text for the next re-layout. A text longer than half the buffer keeps its end,
// cut on a character boundary.
void AppendReplay(Screen& screen, std::string_view text) {
  if (text.size() > kReplayHalf - 1) {
    text.remove_prefix(text.size() - (kReplayHalf - 1));
    while (!text.empty() && (static_cast<unsigned char>(text.front()) & 0xC0) == 0x80)
      text.remove_prefix(1);
  }
  // The older half is given up at once. The text was cut to less than half the buffer above, so
  // one shift makes room, and the >= keeps a byte for the terminator.
  if (screen.replayEnd + text.size() >= kReplaySize) {
    std::memmove(screen.replay, screen.replay + kReplayHalf, kReplayHalf);
    std::memset(screen.replay + kReplayHalf, 0, kReplayHalf);
    screen.replayEnd -= kReplayHalf;
  }
  std::memcpy(screen.replay + screen.replayEnd, text.data(), text.size());
  screen.replayEnd += text.size();
  screen.replay[screen.replayEnd] = '\0';
}

void DrawHorizontalLine(int row, int firstColumn, int lastColumn) {
  for (int column = firstColumn; column <= lastColumn; ++column)
    mvwaddch(stdscr, row, column, ACS_HLINE);
}

// Needs clockWin, so Layout must have run. It stages both windows without a doupdate.
void DrawStatusLocked(Screen& screen) {
  qtime_t now{};
  Com_LocalTime(&now);
  werase(screen.clockWin);
  // The colon shows on odd seconds and is a blank on even ones, which makes it blink.
  ColorPrint(
      screen.clockWin,
      Str::Format("^0[^3%02d%c%02d^0] ", now.tm_hour, now.tm_sec % 2 ? ':' : ' ', now.tm_min),
      true);
  wnoutrefresh(screen.clockWin);

  if (showFps && showFps->Get()) {
    if (screen.fpsWin == nullptr) screen.fpsWin = newwin(1, kFpsWidth, 0, COLS - kFpsWidth);
    werase(screen.fpsWin);
    std::string text = Str::Format("FPS:%4.0f", Application::GetFps());
    // The format gives at least eight characters, as in "FPS:  60", and grows from 10000 on. Text
    // wider than the window is replaced as a whole.
    if (text.size() > std::size_t(kFpsWidth)) text = kFpsOverflow;
    ColorPrint(screen.fpsWin, text, true);
    wnoutrefresh(screen.fpsWin);
  } else if (screen.fpsWin != nullptr) {
    delwin(screen.fpsWin);
    screen.fpsWin = nullptr;
    // Deleting a window does not restore the line beneath it, so a full re-layout is requested.
    screen.resizeFlag.store(true);
  }
}

void SetUpColors() {
  if (!has_colors()) return;
  use_default_colors();
  start_color();
  init_pair(kDefaultColorPair, -1, -1);
  // Pair numbers equal terminal colour numbers, which lets SetColor use a colour index as a pair;
  // -1 keeps the terminal's own background.
  for (short i = 0; i < kTerminalColors; ++i) init_pair(i, i, -1);
}

// Standard error goes to /dev/null rather than staying closed, so that no file opened later takes
// its number and receives whatever is written to it.
void SaveAndSilenceStderr() {
  // Duplicated so that Shutdown can put it back; close-on-exec keeps the copy out of programs
  // started later.
  savedStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  } else {
    close(STDERR_FILENO);
  }
}

}  // namespace

Screen& GetScreen() {
  static auto* screen = new Screen();
  return *screen;
}

void SetColor(WINDOW* window, const Color::Color& color) {
  int pair = AnsiColorEnabled() ? ColorToTermIndex(color) : kDefaultColorPair;
  wattrset(window, COLOR_PAIR(pair));
}

// Collects characters in pending and writes them in runs, since curses applies the attributes set
// at the time of writing. The run must therefore be flushed before each colour change.
void ColorPrint(WINDOW* window, std::string_view text, bool stripCodes) {
  // NextToken reads a terminated string, which a string_view does not promise.
  const std::string terminated(text);
  Color::ParserState state;
  state.defaultColor = Color::Color{};
  std::string pending;
  auto flush = [&] {
    if (!pending.empty()) waddnstr(window, pending.data(), static_cast<int>(pending.size()));
    pending.clear();
  };
  wattrset(window, COLOR_PAIR(kDefaultColorPair));
  for (Color::Token token = Color::NextToken(state, terminated.c_str());
       token.type != Color::TokenType::END; token = Color::NextToken(state, token.end)) {
    switch (token.type) {
      case Color::TokenType::COLOR:
        flush();
        if (token.color.alpha == 0)
          wattrset(window, COLOR_PAIR(kDefaultColorPair));
        else
          SetColor(window, token.color);
        // The input line shows the codes as they were typed, already in the colour they select.
        if (!stripCodes) pending.append(token.begin, token.end);
        break;
      case Color::TokenType::ESCAPE:
        pending += stripCodes ? "^" : "^^";
        break;
      case Color::TokenType::CHARACTER:
        if (*token.begin == '\n') {
          flush();
          // Colour ends with the line, so an unclosed code does not tint the next one.
          wattrset(window, COLOR_PAIR(kDefaultColorPair));
          waddch(window, '\n');
        } else {
          pending.append(token.begin, token.end);
        }
        break;
      case Color::TokenType::END:
        break;
    }
  }
  flush();
}

// Shows the log between the two horizontal lines: on a terminal of 24 rows it fills rows 1 to 21,
// with the lines at 0 and 22 and the input at 23.
void ShowLogPad(Screen& screen) {
  pnoutrefresh(screen.logPad, screen.scrollLine, 0, 1, 0, LINES - 3, COLS - 1);
}

// Belongs after other staged windows, because the terminal cursor ends up in the window refreshed
// last.
void UpdateCursorLocked(Screen& screen) {
  wmove(screen.inputWin, 0, screen.inputCursor);
  wnoutrefresh(screen.inputWin);
}

bool Active() { return cursesActive.load(); }

void CreateShowFpsCvar(bool defaultValue) {
  if (!showFps) {
    showFps = std::make_unique<Cvar::Cvar<bool>>(
        "common.cursesShowFPS", "show FPS in curses console", Cvar::NONE, defaultValue);
  }
}

bool Prepare() {
  if (prepared) return true;
  const char* term = std::getenv("TERM");
  if (term != nullptr && (Str::IsPrefix("xterm", term) || Str::IsPrefix("screen", term))) {
    setenv("TERM", "xterm-256color", 1);
  }
  // Has to come before newterm, as curses takes the character encoding from the locale. Only
  // LC_CTYPE is set, so number formats stay as they were.
  std::setlocale(LC_CTYPE, "");
  // Unlike initscr, which ends the program, this lets an unknown terminal type fall back to the
  // plain console.
  if (newterm(nullptr, stdout, stdin) == nullptr) return false;
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, false);
  // Reading a key returns at once when none is waiting, so input cannot stall the caller.
  nodelay(stdscr, true);
  keypad(stdscr, true);
  meta(stdscr, true);
  wrefresh(stdscr);
  SetUpColors();

  struct sigaction onResize {};
  onResize.sa_handler = OnResize;
  sigemptyset(&onResize.sa_mask);
  onResize.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &onResize, nullptr);
  // Comes after newterm has succeeded, so a fallback to the plain console keeps its standard
  // error.
  SaveAndSilenceStderr();
  prepared = true;
  cursesActive.store(true);
  return true;
}

// Builds all windows, on the first call and again after a resize. The log view returns to its
// bottom each time.
void Layout() {
  Screen& screen = GetScreen();
  Field& field = GetField();
  std::lock_guard<std::mutex> lock(screen.mutex);
  if (screen.logPad != nullptr) {
    winsize size{};
    // On failure or a tiny terminal the old windows stay. At the minimum of five rows, two are
    // left for the log.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < kMinColumns ||
        size.ws_row < kMinRows) {
      return;
    }
    // Updates LINES and COLS, from which all sizes below are computed.
    resizeterm(size.ws_row, size.ws_col);
    delwin(screen.logPad);
    delwin(screen.inputWin);
    delwin(screen.clockWin);
    if (screen.fpsWin != nullptr) delwin(screen.fpsWin);
    screen.fpsWin = nullptr;
    werase(stdscr);
    wnoutrefresh(stdscr);
  }

  screen.logPad = newpad(kLogPadLines, COLS);
  // Lets a full pad drop its oldest rows to make room for new text.
  scrollok(screen.logPad, true);
  idlok(screen.logPad, true);
  ColorPrint(screen.logPad, {screen.replay, screen.replayEnd}, true);
  screen.curLine = CurrentLine(screen.logPad);
  // With 100 rows in use and 21 visible the view starts at row 79; a short log starts at 0.
  screen.scrollLine = std::max(0, screen.curLine - LogLines());
  ShowLogPad(screen);

  screen.inputWin = newwin(1, COLS - kInputColumn, LINES - 1, kInputColumn);
  // One column less than the window, which leaves a place for the cursor behind the last
  // character.
  field.SetWidth(COLS - kInputColumn - 1);
  ColorPrint(screen.inputWin, field.VisibleText(), false);
  screen.inputCursor = field.GetCursor() - field.GetScroll();
  UpdateCursorLocked(screen);

  screen.clockWin = newwin(1, kClockWidth, LINES - 1, 0);
  DrawStatusLocked(screen);

  SetColor(stdscr, kGreen);
  DrawHorizontalLine(0, 0, COLS - 1);
  DrawHorizontalLine(LINES - 2, 0, COLS - 1);
  // Centred by visible width: the 24 characters left without colour codes start at column 28 of
  // 80.
  wmove(stdscr, 0, (COLS - Color::StrlenNoColor(kTitle)) / 2);
  ColorPrint(stdscr, kTitle, true);
  wmove(stdscr, LINES - 1, kClockWidth);
  ColorPrint(stdscr, kInputPrompt, true);
  wnoutrefresh(stdscr);
  // The erased screen covered the status windows: put them on top again.
  touchwin(screen.clockWin);
  wnoutrefresh(screen.clockWin);
  if (screen.fpsWin != nullptr) {
    touchwin(screen.fpsWin);
    wnoutrefresh(screen.fpsWin);
  }
  // Staged once more because the windows refreshed since then have taken the cursor.
  UpdateCursorLocked(screen);
  doupdate();
}

void Print(std::string_view text) {
  Screen& screen = GetScreen();
  std::lock_guard<std::mutex> lock(screen.mutex);
  if (screen.logPad == nullptr) {
    AppendReplay(screen, text);
    return;
  }
  // An empty log counts as viewed at its bottom, so that the first line shows at once.
  bool wasAtBottom =
      screen.scrollLine <= screen.curLine && screen.scrollLine + LogLines() >= screen.curLine;
  ColorPrint(screen.logPad, text, true);
  screen.curLine = CurrentLine(screen.logPad);
  // Judged before the text was added. A reader who has scrolled up keeps their place: from row 50
  // with 21 visible, the view ends at 71, short of a log of 100.
  if (wasAtBottom) {
    screen.scrollLine = std::max(0, screen.curLine - LogLines());
    ShowLogPad(screen);
  }
  AppendReplay(screen, text);
  UpdateCursorLocked(screen);
  doupdate();
}

void DrawStatus() {
  Screen& screen = GetScreen();
  std::lock_guard<std::mutex> lock(screen.mutex);
  DrawStatusLocked(screen);
}

// Stages the cursor position; the terminal shows it at the next doupdate.
void UpdateCursor() {
  Screen& screen = GetScreen();
  std::lock_guard<std::mutex> lock(screen.mutex);
  UpdateCursorLocked(screen);
}

void Shutdown() {
  Screen& screen = GetScreen();
  std::lock_guard<std::mutex> lock(screen.mutex);
  werase(stdscr);
  refresh();
  endwin();
  cursesActive.store(false);
  // Restored after endwin, so later error output lands on the normal terminal screen.
  if (savedStderr >= 0) {
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    savedStderr = -1;
  }
}

Field& GetField() {
  static auto* field = new Field();
  return *field;
}

}  // namespace Console::Curses
