// Keys and characters while the in-game console is open: the input line's editing, history,
// completion and submission, the clipboard, and scrolling. Main thread only.
#pragma once

#include "engine/core/Key.h"

// A key pressed (or repeated) while the console is open.
void Con_KeyEvent(const Keyboard::Key& key);
// Types a character at the cursor; in overstrike mode it replaces the one under the cursor.
void Con_TypeChar(int character);
// Types the clipboard's text, filtered (PasteFilter.h).
void Con_PasteClipboard();
