// The steps of start-up that belong to the terminal consoles, the single-instance lock, crash dumps
// and the console history. Main thread only.
#pragma once

#include <string>

namespace Startup {

// Starts the terminal console, or the curses console when asked for.
void StartTerminalConsole(bool useCurses);
// Becomes the single running instance for the home path, or forwards the start-up commands to
// the one already running and exits.
void TakeSingleInstance(const std::string& commands);
// Creates the crash-dump directory and, when crash handlers are wanted, starts the crash server.
void StartCrashServer(bool useCrashHandlers);
// Starts the thread that accepts commands forwarded by later starts.
void StartSingletonThread();
// Loads the console history from the home path.
void LoadConsoleHistory();

}  // namespace Startup
