// Inside the curses console: the screen state shared by its drawing and its key handling. Only
// the curses console's own units include this (they are the ones compiled with ncurses' flags).
#pragma once

#define NCURSES_NOMACROS
#include <ncurses.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string_view>

#include "engine/core/Color.h"

namespace Console::Curses {

constexpr int kLogPadLines = 1024;
constexpr int kClockWidth = 8;
constexpr int kFpsWidth = 8;
// The input window starts right of the clock and the prompt "-> ".
constexpr int kInputColumn = kClockWidth + 3;
constexpr int kScrollStep = 5;
constexpr int kDefaultColorPair = 32;
constexpr std::size_t kReplaySize = 65536;
constexpr std::size_t kReplayHalf = kReplaySize / 2;

// Everything here is guarded by mutex, except resizeFlag.
struct Screen {
  std::mutex mutex;
  WINDOW* logPad = nullptr;
  WINDOW* inputWin = nullptr;
  WINDOW* clockWin = nullptr;
  WINDOW* fpsWin = nullptr;
  int curLine = 0;      // used lines of logPad
  int scrollLine = 0;   // first logPad line shown
  int inputCursor = 0;  // column of the cursor in inputWin, as last drawn by the main thread
  char replay[kReplaySize] = {};
  std::size_t replayEnd = 0;
  std::atomic<bool> resizeFlag{false};
};

Screen& GetScreen();

// Caller holds the screen mutex.
void ColorPrint(WINDOW* window, std::string_view text, bool stripCodes);
void SetColor(WINDOW* window, const Color::Color& color);
void ShowLogPad(Screen& screen);
void UpdateCursorLocked(Screen& screen);
// Visible lines of the log between the title bar and the bottom line.
inline int LogLines() { return LINES - 3; }

}  // namespace Console::Curses
