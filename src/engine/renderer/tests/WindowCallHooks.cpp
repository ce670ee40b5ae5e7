/*
 * Takes the engine's calls to two SDL functions by defining them in the program itself. Each
 * definition looks up SDL's own function once, on its first call, then counts or refuses before
 * passing the call on. Two atomics carry the count and the refusal between tests and hooks.
 */
#include "engine/renderer/tests/WindowCallHooks.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>

namespace TestSupport {
namespace {

std::atomic<int> swaps{0};
std::atomic<bool> refuseFullscreen{false};

// SDL's own function of that name.
template <typename Function>
Function Next(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  Function function;
  static_assert(sizeof(function) == sizeof(symbol));
  // Copying the bytes avoids a cast from an object pointer to a function pointer.
  __builtin_memcpy(&function, &symbol, sizeof(function));
  return function;
}

}  // namespace

int WindowSwaps() { return swaps; }

void RefuseFullscreen(bool refuse) { refuseFullscreen = refuse; }

}  // namespace TestSupport

extern "C" void SDLCALL SDL_GL_SwapWindow(SDL_Window* window) {
  static const auto real = TestSupport::Next<void(SDLCALL*)(SDL_Window*)>("SDL_GL_SwapWindow");
  ++TestSupport::swaps;
  real(window);
}

extern "C" int SDLCALL SDL_SetWindowFullscreen(SDL_Window* window, Uint32 flags) {
  static const auto real =
      TestSupport::Next<int(SDLCALL*)(SDL_Window*, Uint32)>("SDL_SetWindowFullscreen");
  // SDL_SetError returns -1, so the caller sees SDL's usual failure and the window stays
  // unchanged.
  if (TestSupport::refuseFullscreen) return SDL_SetError("Couldn't find display mode match");
  return real(window, flags);
}
