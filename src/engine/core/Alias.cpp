/*
 * Keeps a table from alias name to command text and registers the commands that create, show, list
 * and delete its entries. Creating an alias also enters its name in the command registry, bound to
 * one shared proxy, which looks up the text when the name runs and queues it with the caller's
 * arguments. Table and registry must hold the same alias names, so adding or removing one changes
 * both.
 */
#include "engine/core/Alias.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/Completion.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Expansion.h"
#include "engine/core/String.h"

namespace Cmd {
namespace {

const char* const kAliasDescription = "a user-defined alias command";

// The command text of each alias, keyed like the command registry.
NameMap<std::string>& AliasTable() {
  // Allocated on first use and never freed, so the table exists for commands run during static
  // initialisation or destruction.
  static auto* table = new NameMap<std::string>(MakeNameMap<std::string>());
  return *table;
}

class AliasProxy : public CmdBase {
 public:
  AliasProxy() : CmdBase(ALIAS) {}

  void Run(const Args& args) const override {
    const std::string& name = args.Argv(0);
    auto it = AliasTable().find(name);
    if (it == AliasTable().end()) {
      Print("alias %s doesn't exist", name);
      return;
    }
    // The text runs later, from the command buffer, so a loop is a chain of expansions and not
    // nested calls. With a -> "b" and b -> "a", calling a queues b, b queues a, and that second a
    // stops here.
    if (IsExpanding(ExpansionKind::ALIAS, name)) {
      Print("recursive alias call at alias %s", name);
      return;
    }
    // Must be alive during ExecuteAfter: text put at the front of the buffer takes the current
    // expansion chain with it, for the check above to find.
    ExpansionScope expansion(ExpansionKind::ALIAS, it->first);
    // The arguments follow the whole text, so they reach only its last command: "say a; say b"
    // called with c gives "say a" and "say b c".
    GetEnv().ExecuteAfter(it->second + " " + args.JoinEscaped(1), true);
  }
};

const AliasProxy& Proxy() {
  static const auto* proxy = new AliasProxy();
  return *proxy;
}

class AliasCmd : public StaticCmd {
 public:
  AliasCmd() : StaticCmd("alias", BASE, "creates or views an alias") {}

  void Run(const Args& args) const override {
    if (args.Argc() < 2) {
      PrintUsage(args, "<name>", "view an alias");
      PrintUsage(args, "<name> <exec>", "create an alias");
      return;
    }
    const std::string& name = args.Argv(1);
    NameMap<std::string>& table = AliasTable();
    auto it = table.find(name);
    if (args.Argc() == 2) {
      if (it == table.end()) {
        Print("Alias %s does not exist", name);
      } else {
        Print("%s \xe2\x87\x92 %s", name, it->second);
      }
      return;
    }

    std::string text = args.Join(2);
    // An existing alias is tested first because its name is in the registry too, and CommandExists
    // would refuse the change. The proxy reads the new text at its next call.
    if (it != table.end()) {
      it->second = std::move(text);
    } else if (CommandExists(name)) {
      Print("Can't override a builtin function with an alias");
    } else if (!IsValidCommandName(name)) {
      Print("Invalid alias name '%s'", name);
    } else {
      table.emplace(name, std::move(text));
      AddCommand(name, Proxy(), kAliasDescription);
      Cvar::AddModifiedFlags(Cvar::kArchiveBits);
    }
  }

  CompletionResult Complete(int argNum, const Args& args,
                            const std::string& prefix) const override {
    if (argNum == 1) return CompleteAliasNames(prefix);
    // Argument 3 of "alias x say he" is completed as argument 1 of "say he".
    if (argNum < 2) return {};
    // The body is a command line of its own.
    return CompleteArgument(SplitArgs(args.JoinEscaped(2)), argNum - 2);
  }
};

class UnaliasCmd : public StaticCmd {
 public:
  UnaliasCmd() : StaticCmd("unalias", BASE, "deletes an alias") {}

  void Run(const Args& args) const override {
    if (args.Argc() != 2) {
      PrintUsage(args, "<name>", "delete an alias");
      return;
    }
    // Only a name found in the alias table is unregistered, so unalias can't remove a builtin
    // command.
    if (AliasTable().erase(args.Argv(1)) != 0) RemoveCommand(args.Argv(1));
  }

  CompletionResult Complete(int argNum, const Args&, const std::string& prefix) const override {
    return argNum == 1 ? CompleteAliasNames(prefix) : CompletionResult{};
  }
};

class ClearAliasesCmd : public StaticCmd {
 public:
  ClearAliasesCmd() : StaticCmd("clearAliases", BASE, "deletes all the aliases") {}

  void Run(const Args&) const override {
    // The flag, not the table, picks the entries: the shared proxy carries ALIAS, so builtin
    // commands stay.
    std::erase_if(GetCommandMap(),
                  [](const auto& entry) { return (entry.second.cmd->GetFlags() & ALIAS) != 0; });
    AliasTable().clear();
  }
};

class ListAliasesCmd : public StaticCmd {
 public:
  ListAliasesCmd() : StaticCmd("listAliases", BASE, "lists aliases") {}

  void Run(const Args& args) const override {
    const std::string& filter = args.Argv(1);
    std::vector<const std::pair<const std::string, std::string>*> listed;
    std::size_t width = 0;
    // The first pass finds the longest matching name, which the padding needs before any line is
    // printed: beside a four-letter name, "a" gets three spaces.
    for (const auto& alias : AliasTable()) {
      if (T_stristr(alias.first.c_str(), filter.c_str()) == nullptr) continue;
      listed.push_back(&alias);
      width = std::max(width, alias.first.size());
    }
    for (const auto* alias : listed) {
      Print("  %s%s \xe2\x87\x92 %s", alias->first, std::string(width - alias->first.size(), ' '),
            alias->second);
    }
    Print("%zu aliases", listed.size());
  }
};

// Constructing these objects registers the commands. The registry doesn't own them, so they must
// stay at namespace scope.
const AliasCmd aliasCmd;
const UnaliasCmd unaliasCmd;
const ClearAliasesCmd clearAliasesCmd;
const ListAliasesCmd listAliasesCmd;

}  // namespace

CompletionResult CompleteAliasNames(std::string_view prefix) {
  CompletionResult result;
  for (const auto& alias : AliasTable()) {
    if (Str::IsIPrefix(prefix, alias.first)) result.emplace_back(alias.first, "");
  }
  return result;
}

}  // namespace Cmd
