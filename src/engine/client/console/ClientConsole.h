// The in-game console as the engine's log system and event loop see it.
//
// FIXME: the in-game console is not drawn yet: it takes the log lines and lets them go each frame,
// its toggle only opens and closes it for the keys, and its input line is kept but not edited.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Key.h"
#include "engine/core/Log.h"

// Log target slot 0. Any thread may log through it.
class GraphicalTarget : public Log::Target {
 public:
  bool Process(const std::vector<std::string>& batch) override;
};

// Registers the console's cvars and commands and sets up its input field.
void Con_Init();
// Once per client frame.
void Con_Frame();
// Releases the records of the console's cvars (the pedantic shutdown).
void Con_ReleaseCvars();
void Con_ToggleConsole();
// Closes the console: it no longer takes the keys.
void Con_Close();
void Con_TypeChar(int character);
// A key pressed while the console is open.
void Con_KeyEvent(const Keyboard::Key& key);
// Replaces the input line, with the cursor at its end.
void Con_SetInputLine(std::string_view line);
// The input line in UTF-8.
std::string Con_GetInputLine();
