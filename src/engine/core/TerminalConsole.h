// The choice between the curses console and the plain terminal console, made once at start-up.
// Main thread only.
#pragma once

namespace Console {

// Starts the curses console when useCurses is set and standard input and output are terminals,
// else the plain terminal console. showFpsDefault is the default of "common.cursesShowFPS".
void StartTerminal(bool useCurses, bool showFpsDefault);
// Stops whichever of the two runs.
void StopTerminal();

}  // namespace Console
