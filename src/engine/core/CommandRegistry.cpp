/*
 * Keeps the table from command names to command objects that the rest of the program looks up. A
 * StaticCmd enters itself during its own construction, often before main, so the map and the
 * logger are created on first use and not by static order. Both are allocated and never freed,
 * which keeps them usable while other static objects are being destroyed.
 */
#include "engine/core/Command.h"
#include "engine/core/Log.h"

namespace Cmd {
namespace {

const Log::Logger& CommandLog() {
  static const auto* logger = new Log::Logger("common.commands", "", Log::Level::WARNING);
  return *logger;
}

// Made during static initialisation so that its level cvar exists before main.
const Log::Logger& commandLogMade = CommandLog();

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_';
}

}  // namespace

CompletionResult CmdBase::Complete(int, const Args&, const std::string&) const { return {}; }

void CmdBase::PrintUsage(const Args& args, std::string_view syntax,
                         std::string_view description) const {
  // Argv(0) is the name as typed, so the usage line shows the name the user called the command by.
  if (description.empty()) {
    Print("%s: %s %s", "usage", args.Argv(0), syntax);
  } else {
    Print("%s: %s %s \xe2\x80\x94 %s", "usage", args.Argv(0), syntax, description);
  }
}

void CmdBase::PrintText(std::string text) { GetEnv().Print(text); }

StaticCmd::StaticCmd(std::string name, int flags, std::string description) : CmdBase(flags) {
  AddCommand(std::move(name), *this, std::move(description));
}

StaticCmd::StaticCmd(std::string name, std::string description)
    : StaticCmd(std::move(name), 0, std::move(description)) {}

CommandMap& GetCommandMap() {
  static auto* map = new CommandMap(MakeNameMap<CommandRecord>());
  return *map;
}

// One leading '+' or '-' is stripped before the check: "+forward" passes, "a-b" fails at its dash.
bool IsValidCommandName(std::string_view name) {
  if (!name.empty() && (name[0] == '+' || name[0] == '-')) name.remove_prefix(1);
  for (char c : name) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

// Stores the address of cmd, so the object must stay alive until RemoveCommand. A duplicate name
// leaves the first registration in place.
void AddCommand(std::string name, const CmdBase& cmd, std::string description) {
  if (!IsValidCommandName(name)) {
    CommandLog().Warn("Cmd::AddCommand: Invalid command name '%s'", name);
    return;
  }
  CommandMap& map = GetCommandMap();
  if (map.find(name) != map.end()) {
    CommandLog().Warn("Cmd::AddCommand: %s already defined", name);
    return;
  }
  map.emplace(std::move(name), CommandRecord{std::move(description), &cmd});
}

void RemoveCommand(std::string_view name) {
  CommandMap& map = GetCommandMap();
  auto it = map.find(name);
  if (it != map.end()) map.erase(it);
}

bool CommandExists(std::string_view name) {
  CommandMap& map = GetCommandMap();
  return map.find(name) != map.end();
}

void ChangeDescription(std::string_view name, std::string description) {
  CommandMap& map = GetCommandMap();
  auto it = map.find(name);
  if (it != map.end()) it->second.description = std::move(description);
}

}  // namespace Cmd
