#include "engine/client/input/Input.h"

#include <SDL.h>

#include "engine/core/Log.h"
#include "engine/core/System.h"

std::vector<std::string> deferredBindCommands;
bool cgameJustStarted = false;
bool bindingsModified = false;

namespace {
// The window input comes from; null before IN_Init and after IN_Shutdown.
SDL_Window* inputWindow = nullptr;
}  // namespace

void IN_Init(SDL_Window* window) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    Sys::Error("IN_Init called before SDL_Init( SDL_INIT_VIDEO )");
  }
  Log::Debug("------- Input Initialization -------");
  inputWindow = window;
}

void IN_Shutdown() { inputWindow = nullptr; }

void IN_ProcessEvents() {
  if (inputWindow == nullptr) return;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
  }
}

void IN_Restart() {}

void CL_KeyUpEvent(const Keyboard::Key&, int) {}

void CL_KeyRepeatEvent(const Keyboard::Key&) {}

void CL_KeyDownEvent(const Keyboard::Key&, const Keyboard::Key&, int) {}

void CL_SetKeyData_f() {}

namespace Keyboard {

void ReleaseAllKeys() {}

void WriteBindings(fsHandle_t) {}

}  // namespace Keyboard
