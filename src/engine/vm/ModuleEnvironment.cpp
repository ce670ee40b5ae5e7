/*
 * Screens the command text a module supplies and queues it to run in that module's environment.
 * ExecuteAfter and QueueAtEnd both pass through ScreenModuleCommandText and differ only in the
 * place in the queue they ask for. OutOfModuleReach is the one test behind both the substitution
 * of cvar values and the refusal of commands.
 */
#include "engine/vm/ModuleEnvironment.h"

#include <map>
#include <memory>

#include "engine/core/CvarRegistry.h"
#include "engine/core/CvarSecrets.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"

namespace VM {
namespace {

// The substitution of the command line, except that cvars out of reach give nothing.
std::string ReachableCvarValue(std::string_view name) {
  return OutOfModuleReach(name) ? std::string() : Cvar::GetValue(name);
}

}  // namespace

bool OutOfModuleReach(std::string_view cvarName) {
  if (Cvar::IsSecret(cvarName)) return true;
  // "vm." <module name> "." <setting>
  constexpr std::string_view kVmPrefix = "vm.";
  if (cvarName.size() <= kVmPrefix.size() || !Str::IsIEqual(cvarName.substr(0, 3), kVmPrefix)) {
    return false;
  }
  const std::size_t dot = cvarName.find('.', kVmPrefix.size());
  // Both the module name and the setting must be non-empty: "vm.sgame.type" has its second dot at
  // 8 and matches, while "vm.sgame", "vm..type" and "vm.sgame." do not.
  return dot != std::string_view::npos && dot > kVmPrefix.size() && dot + 1 < cvarName.size();
}

std::string ScreenModuleCommandText(std::string_view text, bool parseCvars,
                                    const std::string& vmName) {
  std::string screened;
  for (const std::string& command : Cmd::SplitCommands(text)) {
    // Substituting before the words are checked means that a cvar name produced by a substitution
    // is caught as well.
    std::string line = parseCvars ? Cmd::SubstituteCvars(command, ReachableCvarValue) : command;
    const Cmd::Args args = Cmd::SplitArgs(line);
    bool allowed = true;
    for (const std::string& word : args) {
      if (OutOfModuleReach(word)) {
        Log::Notice("VM '%s' may not use cvar '%s' in its commands", vmName, word);
        allowed = false;
        break;
      }
    }
    // A refused command is skipped alone and the rest of the text still runs; commands without
    // words are left out too.
    if (!allowed || args.Argc() == 0) continue;
    screened += line;
    screened += '\n';
  }
  return screened;
}

ModuleEnvironment& ModuleEnvironment::For(const std::string& vmName) {
  // Never destroyed, like the command buffer that may hold their text.
  static auto* environments = new std::map<std::string, std::unique_ptr<ModuleEnvironment>>();
  // The first lookup of a name inserts a null entry, which is filled just below; later calls get
  // the same object.
  std::unique_ptr<ModuleEnvironment>& env = (*environments)[vmName];
  if (!env) env.reset(new ModuleEnvironment(vmName));
  return *env;
}

void ModuleEnvironment::Print(const std::string& text) { Cmd::GetDefaultEnv().Print(text); }

void ModuleEnvironment::ExecuteAfter(const std::string& text, bool parseCvars) {
  // Substituted already: a second pass would expand what the values hold.
  Cmd::QueueCommandTextAt(ScreenModuleCommandText(text, parseCvars, vmName_), false, this, false);
}

void ModuleEnvironment::QueueAtEnd(std::string_view text, bool parseCvars) {
  Cmd::QueueCommandTextAt(ScreenModuleCommandText(text, parseCvars, vmName_), false, this, true);
}

}  // namespace VM
