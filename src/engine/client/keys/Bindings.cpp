/*
 * Keeps the key bindings in one table, where a key has a default slot and a slot for each team,
 * and turns that table into console output and a config script. SetBinding picks the slot and sets
 * bindingsModified, and EffectiveBinding reads a team's slot with the default as its fallback.
 * Slot numbers are also the indices of kTeamNames, which parsing, printing and completion share.
 * The console keys come from a cvar and are kept parsed between changes.
 */
#include "engine/client/keys/Bindings.h"

#include <algorithm>

#include "engine/client/keys/KeyNames.h"
#include "engine/core/Cvar.h"
#include "engine/core/Format.h"
#include "engine/core/String.h"

std::vector<std::string> deferredBindCommands;
bool bindingsModified = false;

namespace Keyboard {

namespace {

constexpr const char* kTeamNames[kBindingSlots] = {"default", "aliens", "humans", "spectators"};
constexpr int kStartTeam = 3;

int bindingTeam = kStartTeam;

Cvar::Modified<Cvar::Cvar<std::string>> consoleKeysCvar("cl_consoleKeys",
                                                        "Keys to open or close the console",
                                                        Cvar::ARCHIVE_WHEN_SET, "hw:`");

}  // namespace

KeyTable& GetKeyTable() {
  // Built on the first call, so the table is ready even for code that runs during static
  // initialization.
  static KeyTable table;
  return table;
}

// Looking up a key that isn't in the table adds an empty entry for it.
KeyState& GetKeyState(const Key& key) { return GetKeyTable()[key]; }

int GetBindingTeam() { return bindingTeam; }
void SetBindingTeam(int team) { bindingTeam = team; }

void SetBinding(const Key& key, int team, std::string text) {
  if (!IsBindable(key)) return;
  KeyState& state = GetKeyState(key);
  std::optional<std::string> value;
  if (!text.empty()) value = std::move(text);
  if (team == kAllTeams) {
    // Team slots take precedence over the default one, so they are cleared for the new binding to
    // reach every team.
    for (int slot = 1; slot < kBindingSlots; ++slot) state.binding[std::size_t(slot)].reset();
  }
  int slot = team < 0 ? kDefaultTeam : std::min(team, kMaxTeam);
  state.binding[std::size_t(slot)] = std::move(value);
  bindingsModified = true;
}

const std::optional<std::string>& EffectiveBinding(const KeyState& state, int team) {
  static const std::optional<std::string> none;
  if (team < kDefaultTeam || team > kMaxTeam) return none;
  if (state.binding[std::size_t(team)]) return state.binding[std::size_t(team)];
  return state.binding[kDefaultTeam];
}

int ParseTeam(std::string_view text) {
  if (text.empty()) return -1;
  // A number is never tried as a name: "2" is humans, while "7" gives -1.
  if (int number; Str::ParseInt(text, number)) {
    return number >= kDefaultTeam && number <= kMaxTeam ? number : -1;
  }
  for (int team = 0; team < kBindingSlots; ++team) {
    std::string_view name = kTeamNames[team];
    // Any prefix will do, in any case, so "h" is enough for humans.
    if (text.size() <= name.size() && Str::IsIEqual(text, name.substr(0, text.size()))) {
      return team;
    }
  }
  return -1;
}

const char* TeamName(int team) {
  if (team < 0 || team >= kBindingSlots) return "";
  return kTeamNames[team];
}

void PrintBindingsOfKey(const Key& key, unsigned teamMask) {
  const KeyState& state = GetKeyState(key);
  bool printed = false;
  for (int team = 0; team < kBindingSlots; ++team) {
    const std::optional<std::string>& binding = state.binding[std::size_t(team)];
    if ((teamMask & (1u << team)) == 0 || !binding) continue;
    Cmd::GetEnv().Print(Str::Format("%s [%s] → %s", KeyDisplayName(key), kTeamNames[team],
                                    Cmd_QuoteString(binding->c_str())));
    printed = true;
  }
  if (!printed) Cmd::GetEnv().Print(Str::Format("%s is not bound", KeyDisplayName(key)));
}

std::string BindingsFileBody() {
  std::vector<std::string> lines;
  for (const auto& [key, state] : GetKeyTable()) {
    std::string keyText = Cmd::Escape(KeyToString(key));
    for (int team = 0; team < kBindingSlots; ++team) {
      const std::optional<std::string>& binding = state.binding[std::size_t(team)];
      if (!binding) continue;
      if (team == kDefaultTeam) {
        lines.push_back(Str::Format("bind       %s %s\n", keyText, Cmd::Escape(*binding)));
      } else {
        lines.push_back(Str::Format("teambind %d %s %s\n", team, keyText, Cmd::Escape(*binding)));
      }
    }
  }
  // Besides giving a fixed order, sorting puts the bind lines before the teambind lines. That
  // order is needed when the script runs, because bind clears the team slots of its key.
  std::sort(lines.begin(), lines.end());
  // Clears the table first, so keys that are not in the script end up unbound.
  std::string body = "unbindall\n";
  for (const std::string& line : lines) body += line;
  return body;
}

void WriteBindings(fsHandle_t file) {
  std::string body = BindingsFileBody();
  FS_Write(body.data(), int(body.size()), file);
}

const std::vector<Key>& GetConsoleKeys() {
  static std::vector<Key> keys;
  // The list is rebuilt only when the cvar has a new value, and words that don't name a bindable
  // key are left out.
  if (auto value = consoleKeysCvar.GetModifiedValue()) {
    keys.clear();
    for (const std::string& word : Cmd::SplitArgs(*value)) {
      Key key = StringToKey(word);
      if (IsBindable(key)) keys.push_back(key);
    }
  }
  return keys;
}

void CompleteKeyName(Cmd::CompletionResult& result, std::string_view prefix) {
  for (const KeyName& entry : KeyNames()) {
    if (Str::IsIPrefix(prefix, entry.name)) result.emplace_back(entry.name, "");
  }
  for (const ScancodeName& entry : ScancodeNames()) {
    if (Str::IsIPrefix(prefix, entry.name)) result.emplace_back(entry.name, "");
  }
}

void CompleteTeamName(Cmd::CompletionResult& result, std::string_view prefix) {
  for (const char* name : kTeamNames) {
    if (Str::IsIPrefix(prefix, name)) result.emplace_back(name, "");
  }
}

}  // namespace Keyboard
