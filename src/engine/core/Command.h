// Commands: the registry of named commands, the command buffer, the execution of one command line
// and the output channel of a running command.
//
// Thread rules: the buffer (QueueCommandText, QueueCommandTextAt) may be used from any thread; it
// is guarded by one mutex that is held only while entries go in or out. Everything else (registry,
// current environment, current arguments, the plain-function tables) is main-thread only.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/CommandText.h"
#include "engine/core/Format.h"
#include "engine/core/NameMap.h"

namespace Cmd {

// Command categories; a command has at most one. The list commands select by them.
enum : int {
  BASE = 0x1,    // the command and cvar systems themselves
  CVAR = 0x2,    // the one object registered under every cvar name
  ALIAS = 0x4,   // the one object registered under every alias name
  SYSTEM = 0x8,  // server, filesystem, demo and remote-console commands
  RENDERER = 0x10,
  AUDIO = 0x20,
  SGAME_VM = 0x40,  // registered by the sgame module
  CGAME_VM = 0x80,  // registered by the cgame module
  KEY_BINDING = 0x100,
};
constexpr int OLD_STYLE = static_cast<int>(0x80000000u);  // added through Cmd_AddCommand

// Completion candidates: (full text of the argument, description).
using CompletionResult = std::vector<std::pair<std::string, std::string>>;

class CmdBase {
 public:
  virtual ~CmdBase() = default;
  virtual void Run(const Args& args) const = 0;
  // Candidates for argument argNum whose text starts with prefix; none by default.
  virtual CompletionResult Complete(int argNum, const Args& args, const std::string& prefix) const;

  int GetFlags() const { return flags_; }

 protected:
  explicit CmdBase(int flags) : flags_(flags) {}

  // Output through the current environment.
  template <typename... FormatArgs>
  void Print(std::string_view format, const FormatArgs&... args) const {
    PrintText(Str::Format(format, args...));
  }
  // "usage: <name> <syntax>", followed by " — <description>" when there is one.
  void PrintUsage(const Args& args, std::string_view syntax, std::string_view description) const;

 private:
  static void PrintText(std::string text);

  int flags_;
};

// A command that lives for the whole run as an object at namespace scope and registers itself when
// constructed.
class StaticCmd : public CmdBase {
 protected:
  StaticCmd(std::string name, int flags, std::string description);
  StaticCmd(std::string name, std::string description);
};

// Where a running command's output goes and how it queues follow-up text.
class Environment {
 public:
  // Buffer entries and delayed commands still queued with this environment are discarded with it:
  // falling back to the default environment would give them the local console's trust.
  virtual ~Environment();
  virtual void Print(const std::string& text) = 0;
  virtual void ExecuteAfter(const std::string& text, bool parseCvars) = 0;
};

// Prints to the log targets and runs follow-up text right after the running command.
class DefaultEnvironment : public Environment {
 public:
  void Print(const std::string& text) override;
  void ExecuteAfter(const std::string& text, bool parseCvars) override;
};

// The environment commands print through: the default one except while a command that was queued
// or executed with another environment runs.
Environment& GetEnv();
// The one default environment, the local console's.
Environment& GetDefaultEnv();

struct CommandRecord {
  std::string description;
  const CmdBase* cmd;  // not owned
};
using CommandMap = NameMap<CommandRecord>;

// Registers a command (not owned; it must outlive its registration). Invalid and duplicate names
// are refused with a warning.
void AddCommand(std::string name, const CmdBase& cmd, std::string description);
void RemoveCommand(std::string_view name);
bool CommandExists(std::string_view name);
void ChangeDescription(std::string_view name, std::string description);
CommandMap& GetCommandMap();
// Empty, or an optional leading '+' or '-' followed by ASCII letters, digits, '.' and '_'.
bool IsValidCommandName(std::string_view name);

// Splits text into its commands and queues them at the end of the buffer.
void QueueCommandText(std::string_view text, bool parseCvars);
// The same at the end or at the front of the buffer; the commands of one call keep their order. A
// null environment stands for the default one.
void QueueCommandTextAt(std::string_view text, bool parseCvars, Environment* env, bool atEnd);
// Runs the buffer until it is empty, including text queued meanwhile.
void ExecuteQueuedCommands();
// Runs one command now. A null environment keeps the current one.
void ExecuteCommandLine(std::string_view text, bool parseCvars, Environment* env = nullptr);

// What runs for a name nothing registered; the application object replaces the default, which
// gives the notice "Unknown command '<name>'".
using UnhandledCommandHandler = void (*)(const Args& args);
void SetUnhandledCommandHandler(UnhandledCommandHandler handler);

// The arguments of the command line executed last, which plain-function commands read through
// Cmd_Argc and Cmd_Argv.
const Args& GetCurrentArgs();
void SetCurrentArgs(Args args);

}  // namespace Cmd

// The plain-function interface over the current arguments.
constexpr int kArgvSlots = 100;
constexpr int kArgvSlotSize = 1024;
int Cmd_Argc();
// Argument n in a static slot of its own (cut to kArgvSlotSize - 1 characters), valid until the
// next call for the same n; the empty string for an index without argument or slot.
const char* Cmd_Argv(int n);
// Registers a command whose handler reads its arguments through Cmd_Argc and Cmd_Argv. A name
// already held by a command object keeps that command.
void Cmd_AddCommand(const char* name, void (*function)());
void Cmd_RemoveCommand(const char* name);
// "usage: <argument 0> <syntax>" to the log.
void Cmd_PrintUsage(const char* syntax);
