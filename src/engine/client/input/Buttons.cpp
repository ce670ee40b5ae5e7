/*
 * Turns "+name" and "-name" commands into held or released buttons and reports the share of a
 * frame each was held. A "setkeydata" line tells the commands after it which key caused them and
 * when; without a key they count as typed. "keyup" sends such a line, then the release of each
 * button the key holds, then an empty "setkeydata". Held time adds up in the button until
 * CL_KeyState reads and resets it. Built-in buttons come first in the shared array and the cgame's
 * follow.
 */
#include "engine/client/input/Buttons.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "engine/client/keys/Bindings.h"
#include "engine/client/keys/KeyNames.h"
#include "engine/core/Command.h"
#include "engine/core/Format.h"
#include "engine/core/FrameState.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"

kbutton_t buttons[kButtonCount];
int keysDownCount = 0;
unsigned frameMsec = 0;

namespace {

struct ButtonName {
  const char* name;
  Button button;
};

// In the order of registration, which is also the order "keyup" releases them in.
constexpr ButtonName kButtonNames[] = {
    {"moveup", BUTTON_MOVEUP},     {"movedown", BUTTON_MOVEDOWN},   {"left", BUTTON_LEFT},
    {"right", BUTTON_RIGHT},       {"forward", BUTTON_FORWARD},     {"back", BUTTON_BACK},
    {"lookup", BUTTON_LOOKUP},     {"lookdown", BUTTON_LOOKDOWN},   {"strafe", BUTTON_STRAFE},
    {"moveleft", BUTTON_MOVELEFT}, {"moveright", BUTTON_MOVERIGHT}, {"speed", BUTTON_SPEED},
    {"mlook", BUTTON_MLOOK},
};
static_assert(std::size(kButtonNames) == BUTTON_BUILTIN_COUNT, "every button has its commands");

// "+name" of each cgame button slot, empty when the slot is free.
std::string cgameButtonNames[kCGameButtons];

struct KeyData {
  Keyboard::Key key;
  int time = 0;
};
KeyData keyData;
int keyUpId = 0;

std::unordered_map<Keyboard::Key, std::vector<std::string>, Keyboard::KeyHash> keyUpCommands;

bool Holds(const Keyboard::Key& key) { return Keyboard::IsKeyPathKind(key); }

// Times are engine clock values, written unsigned; they wrap like the clock.
int ParseDecimal(const char* text) {
  // The low 32 bits are kept and read as signed: KeyUp_f prints the id -1 with %u as 4294967295,
  // which comes back as -1.
  return int(int32_t(uint32_t(std::strtoll(text, nullptr, 10))));
}

// The button a "+name" or "-name" command stands for; -1 for none.
int FindButton(std::string_view name) {
  // The cgame's names are tried first and without regard to case, so one of them hides a built-in
  // button of the same name. Slot 2 gives index 13 + 2 = 15.
  for (int slot = 0; slot < kCGameButtons; ++slot) {
    const std::string& stored = cgameButtonNames[slot];
    if (!stored.empty() && Str::IsIEqual(std::string_view(stored).substr(1), name)) {
      return BUTTON_BUILTIN_COUNT + slot;
    }
  }
  for (const ButtonName& entry : kButtonNames) {
    if (name == entry.name) return entry.button;
  }
  return -1;
}

void Press(kbutton_t& button, bool hasArgs) {
  Keyboard::Key key;
  if (!hasArgs && Holds(keyData.key)) {
    key = keyData.key;
    if (button.down[0] == key || button.down[1] == key) return;
  }
  if (!Holds(button.down[0])) {
    button.down[0] = key;
  } else if (Holds(button.down[1])) {
    Log::Debug("Three keys down for a button!");
    return;
  } else {
    button.down[1] = key;
  }
  if (button.active) return;
  // 0 marks an unknown start; CL_KeyState then takes the whole clock value, which the clamp brings
  // down to a full frame.
  button.downtime = hasArgs ? 0 : keyData.time;
  button.active = true;
  // Release leaves this set, so a tap shorter than a frame can still be seen.
  button.wasPressed = true;
}

void Release(kbutton_t& button, bool hasArgs) {
  if (hasArgs || !Holds(keyData.key)) {
    // Typed at the console: whatever holds it lets go.
    button.down[0] = button.down[1] = {};
    button.active = false;
    return;
  }
  const Keyboard::Key& key = keyData.key;
  if (button.down[0] == key || !Holds(button.down[0])) button.down[0] = {};
  // With A and B down in that order, releasing A empties the first slot and returns here, so the
  // button stays active until B goes too.
  if (Holds(button.down[1]) && button.down[1] != key) return;
  button.down[1] = {};
  if (Holds(button.down[0])) return;
  button.active = false;
  // Down at 1000 and up at 1008 adds 8 ms; without a time, half the frame is assumed.
  button.msec += keyData.time != 0 ? keyData.time - button.downtime : int(frameMsec / 2);
}

void KeyButton_f() {
  std::string_view command = Cmd_Argv(0);
  if (command.empty()) return;
  int index = FindButton(command.substr(1));
  if (index < 0) return;
  bool hasArgs = Cmd_Argc() > 1;
  if (command[0] == '+') {
    Press(buttons[index], hasArgs);
  } else {
    Release(buttons[index], hasArgs);
  }
}

void KeyUp_f() {
  Keyboard::Key key = Keyboard::StringToKey(Cmd_Argv(2));
  if (!Holds(key)) return;
  int id = ParseDecimal(Cmd_Argv(1));
  int time = ParseDecimal(Cmd_Argv(3));
  std::string keyName = Cmd::Escape(Keyboard::KeyToString(key));
  bool released = false;
  auto releaseIfHeld = [&](const kbutton_t& button, std::string_view name) {
    if (button.down[0] != key && button.down[1] != key) return;
    // Sent once, before the first release, so that Release sees this key. With an outdated id it
    // clears keyData instead, and the "-name" commands let go of the button whatever holds it.
    if (!released) {
      Cmd::ExecuteCommandLine(Str::Format("setkeydata %u %s %d", unsigned(id), keyName, time),
                              false);
    }
    released = true;
    Cmd::ExecuteCommandLine(Str::Format("-%s", name), false);
  };
  for (int slot = 0; slot < kCGameButtons; ++slot) {
    const std::string& name = cgameButtonNames[slot];
    if (!name.empty()) releaseIfHeld(buttons[BUTTON_BUILTIN_COUNT + slot], name.substr(1));
  }
  for (const ButtonName& entry : kButtonNames) releaseIfHeld(buttons[entry.button], entry.name);
  if (released) Cmd::ExecuteCommandLine("setkeydata", false);
  auto commands = keyUpCommands.find(key);
  if (commands == keyUpCommands.end()) return;
  // Taken out of the map before they run, so a line that adds or clears key-up commands cannot
  // disturb the loop.
  std::vector<std::string> lines = std::move(commands->second);
  keyUpCommands.erase(commands);
  for (const std::string& line : lines) Cmd::ExecuteCommandLine(line, false);
}

}  // namespace

