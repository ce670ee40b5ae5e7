// The input layer: SDL's keyboard, text, mouse, window, joystick and game-controller input turned
// into engine events on the event queue, the mouse mode, and the focus and minimised cvars. The
// renderer starts and stops it with its window. Main thread only.
#pragma once

#include <SDL_keycode.h>

#include "engine/core/Key.h"

struct SDL_Window;

// Fatal before SDL video runs.
void IN_Init(SDL_Window* window);
// The renderer runs it before the window goes.
void IN_Shutdown();
// Polls SDL once, after every event-loop pass; what it queues is handled by the next pass.
void IN_ProcessEvents();
// The "in_restart" command: the joystick again, on the same window.
void IN_Restart();

// 0 relative motion with a hidden, grabbed cursor; 1 positions with a hidden cursor; 2 positions
// with the cursor shown. Requests that are not allowed now change nothing.
void IN_SetMouseMode(int mode);
int IN_GetMouseMode();

Keyboard::Key IN_TranslateSDLKey(SDL_Keycode sym, bool down);

// Set when the cgame module has just started: key, mouse-motion and mouse-button events are
// dropped until the frame loop clears it after its last poll.
extern bool cgameJustStarted;
// The next focus check posts the focus again.
void IN_ResetPostedFocus();
