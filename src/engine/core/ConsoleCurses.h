// The full-screen curses console: a title bar, a scrollable log, a status line with a clock, an
// optional frame-rate box and an input line edited with a Console::Field.
//
// Thread rules: ncurses is not thread-safe, so every drawing step holds the screen mutex. Print
// may come from any thread; everything else is main thread only, and never logs while it holds
// the screen mutex (a log line comes back through Print).
#pragma once

#include <string_view>

namespace Console {

class Field;

namespace Curses {

// The curses screen has been prepared and not yet shut down.
bool Active();
// Prepares the ncurses screen: terminal type, locale, input modes, colour pairs, the resize
// handler; standard error is saved and pointed at /dev/null so that stray writes cannot break the
// screen. Once per process. False when ncurses does not know the terminal.
bool Prepare();
// Builds or rebuilds the screen.
void Layout();
// The curses branch of Console::Print.
void Print(std::string_view text);
// Clock and frame-rate box.
void DrawStatus();
// Places the terminal cursor in the input line.
void UpdateCursor();
// Stops ncurses and gives standard error back.
void Shutdown();

// "common.cursesShowFPS", created when the curses console starts.
void CreateShowFpsCvar(bool defaultValue);

// The input line's field.
Field& GetField();
// Reads and handles every waiting key, then redraws what changed.
void PollInput();

}  // namespace Curses
}  // namespace Console
