// The buttons that "+name" and "-name" commands hold (the 13 built-in movement buttons and the 16
// the cgame module names), which key held each, and for how long; the key data that tells a
// command which key ran it, the key-up id that makes stale key-up commands harmless, and the
// commands a key's release must run. Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/Key.h"

struct kbutton_t {
  Keyboard::Key down[2];  // the keys holding it; invalid when free
  int downtime;           // of the press that activated it; 0 when not known
  int msec;               // held and not yet consumed
  bool active;
  bool wasPressed;  // set by every activation until the user command takes it
};

enum Button : int {
  BUTTON_LEFT = 0,
  BUTTON_RIGHT = 1,
  BUTTON_FORWARD = 2,
  BUTTON_BACK = 3,
  BUTTON_LOOKUP = 4,
  BUTTON_LOOKDOWN = 5,
  BUTTON_MOVELEFT = 6,
  BUTTON_MOVERIGHT = 7,
  BUTTON_STRAFE = 8,
  BUTTON_SPEED = 9,
  BUTTON_MOVEUP = 10,
  BUTTON_MOVEDOWN = 11,
  BUTTON_MLOOK = 12,
  BUTTON_BUILTIN_COUNT,
};
constexpr int kCGameButtons = 16;
constexpr int kButtonCount = BUTTON_BUILTIN_COUNT + kCGameButtons;
// Button names of the cgame module are cut to this many characters.
constexpr std::size_t kMaxButtonName = 98;

extern kbutton_t buttons[kButtonCount];
// Keys whose down flag is set.
extern int keysDownCount;
// Length of the last user-command interval in milliseconds (at most 200).
extern unsigned frameMsec;

// Registers "+name" and "-name" of every built-in button, "keyup" and "setkeydata".
void IN_AddButtonCommands();
// Clears every button and the key-up command table (a starting cgame module).
void IN_ClearButtons();
// The share of the last frame the button was held, 0..1; consumes the time held.
float CL_KeyState(kbutton_t& button);
// Replaces the cgame module's buttons by a comma-separated list of names; an empty entry leaves
// its slot empty.
void IN_RegisterCGameButtons(std::string_view list);
// The plus-sign name in a cgame button slot; empty for an empty slot.
const std::string& IN_CGameButtonName(int slot);
// Clears the active and was-pressed flags of the cgame module's buttons.
void IN_ClearCGameButtonStates();
// Makes the key that runs the current "+" command also run its "-" form when released.
void IN_AddKeyUpCommand();

// "setkeydata": the key whose binding runs and the time it was pressed.
void CL_SetKeyData_f();
// The key of the key data; invalid while no bound command runs.
const Keyboard::Key& CL_KeyDataKey();
// The id that key-up and key-data commands carry; replaced by every Keyboard::ReleaseAllKeys.
int CL_KeyUpId();

namespace Keyboard {

// Every key goes up, each queueing its key-up command.
void ReleaseAllKeys();

}  // namespace Keyboard
