/*
 * Picks the console at start-up, falling back from curses to the plain one, and at the end stops
 * whichever is active.
 */
#include "engine/core/TerminalConsole.h"

#include <signal.h>
#include <unistd.h>

#include "engine/core/ConsoleCurses.h"
#include "engine/core/ConsoleTTY.h"
#include "engine/core/Log.h"

namespace Console {

void StartTerminal(bool useCurses, bool showFpsDefault) {
  if (useCurses) {
    // By default these signals stop a background job that reads from or configures its terminal.
    signal(SIGTTIN, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
      Curses::CreateShowFpsCvar(showFpsDefault);
      if (Curses::Prepare()) {
        Curses::Layout();
        return;
      }
      Log::Warn("The curses console does not know this terminal; using the plain console");
    }
  }
  TTY::Init();
}

void StopTerminal() {
  if (Curses::Active())
    Curses::Shutdown();
  else
    TTY::Shutdown();
}

}  // namespace Console
