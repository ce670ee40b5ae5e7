#include "engine/vm/ModuleEnvironment.h"

#include <map>
#include <memory>

#include "engine/core/CvarRegistry.h"
#include "engine/core/CvarSecrets.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"

namespace VM {
namespace {

bool IsCvarNameChar(char c) { return Cvar::IsValidCvarName(std::string_view(&c, 1)); }

// The substitution of the command line rules, except that cvars out of reach give nothing.
std::string SubstituteReachableCvars(std::string_view command) {
  std::string result;
  result.reserve(command.size());
  bool quoted = false;
  std::size_t i = 0;
  const std::size_t n = command.size();
  while (i < n) {
    const char c = command[i];
    if (c == '\\') {
      result.append(command.substr(i, 2));
      i += 2;
    } else if (c == '"') {
      quoted = !quoted;
      result += c;
      ++i;
    } else if (!quoted && c == '/' && i + 1 < n && command[i + 1] == '*') {
      const std::size_t close = command.find("*/", i + 2);
      const std::size_t stop = close == std::string_view::npos ? n : close + 2;
      result.append(command.substr(i, stop - i));
      i = stop;
    } else if (c == '$') {
      std::size_t nameEnd = i + 1;
      while (nameEnd < n && IsCvarNameChar(command[nameEnd])) ++nameEnd;
      if (nameEnd < n && command[nameEnd] == '$') {
        const std::string_view name = command.substr(i + 1, nameEnd - i - 1);
        if (!OutOfModuleReach(name)) {
          for (char v : Cvar::GetValue(name)) {
            if (v == '\\' || v == '"' || v == '$' || (!quoted && (v == '/' || v == ';'))) {
              result += '\\';
            }
            result += v;
          }
        }
        i = nameEnd + 1;
      } else {
        result.append(command.substr(i, nameEnd - i));
        i = nameEnd;
      }
    } else {
      result += c;
      ++i;
    }
  }
  return result;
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
  return dot != std::string_view::npos && dot > kVmPrefix.size() && dot + 1 < cvarName.size();
}

std::string ScreenModuleCommandText(std::string_view text, bool parseCvars,
                                    const std::string& vmName) {
  std::string screened;
  for (const std::string& command : Cmd::SplitCommands(text)) {
    std::string line = parseCvars ? SubstituteReachableCvars(command) : command;
    const Cmd::Args args = Cmd::SplitArgs(line);
    bool allowed = true;
    for (const std::string& word : args) {
      if (OutOfModuleReach(word)) {
        Log::Notice("VM '%s' may not use cvar '%s' in its commands", vmName, word);
        allowed = false;
        break;
      }
    }
    if (!allowed || args.Argc() == 0) continue;
    screened += line;
    screened += '\n';
  }
  return screened;
}

ModuleEnvironment& ModuleEnvironment::For(const std::string& vmName) {
  // Never destroyed, like the command buffer that may hold their text.
  static auto* environments = new std::map<std::string, std::unique_ptr<ModuleEnvironment>>();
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
