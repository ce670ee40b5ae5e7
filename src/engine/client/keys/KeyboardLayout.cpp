/*
 * Maps characters to scancodes and back through SDL key codes, or through the US table of
 * KeyNames.cpp while video is not initialised.
 */
#include "engine/client/keys/KeyboardLayout.h"

#include <SDL.h>

#include "engine/client/keys/KeyNames.h"

namespace Keyboard {

int LayoutScancodeForChar(int codePoint) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return GetScancodeForChar(codePoint);
  return int(SDL_GetScancodeFromKey(SDL_Keycode(codePoint)));
}

int LayoutCharForScancode(int scancode) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return GetCharForScancode(scancode);
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return 0;
  SDL_Keycode key = SDL_GetKeyFromScancode(SDL_Scancode(scancode));
  // SDL sets this bit in the code of a key that types no character, such as F1.
  return (key & SDLK_SCANCODE_MASK) != 0 ? 0 : int(key);
}

}  // namespace Keyboard
