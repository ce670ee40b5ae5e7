// The screen update: one whole frame of the client's screen, once per client frame and at moments
// the player must see at once (a map load, the module's request). Main thread only.
#pragma once

// Milliseconds the renderer's front end and back end spent on the last frame ("com_speeds").
extern int rendererFrontEndMsec;
extern int rendererBackEndMsec;

// Between the renderer's frame begin and end, while the renderer runs: the cgame module's game
// view in states CA_LOADING to CA_ACTIVE, its interface (the client state) in every state, then
// the console while it shows. A call made while one runs returns at once. A connection state
// outside 1..8 is fatal.
void SCR_UpdateScreen();

// The console's step of the screen update: whether it shows, and its drawing. The in-game console
// installs them; until then nothing is drawn.
struct ScreenConsoleHooks {
  bool (*visible)() = nullptr;
  void (*draw)() = nullptr;
};
void SCR_SetConsoleHooks(const ScreenConsoleHooks& hooks);
