/*
 * Serves the module's calls about keys: KeyCall picks the message type by its minor, and the
 * channel decodes the arguments, runs the handler and carries its outputs back. A key crosses the
 * boundary as a pair of kind and id; Validated turns such a pair into an engine key and ToValue
 * turns an engine key back. Bindings and key states stay in the Keyboard module and the console
 * keys in a cvar, so nothing is kept here between calls.
 */
#include "engine/client/cgamecalls/KeyCalls.h"

#include <SDL.h>

#include "engine/client/input/Buttons.h"
#include "engine/client/input/Input.h"
#include "engine/client/keys/Bindings.h"
#include "engine/client/keys/KeyNames.h"
#include "engine/client/keys/KeyboardLayout.h"
#include "engine/core/CommandText.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"

namespace CGameCalls {
namespace {

using namespace CGame;

Keyboard::Key Validated(const KeyValue& key) {
  return Keyboard::ValidateKey(key.first, key.second);
}

// The kind goes first and the id second, the order in which Validated reads them back.
KeyValue ToValue(const Keyboard::Key& key) { return {int32_t(key.kind()), int32_t(key.id())}; }

void SetBinding(const KeyValue& value, int32_t team, const std::string& command) {
  Keyboard::Key key = Validated(value);
  // A bad key costs the module only this one binding: the call warns and returns, it does not
  // drop.
  if (!key.IsValid()) {
    Log::Warn("Invalid key in SetBindingMsg");
    return;
  }
  Keyboard::SetBinding(key, team, command);
}

}  // namespace

std::vector<std::vector<KeyValue>> GetKeysForBinds(int team,
                                                   const std::vector<std::string>& commands) {
  // Sized before the team is checked, so the answer has one list per command in either case and
  // the module can match them by index.
  std::vector<std::vector<KeyValue>> keys(commands.size());
  if (team < Keyboard::kDefaultTeam || team > Keyboard::kMaxTeam) return keys;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    for (const auto& [key, state] : Keyboard::GetKeyTable()) {
      // The whole binding is compared, without regard to case: a key bound to "+Attack" matches
      // "+attack", one bound to "+attack; reload" does not. A command asked for twice gets its
      // keys twice.
      const std::optional<std::string>& binding = Keyboard::EffectiveBinding(state, team);
      if (binding && Str::IsIEqual(*binding, commands[i])) keys[i].push_back(ToValue(key));
    }
  }
  return keys;
}

void SetConsoleKeys(const std::vector<KeyValue>& keys) {
  std::string names;
  for (const KeyValue& value : keys) {
    Keyboard::Key key = Validated(value);
    if (!key.IsValid()) continue;
    if (!names.empty()) names += ' ';
    // Escaped so that a key whose name is special in command text still reads back as one name of
    // the space-separated list.
    names += Cmd::Escape(Keyboard::KeyToString(key));
  }
  // Set even when no key was valid; the cvar then becomes empty and does not keep its old list.
  Cvar_Set("cl_consoleKeys", names.c_str());
}

int CharForScancode(int scancode) {
  int character = Keyboard::LayoutCharForScancode(scancode);
  // Values below 32 are control characters, not text: a layout answer of 27 is passed over and the
  // US lookup decides.
  if (character >= 32 && character <= Keyboard::kMaxCodePoint) return character;
  return Keyboard::GetCharForScancode(scancode);
}

std::vector<uint8_t> KeysDown(const std::vector<KeyValue>& keys) {
  std::vector<uint8_t> down;
  down.reserve(keys.size());
  for (const KeyValue& value : keys) {
    Keyboard::Key key = Validated(value);
    // Num Lock is a toggle, so its state comes from SDL's modifier bits and not from whether the
    // key is held.
    if (key == Keyboard::KeyFromNum(Keyboard::K_KP_NUMLOCK)) {
      down.push_back((SDL_GetModState() & KMOD_NUM) != 0);
    } else {
      // Looked up, not added: the module could fill the table with keys never pressed.
      const Keyboard::KeyTable& table = Keyboard::GetKeyTable();
      auto entry = table.find(key);
      // A key without an entry counts as up; the test against end() must come first, as end() has
      // no state to read.
      down.push_back(entry != table.end() && entry->second.down);
    }
  }
  return down;
}

// False must leave the reader untouched, since QVMSyscall then offers the same message to the next
// group.
bool KeyCall(uint32_t minor, IPC::Reader& reader, IPC::Channel& channel) {
  switch (minor) {
    case RegisterButtonCommandsMsg::id:
      channel.HandleMsg<RegisterButtonCommandsMsg>(reader, IN_RegisterCGameButtons);
      return true;
    case AddKeyUpCommandMsg::id:
      channel.HandleMsg<AddKeyUpCommandMsg>(reader, IN_AddKeyUpCommand);
      return true;
    case GetKeysForBindsMsg::id:
      channel.HandleMsg<GetKeysForBindsMsg>(
          reader,
          [](int32_t team, const std::vector<std::string>& commands,
             std::vector<std::vector<KeyValue>>& keys) { keys = GetKeysForBinds(team, commands); });
      return true;
    case GetConsoleKeysMsg::id:
      channel.HandleMsg<GetConsoleKeysMsg>(reader, [](std::vector<KeyValue>& keys) {
        for (const Keyboard::Key& key : Keyboard::GetConsoleKeys()) keys.push_back(ToValue(key));
      });
      return true;
    case SetConsoleKeysMsg::id:
      channel.HandleMsg<SetConsoleKeysMsg>(reader, SetConsoleKeys);
      return true;
    case KeyGetCharForScancodeMsg::id:
      channel.HandleMsg<KeyGetCharForScancodeMsg>(reader, [](int32_t scancode, int32_t& character) {
        character = CharForScancode(scancode);
      });
      return true;
    case SetBindingMsg::id:
      channel.HandleMsg<SetBindingMsg>(reader, SetBinding);
      return true;
    case ClearKeyStatesMsg::id:
      channel.HandleMsg<ClearKeyStatesMsg>(reader, [] { Keyboard::ReleaseAllKeys(); });
      return true;
    case ClearCmdButtonsMsg::id:
      channel.HandleMsgKeepingPermission<ClearCmdButtonsMsg>(reader, IN_ClearCGameButtonStates);
      return true;
    case KeysDownMsg::id:
      channel.HandleMsg<KeysDownMsg>(
          reader, [](const std::vector<KeyValue>& keys, std::vector<uint8_t>& down) {
            down = KeysDown(keys);
          });
      return true;
    case SetMouseModeMsg::id:
      channel.HandleMsg<SetMouseModeMsg>(reader, IN_SetMouseMode);
      return true;
    default:
      return false;
  }
}

}  // namespace CGameCalls