void IN_AddButtonCommands() {
  for (const ButtonName& entry : kButtonNames) {
    Cmd_AddCommand(Str::Format("-%s", entry.name).c_str(), KeyButton_f);
    Cmd_AddCommand(Str::Format("+%s", entry.name).c_str(), KeyButton_f);
  }
  Cmd_AddCommand("keyup", KeyUp_f);
}

void IN_ClearButtons() {
  std::fill(std::begin(buttons), std::end(buttons), kbutton_t{});
  keyUpCommands.clear();
}

float CL_KeyState(kbutton_t& button) {
  int msec = button.msec;
  // Each millisecond is counted once: the sum is taken here and a held button starts anew at
  // com_frameTime. Pressed at 1010 and read at 1016 in a 16 ms frame, it gives 6 / 16 = 0.375.
  button.msec = 0;
  if (button.active) {
    if (button.downtime != 0) {
      msec += com_frameTime - button.downtime;
    } else {
      msec = com_frameTime;
    }
    button.downtime = com_frameTime;
  }
  // Two commands within one millisecond: the interval counts as one.
  float share = float(msec) / float(std::max(frameMsec, 1u));
  return std::clamp(share, 0.0f, 1.0f);
}

void IN_RegisterCGameButtons(std::string_view list) {
  for (std::string& name : cgameButtonNames) {
    if (name.empty()) continue;
    Cmd_RemoveCommand(name.c_str());
    Cmd_RemoveCommand(("-" + name.substr(1)).c_str());
    name.clear();
  }
  std::size_t at = 0;
  // An empty entry uses up its slot: "zoom,,gesture" fills slots 0 and 2 and leaves 1 free, so
  // positions in the list match slots.
  for (int slot = 0; at < list.size(); ++slot) {
    if (slot == kCGameButtons) {
      Log::Warn("cgame: some button commands left unregistered (\"%s\")", list.substr(at));
      return;
    }
    if (list[at] == ',') {
      ++at;
      continue;
    }
    std::size_t comma = list.find(',', at);
    std::string name(list.substr(at, std::min(comma, list.size()) - at).substr(0, kMaxButtonName));
    Cmd_AddCommand(("-" + name).c_str(), KeyButton_f);
    Cmd_AddCommand(("+" + name).c_str(), KeyButton_f);
    cgameButtonNames[slot] = "+" + name;
    at = comma == std::string_view::npos ? list.size() : comma + 1;
  }
}

const std::string& IN_CGameButtonName(int slot) { return cgameButtonNames[slot]; }

void IN_ClearCGameButtonStates() {
  for (int slot = 0; slot < kCGameButtons; ++slot) {
    // The keys in down stay recorded, so "keyup" still finds the button they hold.
    buttons[BUTTON_BUILTIN_COUNT + slot].active = false;
    buttons[BUTTON_BUILTIN_COUNT + slot].wasPressed = false;
  }
}

void IN_AddKeyUpCommand() {
  const std::string& command = Cmd::GetCurrentArgs().Argv(0);
  // While key data is set, "+zoom" stores "-zoom" for that key's release. A typed command has no
  // key to wait for and stores nothing.
  if (!Holds(keyData.key) || command.empty() || command[0] != '+') return;
  keyUpCommands[keyData.key].push_back("-" + command.substr(1));
}

void CL_SetKeyData_f() {
  if (Cmd_Argc() == 4 && ParseDecimal(Cmd_Argv(1)) == keyUpId) {
    keyData = {Keyboard::StringToKey(Cmd_Argv(2)), ParseDecimal(Cmd_Argv(3))};
  } else {
    keyData = {};
  }
}

const Keyboard::Key& CL_KeyDataKey() { return keyData.key; }

int CL_KeyUpId() { return keyUpId; }

namespace Keyboard {

void ReleaseAllKeys() {
  keysDownCount = 0;
  for (auto& [key, state] : GetKeyTable()) {
    if (!state.down) continue;
    state.down = false;
    // Queued with the id in force now. A line that runs after the id changes below fails the check
    // in CL_SetKeyData_f, so its buttons are released as if typed.
    Cmd::QueueCommandText(Str::Format("keyup %d %s 0", keyUpId, Cmd::Escape(KeyToString(key))),
                          false);
  }
  keyUpId = std::rand();
}

}  // namespace Keyboard
