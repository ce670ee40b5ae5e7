// Cvars that choose which native code the engine runs or exposes to a debugger (vm.<name>.type,
// vm.<name>.debug). The local console and configuration files may change them; a gamelogic module
// (by a cvar call or by command text it queues) and a remote console may not.
//
// Main thread only, like the cvar registry.
#pragma once

#include <string>

#include "engine/core/Command.h"
#include "engine/core/Cvar.h"

namespace VM {

// True while the engine serves a system call of some gamelogic module.
bool InModuleSyscall();

// True when the change in progress comes from the local user: no module system call is being
// served and the running command, if any, runs in the local console's environment. Remote consoles
// run their commands in environments of their own, and so must text that modules queue.
inline bool ChangeFromLocalUser() {
  return !InModuleSyscall() && &Cmd::GetEnv() == &Cmd::GetDefaultEnv();
}

// Refuses changes from anyone but the local user. Going back to the default (the sandboxed type, no
// debugger) is always allowed: the registry itself resets cheat-protected cvars whatever the
// command that turned cheats off came from, and a refused reset would leave the registry and the
// value apart.
template <typename C>
class HostOnly : public C {
 public:
  using value_type = typename C::value_type;

  template <typename... Args>
  explicit HostOnly(Args&&... args) : C(Cvar::NoRegister{}, std::forward<Args>(args)...) {
    this->RegisterComplete();
  }

  Cvar::OnValueChangedResult Validate(const value_type& value) const override {
    Cvar::OnValueChangedResult base = C::Validate(value);
    if (!base.success) return base;
    if (ChangeFromLocalUser() ||
        Cvar::CvarType<value_type>::Serialize(value) == this->defaultValue_) {
      return {true, ""};
    }
    return {false, "can only be changed from the local console or configuration files"};
  }
};

}  // namespace VM
