// The console record the console's files share (not part of its public face). Main thread only;
// only the pending lines are reached by other threads, through GraphicalTarget.
#pragma once

#include "engine/client/console/ConsoleLayout.h"
#include "engine/client/console/Scrollback.h"
#include "engine/core/ConsoleField.h"

struct cvar_t;

// Characters per line while there is no screen, and the input field's width before the first
// resize.
constexpr int kNoScreenLineWidth = 78;
// Columns the input line's clock and margins take beside the prompt.
constexpr int kInputLineReserve = 9;

struct ConsoleRecord {
  Scrollback text;
  float fraction = 0;        // 0 closed to 1 open
  bool visible = false;      // key-catcher bit 0 as of this frame: open or opening
  bool initialized = false;  // set by the first successful resize
  int visibleLines = 0;
  ConsoleLayout layout;  // as of the last drawn frame
  bool overstrike = false;
  Console::Field field;
};

ConsoleRecord& Con();

// A cvar by the address of its name's literal, found once and kept until the console's cvars are
// released, so that the drawing looks up no name every frame; null while it does not exist.
const cvar_t* Con_FindCvar(const char* name);
// A cvar's integer or float value; 0 for a cvar that does not exist.
int Con_CvarInteger(const char* name);
float Con_CvarValue(const char* name);
// "con_scrollLock", clamped to its four modes.
ScrollLock Con_ScrollLock();
// Registers "clear", "condump", "search", "searchDown" and "grep".
void Con_AddCommands();
