// The text forms of keys: the names users write in bindings and in "cl_consoleKeys", and the
// characters and scancodes keys stand for. The name tables are fixed at compile time; the keyboard
// layout is asked through KeyboardLayout.h. Main thread only (the layout queries use SDL).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/core/Key.h"

namespace Keyboard {

// Engine key numbers named below; the others run on between them (see the name table).
enum keyNum_t : int {
  K_TAB = 9,
  K_ENTER = 13,
  K_ESCAPE = 27,
  K_BACKSPACE = 127,
  K_COMMAND = 128,
  K_CAPSLOCK = 129,
  K_POWER = 130,
  K_PAUSE = 131,
  K_UPARROW = 132,
  K_DOWNARROW = 133,
  K_LEFTARROW = 134,
  K_RIGHTARROW = 135,
  K_ALT = 136,
  K_CTRL = 137,
  K_SHIFT = 138,
  K_INS = 139,
  K_DEL = 140,
  K_PGDN = 141,
  K_PGUP = 142,
  K_HOME = 143,
  K_END = 144,
  K_F1 = 145,
  K_F13 = 157,
  K_KP_HOME = 160,
  K_KP_UPARROW = 161,
  K_KP_PGUP = 162,
  K_KP_LEFTARROW = 163,
  K_KP_5 = 164,
  K_KP_RIGHTARROW = 165,
  K_KP_END = 166,
  K_KP_DOWNARROW = 167,
  K_KP_PGDN = 168,
  K_KP_ENTER = 169,
  K_KP_INS = 170,
  K_KP_DEL = 171,
  K_KP_SLASH = 172,
  K_KP_MINUS = 173,
  K_KP_PLUS = 174,
  K_KP_NUMLOCK = 175,
  K_KP_STAR = 176,
  K_MOUSE1 = 178,
  K_MOUSE2 = 179,
  K_MOUSE3 = 180,
  K_MOUSE4 = 181,
  K_MOUSE5 = 182,
  K_MWHEELDOWN = 183,
  K_MWHEELUP = 184,
  K_JOY1 = 185,
  K_JOY16 = 200,
  K_JOY17 = 201,
  K_JOY21 = 205,
  K_JOY25 = 209,
  K_JOY29 = 213,
  K_AUX1 = 217,
  K_SUPER = 329,  // "WINDOWS"
  K_COMPOSE = 330,
  K_MODE = 331,
  K_HELP = 332,
  K_PRINT = 333,
  K_SYSREQ = 334,
  K_SCROLLLOCK = 335,
  K_MENU = 337,
  K_UNDO = 339,
  K_CONTROLLER_A = 340,
  K_CONTROLLER_LT = 355,
  K_CONTROLLER_RT = 356,
  MAX_KEYS = 357,  // engine key numbers are 1..MAX_KEYS - 1
};

constexpr int kMaxScancode = 511;
constexpr int kMaxCodePoint = 0x10FFFF;

// An engine key as a key; the invalid key for a number outside 1..MAX_KEYS - 1.
Key KeyFromNum(int keynum);
// A hardware scancode as a key; the invalid key for a number outside 1..kMaxScancode.
Key ScancodeKey(int scancode);

// The code point names a character a key may stand for: printable, not private use.
bool IsBindableChar(int codePoint);
// A key that can carry bindings: kinds 1 to 3 with a valid id.
bool IsBindable(const Key& key);
// Kinds 1 to 4, which the key paths take.
bool IsKeyPathKind(const Key& key);
// A key the cgame module sent, with its kind and id checked; anything else is the invalid key.
Key ValidateKey(int kind, int id);

Key StringToKey(std::string_view name);
std::string KeyToString(const Key& key);
// The name in listings: a scancode that types another character on this layout than on a US
// keyboard shows that character too.
std::string KeyDisplayName(const Key& key);

std::string CharToString(int codePoint);
int StringToChar(std::string_view text);
// The character of a scancode on a US keyboard; 0 when it has none.
int GetCharForScancode(int scancode);
// The scancode of a character on a US keyboard (letters of either case); 0 when it has none.
int GetScancodeForChar(int codePoint);

struct KeyName {
  const char* name;
  int keynum;
};
struct ScancodeName {
  const char* name;
  int scancode;
};
// The name tables in their order, for completion.
std::span<const KeyName> KeyNames();
std::span<const ScancodeName> ScancodeNames();

}  // namespace Keyboard
