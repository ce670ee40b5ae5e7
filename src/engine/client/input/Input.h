// What the engine's frame loop and event loop use of the client's input handling.
//
// FIXME: the client's input is not built yet. IN_ProcessEvents empties SDL's queue while the
// window exists without turning anything into events, and keys, bindings and mouse motion are
// accepted and forgotten.
#pragma once

#include <string>
#include <vector>

#include "engine/core/Key.h"
#include "engine/filesystem/FileHandles.h"

struct SDL_Window;

// Input start-up on the renderer's new window; fatal before SDL video runs.
void IN_Init(SDL_Window* window);
// Forgets the window; the renderer runs it before the window goes.
void IN_Shutdown();
// Window-system poll, run after every event-loop pass; queues the events it finds.
void IN_ProcessEvents();
// The "in_restart" command: restarts window-system input.
void IN_Restart();

// "bind" commands kept while SDL video is not initialised; the frame loop queues them once it is.
extern std::vector<std::string> deferredBindCommands;
// Set when the cgame module has just started, cleared by the frame loop after its wait.
extern bool cgameJustStarted;
// Set by the binding commands; the frame loop clears it and rewrites "keybindings.cfg".
extern bool bindingsModified;

void CL_KeyUpEvent(const Keyboard::Key& key, int time);
void CL_KeyRepeatEvent(const Keyboard::Key& key);
// A key going down, given as the key and the same key as a scancode.
void CL_KeyDownEvent(const Keyboard::Key& key, const Keyboard::Key& scancode, int time);
// The "setkeydata" command, with which the cgame module answers a bound key.
void CL_SetKeyData_f();

namespace Keyboard {

void ReleaseAllKeys();
// Writes the key bindings as "bind" lines.
void WriteBindings(fsHandle_t file);

}  // namespace Keyboard
