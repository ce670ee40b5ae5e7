/*
 * Passes a press through fixed stages, each of which can end it: special combinations, the open
 * console, cgame, and last the binding, which is queued as command text and not run here. Both
 * keys of a press take a stage before the next begins. The down flags and keysDownCount change
 * first, whoever uses the key later, and a release queues "keyup" even with the console open, so a
 * held button is let go.
 */
#include "engine/client/routing/KeyEvents.h"

#include "engine/client/cgame/CGameVM.h"
#include "engine/client/console/ClientConsole.h"
#include "engine/client/consoleinput/ConsoleKeys.h"
#include "engine/client/input/Buttons.h"
#include "engine/client/keys/Bindings.h"
#include "engine/client/keys/KeyNames.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/Cvar.h"
#include "engine/core/Format.h"

namespace {

using Keyboard::Key;

bool IsHeld(int keynum) { return Keyboard::GetKeyState(Keyboard::KeyFromNum(keynum)).down; }

bool IsEngineKey(const Key& key, int keynum) {
  return key.kind() == Key::Kind::KEYNUM && key.id() == keynum;
}

bool ConsoleOpen() { return (cls.keyCatchers & KEYCATCH_CONSOLE) != 0; }

// Counts only the change from up to down, as CL_KeyUpEvent counts only the reverse, so a repeated
// press or a stray release can't skew keysDownCount.
void MarkDown(const Key& key) {
  if (!Keyboard::IsKeyPathKind(key)) return;
  Keyboard::KeyState& state = Keyboard::GetKeyState(key);
  if (state.down) return;
  state.down = true;
  ++keysDownCount;
}

void RunBinding(const Key& key, int time) {
  if (!Keyboard::IsBindable(key)) return;
  auto entry = Keyboard::GetKeyTable().find(key);
  if (entry == Keyboard::GetKeyTable().end()) return;
  const auto& binding = Keyboard::EffectiveBinding(entry->second, Keyboard::GetBindingTeam());
  if (!binding) return;
  // The key and time go into the queue ahead of the binding, which reads them as it runs; the bare
  // "setkeydata" after it ends them, so later commands don't see this key.
  Cmd::QueueCommandText(
      Str::Format("setkeydata %d %s %u\n%s", CL_KeyUpId(), Cmd::Escape(Keyboard::KeyToString(key)),
                  unsigned(time), *binding),
      true);
  Cmd::QueueCommandText("setkeydata", false);
}

}  // namespace

bool CL_HandleSpecialKeyCombos(const Key& key) {
  if (IsEngineKey(key, Keyboard::K_ENTER) && IsHeld(Keyboard::K_ALT)) {
    bool on = false;
    Cvar::ParseBool(Cvar::GetValue("r_fullscreen"), on);
    Cvar::SetValue("r_fullscreen", on ? "off" : "on");
    return true;
  }
  cvar_t* altTab = Cvar_FindVar("cl_altTab");
  if (altTab != nullptr && altTab->integer != 0 && IsHeld(Keyboard::K_ALT)) {
    if (key.kind() != Key::Kind::KEYNUM) return false;
    if (key.id() == Keyboard::K_TAB) {
      Keyboard::ReleaseAllKeys();
      Cmd::QueueCommandText("minimize", false);
      return true;
    }
  }
  if (IsEngineKey(key, Keyboard::K_ESCAPE) && IsHeld(Keyboard::K_SHIFT)) {
    Con_ToggleConsole();
    // SHIFT is released too, so it must be pressed again for the next toggle.
    Keyboard::ReleaseAllKeys();
    return true;
  }
  return false;
}

void CL_KeyDownEvent(const Key& key, const Key& scancode, int time) {
  // Both flags are set before the combinations are tried, since those read held keys from the
  // table.
  MarkDown(key);
  MarkDown(scancode);
  if (CL_HandleSpecialKeyCombos(key) || CL_HandleSpecialKeyCombos(scancode)) return;
  if (ConsoleOpen()) {
    Con_KeyEvent(key);
    Con_KeyEvent(scancode);
    return;
  }
  bool consumed = cgvm.CGameKeyDownEvent(key, false);
  // The call stands left of the ||, so cgame gets the scancode even when it consumed the first
  // key.
  consumed = cgvm.CGameKeyDownEvent(scancode, false) || consumed;
  if (consumed || (cls.keyCatchers & KEYCATCH_UI) || cls.state == CA_DISCONNECTED) return;
  RunBinding(key, time);
  RunBinding(scancode, time);
}

void CL_KeyUpEvent(const Key& key, int time) {
  if (!Keyboard::IsKeyPathKind(key)) return;
  Keyboard::KeyState& state = Keyboard::GetKeyState(key);
  if (state.down) {
    state.down = false;
    --keysDownCount;
  }
  Cmd::QueueCommandText(Str::Format("keyup %d %s %u", CL_KeyUpId(),
                                    Cmd::Escape(Keyboard::KeyToString(key)), unsigned(time)),
                        false);
  if (!ConsoleOpen()) cgvm.CGameKeyUpEvent(key);
}

void CL_KeyRepeatEvent(const Key& key) {
  if (!Keyboard::IsKeyPathKind(key)) return;
  if (ConsoleOpen()) {
    Con_KeyEvent(key);
  } else {
    cgvm.CGameKeyDownEvent(key, true);
  }
}
