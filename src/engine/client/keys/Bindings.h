// The key table: for every key ever referenced, whether it is down and its four bindings (the
// default one and one for each of the three teams); the binding team, the console keys and the
// writer of "keybindings.cfg". Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/Key.h"
#include "engine/filesystem/FileHandles.h"

namespace Keyboard {

// Binding 0 is the default one, 1 to 3 those of the teams.
constexpr int kBindingSlots = 4;
constexpr int kDefaultTeam = 0;
constexpr int kMaxTeam = 3;
// Every slot: what "bind" and "unbind" without a team change.
constexpr int kAllTeams = -1;

struct KeyState {
  bool down = false;
  std::array<std::optional<std::string>, kBindingSlots> binding;
};

struct KeyHash {
  std::size_t operator()(const Key& key) const { return std::hash<int>()(key.id()); }
};
using KeyTable = std::unordered_map<Key, KeyState, KeyHash>;

// Entries are made on first use and never removed.
KeyTable& GetKeyTable();
KeyState& GetKeyState(const Key& key);

// The team whose bindings key presses run; 3 at start.
int GetBindingTeam();
void SetBindingTeam(int team);

// Only keys of kinds 1 to 3 take bindings. Team kAllTeams empties the team slots and sets the
// default one, another negative team the default one alone, 0 or more slot min(team, 3). An
// empty text removes the binding.
void SetBinding(const Key& key, int team, std::string text);
// The team's binding, else the default one; none for a team outside 0..3.
const std::optional<std::string>& EffectiveBinding(const KeyState& state, int team);

// A number 0..3 or a prefix of a team name; -1 for anything else.
int ParseTeam(std::string_view text);
const char* TeamName(int team);

// Bit i of teamMask selects binding slot i.
void PrintBindingsOfKey(const Key& key, unsigned teamMask);

// The body of "keybindings.cfg" after its header line.
std::string BindingsFileBody();
void WriteBindings(fsHandle_t file);

// The keys that toggle the console, parsed again whenever "cl_consoleKeys" changed.
const std::vector<Key>& GetConsoleKeys();

// Key names and scancode names, then team names, starting with prefix.
void CompleteKeyName(Cmd::CompletionResult& result, std::string_view prefix);
void CompleteTeamName(Cmd::CompletionResult& result, std::string_view prefix);

}  // namespace Keyboard

// "bind" and "teambind" lines kept while SDL video is not initialised; the frame loop queues them
// once it is.
extern std::vector<std::string> deferredBindCommands;
// Set by every binding change; the frame loop clears it and rewrites "keybindings.cfg".
extern bool bindingsModified;
