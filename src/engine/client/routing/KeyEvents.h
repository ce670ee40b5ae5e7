// Where key presses and releases go: the key table's down flags, the special combinations, the
// open console, the cgame module, and last the key's binding. Main thread only.
#pragma once

#include "engine/core/Key.h"

// A key press carries two keys: the one the layout makes of it and its hardware scancode.
void CL_KeyDownEvent(const Keyboard::Key& key, const Keyboard::Key& scancode, int time);
void CL_KeyUpEvent(const Keyboard::Key& key, int time);
void CL_KeyRepeatEvent(const Keyboard::Key& key);
// True when the press was used by ALT+ENTER, ALT+TAB or SHIFT+ESCAPE.
bool CL_HandleSpecialKeyCombos(const Keyboard::Key& key);
