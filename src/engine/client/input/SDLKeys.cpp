// SDL key symbols to engine keys.
#include <SDL_keycode.h>

#include <algorithm>
#include <iterator>

#include "engine/client/input/Input.h"
#include "engine/client/keys/KeyNames.h"

namespace {

using namespace Keyboard;

// One SDL symbol and the engine key number it stands for.
struct SymbolKey {
  SDL_Keycode sym;
  int keynum;
};

// Holds the symbols that do not pass through as characters. Left and right modifiers share one
// engine key, and keypad digits give the navigation keys whatever the Num Lock state. F2 to F12
// are offsets from K_F1, so those key numbers must stay consecutive.
constexpr SymbolKey kSymbolKeys[] = {
    {SDLK_BACKSPACE, K_BACKSPACE},
    {SDLK_TAB, K_TAB},
    {SDLK_RETURN, K_ENTER},
    {SDLK_ESCAPE, K_ESCAPE},
    {SDLK_DELETE, K_DEL},
    {SDLK_CAPSLOCK, K_CAPSLOCK},
    {SDLK_F1, K_F1},
    {SDLK_F2, K_F1 + 1},
    {SDLK_F3, K_F1 + 2},
    {SDLK_F4, K_F1 + 3},
    {SDLK_F5, K_F1 + 4},
    {SDLK_F6, K_F1 + 5},
    {SDLK_F7, K_F1 + 6},
    {SDLK_F8, K_F1 + 7},
    {SDLK_F9, K_F1 + 8},
    {SDLK_F10, K_F1 + 9},
    {SDLK_F11, K_F1 + 10},
    {SDLK_F12, K_F1 + 11},
    {SDLK_PRINTSCREEN, K_PRINT},
    {SDLK_SCROLLLOCK, K_SCROLLLOCK},
    {SDLK_PAUSE, K_PAUSE},
    {SDLK_INSERT, K_INS},
    {SDLK_HOME, K_HOME},
    {SDLK_PAGEUP, K_PGUP},
    {SDLK_END, K_END},
    {SDLK_PAGEDOWN, K_PGDN},
    {SDLK_RIGHT, K_RIGHTARROW},
    {SDLK_LEFT, K_LEFTARROW},
    {SDLK_DOWN, K_DOWNARROW},
    {SDLK_UP, K_UPARROW},
    {SDLK_NUMLOCKCLEAR, K_KP_NUMLOCK},
    {SDLK_KP_DIVIDE, K_KP_SLASH},
    {SDLK_KP_MULTIPLY, K_KP_STAR},
    {SDLK_KP_MINUS, K_KP_MINUS},
    {SDLK_KP_PLUS, K_KP_PLUS},
    {SDLK_KP_ENTER, K_KP_ENTER},
    {SDLK_KP_1, K_KP_END},
    {SDLK_KP_2, K_KP_DOWNARROW},
    {SDLK_KP_3, K_KP_PGDN},
    {SDLK_KP_4, K_KP_LEFTARROW},
    {SDLK_KP_5, K_KP_5},
    {SDLK_KP_6, K_KP_RIGHTARROW},
    {SDLK_KP_7, K_KP_HOME},
    {SDLK_KP_8, K_KP_UPARROW},
    {SDLK_KP_9, K_KP_PGUP},
    {SDLK_KP_0, K_KP_INS},
    {SDLK_KP_PERIOD, K_KP_DEL},
    {SDLK_APPLICATION, K_COMPOSE},
    {SDLK_POWER, K_POWER},
    {SDLK_F13, K_F13},
    {SDLK_F14, K_F13 + 1},
    {SDLK_F15, K_F13 + 2},
    {SDLK_HELP, K_HELP},
    {SDLK_MENU, K_MENU},
    {SDLK_UNDO, K_UNDO},
    {SDLK_SYSREQ, K_SYSREQ},
    {SDLK_LCTRL, K_CTRL},
    {SDLK_RCTRL, K_CTRL},
    {SDLK_LSHIFT, K_SHIFT},
    {SDLK_RSHIFT, K_SHIFT},
    {SDLK_LALT, K_ALT},
    {SDLK_RALT, K_ALT},
    {SDLK_LGUI, K_COMMAND},
    {SDLK_RGUI, K_COMMAND},
    {SDLK_MODE, K_MODE},
};

}  // namespace

// The press or release flag is ignored, so both ends of a keystroke translate the same symbol to
// the same key.
Key IN_TranslateSDLKey(SDL_Keycode sym, bool) {
  const SymbolKey* entry = std::find_if(std::begin(kSymbolKeys), std::end(kSymbolKeys),
                                        [sym](const SymbolKey& e) { return e.sym == sym; });
  if (entry != std::end(kSymbolKeys)) return KeyFromNum(entry->keynum);
  // SDL sets this bit in symbols that have no character. Many table entries carry it as well, so
  // the test must follow the lookup; here it rejects only the unlisted ones.
  if ((sym & SDLK_SCANCODE_MASK) != 0) return {};
  // What remains is a character code, such as 97 for the A key.
  return ValidateKey(int(Key::Kind::UNICODE_CHAR), int(sym));
}
