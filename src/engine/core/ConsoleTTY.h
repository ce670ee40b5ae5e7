// Printing to the terminal the engine was started from, and the plain terminal console: standard
// input in non-canonical mode with a "]" prompt line edited in a Console::Field and echoed on
// standard output.
//
// Thread rules: Print may be called from any thread (the terminal log target calls it under its
// slot mutex); the prompt's hide count and the text it shows are guarded by a mutex of their own,
// so the main thread's input handling and other threads' log lines never interleave on screen. The
// field itself (GetField) and PollInput are main thread only.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/Color.h"
#include "engine/core/Cvar.h"

namespace Console {

class Field;

// "com_consoleCommand": the command a line typed without a leading '/' goes behind.
extern Cvar::Cvar<std::string> consoleCommand;
// "com_ansiColor", readable from any thread.
bool AnsiColorEnabled();

// Text with colour codes: to the curses console when it is active; otherwise to standard error,
// in ANSI colours while the terminal console is active and "com_ansiColor" is on, else unchanged.
void Print(std::string_view text);
// The text with its colour codes turned into ANSI escape sequences, written to standard error.
void AnsiColorPrint(std::string_view text);
std::string AnsiColorText(std::string_view text);
// One of the 16 terminal colours: bits 0-2 the ANSI colour number, bit 3 the bright flag.
int ColorToTermIndex(const Color::Color& color);

namespace TTY {

// Switches standard input to non-blocking, non-canonical mode when standard input, output and
// error are terminals of a usable type; otherwise gives the notice "tty console mode disabled"
// and turns on the plain line-by-line reading of standard input (TerminalInput.h).
void Init();
// Erases the prompt and restores the terminal settings saved by Init.
void Shutdown();
// Nested hiding and showing of the prompt around output.
void Hide();
void Show();
// Bytes to standard output, waiting while the terminal is not ready; a failure is reported to the
// in-game console and the log file only.
void Write(std::string_view text);

// The terminal console switched the terminal to raw mode.
bool Active();
// The prompt line.
Field& GetField();
// Reads one byte of standard input, if any, and handles it as a key.
void PollInput();

}  // namespace TTY
}  // namespace Console
