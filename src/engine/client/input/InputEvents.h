// How the input layer puts its events on the event queue.
#pragma once

#include "engine/core/Key.h"

// Not posted when neither key is of kinds 1 to 4.
void IN_PostKey(const Keyboard::Key& key, const Keyboard::Key& scancode, bool down, bool repeat);
// An engine key alone; numbers outside 1..356 give the invalid key (and no event).
void IN_PostKeyNum(int keynum, bool down);
// Only a value that differs from the last one posted.
void IN_PostFocus(bool focused);
