// The in-game console as the engine's log system, event loop and client see it: the log target,
// the per-frame update and the open and close. Its drawing is ConsoleDraw.h, its keys
// consoleinput/ConsoleKeys.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Log.h"

// Log target slot 0. Any thread may log through it. It refuses lines (the log keeps them, up to
// its limit) until the console is set up and the renderer has a screen.
class GraphicalTarget : public Log::Target {
 public:
  bool Process(const std::vector<std::string>& batch) override;
};

// Registers the console's cvars and commands and sets up its input field.
void Con_Init();
// Once per client frame: the open and close animation, the smooth scrolling, and the lines
// logged since the last frame.
void Con_Frame();
// Releases the records of the console's cvars (the pedantic shutdown).
void Con_ReleaseCvars();
void Con_ToggleConsole();
// Closes the console at once, without animation; nothing while the client does not run.
void Con_Close();
// Recomputes the line width from the screen and the console font; false without a screen.
bool Con_CheckResize();
// Half a page up or down; nothing up while the scrollback is shorter than the visible lines.
void Con_PageUp();
void Con_PageDown();
// Replaces the input line, with the cursor at its end.
void Con_SetInputLine(std::string_view line);
// The input line in UTF-8.
std::string Con_GetInputLine();

// Where the lines go that the console shows while it is closed: the cgame module, which the
// client connects here.
using ConsoleNotifyHook = void (*)(const std::string& line);
void Con_SetNotifyHook(ConsoleNotifyHook hook);
