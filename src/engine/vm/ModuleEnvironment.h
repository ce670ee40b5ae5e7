// Command text from a gamelogic module, and the cvars it must never reach.
//
// A module's text runs in an environment of its own, never the local console's, so cvars that
// only the local user may change (vm.<name>.type and the like) refuse it. Password cvars and the
// "vm.<name>.*" cvars are out of the module's reach altogether: their values are not substituted
// into its text, and a command of its text that names one is refused. Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/Command.h"

namespace VM {

// A password cvar (Cvar::SECRET) or one of the per-module cvars "vm.<name>.<setting>".
bool OutOfModuleReach(std::string_view cvarName);

// Cuts text into its commands and returns those a module may run, each followed by a newline, with
// $name$ substituted now when parseCvars (cvars out of reach give nothing). A command that names a
// cvar out of reach in any argument is left out with a notice naming vmName.
std::string ScreenModuleCommandText(std::string_view text, bool parseCvars,
                                    const std::string& vmName);

// The environment of one module's command text. It lives for the whole process, since text queued
// with it may still wait in the command buffer when the module is gone: an environment that went
// away would hand that text to the default environment and so to the local user's trust. Follow-up
// text (aliases, vstr, exec) of its commands is screened the same way.
class ModuleEnvironment : public Cmd::Environment {
 public:
  // The environment of the module named vmName ("SGame", "CGame").
  static ModuleEnvironment& For(const std::string& vmName);

  void Print(const std::string& text) override;
  void ExecuteAfter(const std::string& text, bool parseCvars) override;
  // Queues the module's text at the end of the command buffer.
  void QueueAtEnd(std::string_view text, bool parseCvars);

 private:
  explicit ModuleEnvironment(std::string vmName) : vmName_(std::move(vmName)) {}

  std::string vmName_;
};

}  // namespace VM
