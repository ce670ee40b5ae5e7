/*
 * Provides a renderer that draws nothing: Shutdown does nothing and the other entries are null.
 */
#include "engine/renderer/Renderer.h"

int rendererFrontEndMsec = 0;
int rendererBackEndMsec = 0;

void RE_Shutdown(bool) {}

const refexport_t* GetRefAPI() {
  static const refexport_t exports{RE_Shutdown};
  return &exports;
}

SDL_Window* GLimp_Window() { return nullptr; }
