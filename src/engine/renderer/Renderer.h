// What the client and the engine's shutdown and frame statistics use of the renderer.
//
// FIXME: the renderer is not built yet. The export table holds only the entries the engine calls,
// with their real signatures; there is no window.
#pragma once

struct SDL_Window;

// The renderer's entry points as the client holds them.
struct refexport_t {
  // Stops the renderer; destroyWindow also closes the game window.
  void (*Shutdown)(bool destroyWindow);
};

// The renderer's export table.
const refexport_t* GetRefAPI();

void RE_Shutdown(bool destroyWindow);

// Milliseconds the front end and the back end spent on the current frame ("com_speeds").
extern int rendererFrontEndMsec;
extern int rendererBackEndMsec;

// The game window kept by the window set-up; null while there is none.
SDL_Window* GLimp_Window();
