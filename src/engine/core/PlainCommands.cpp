// Commands written as plain functions: one proxy command object stands for all of them and calls
// the function stored under the name it was run by.
#include "engine/core/Command.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"

namespace {

using Handler = void (*)();

Cmd::NameMap<Handler>& Handlers() {
  static auto* handlers = new Cmd::NameMap<Handler>(Cmd::MakeNameMap<Handler>());
  return *handlers;
}

class ProxyCmd : public Cmd::CmdBase {
 public:
  ProxyCmd() : CmdBase(Cmd::OLD_STYLE) {}

  void Run(const Cmd::Args& args) const override {
    auto it = Handlers().find(args.Argv(0));
    if (it != Handlers().end()) it->second();
  }
};

const ProxyCmd& Proxy() {
  static const auto* proxy = new ProxyCmd();
  return *proxy;
}

const ProxyCmd& proxyMade = Proxy();

char argvSlots[kArgvSlots][kArgvSlotSize];

}  // namespace

int Cmd_Argc() { return Cmd::GetCurrentArgs().Argc(); }

const char* Cmd_Argv(int n) {
  if (n < 0 || n >= Cmd_Argc() || n >= kArgvSlots) return "";
  T_strncpyz(argvSlots[n], Cmd::GetCurrentArgs().Argv(n).c_str(), kArgvSlotSize);
  return argvSlots[n];
}

void Cmd_AddCommand(const char* name, void (*function)()) {
  Handlers()[name] = function;
  if (!Cmd::CommandExists(name)) Cmd::AddCommand(name, Proxy(), "--");
}

void Cmd_RemoveCommand(const char* name) {
  Handlers().erase(name);
  Cmd::RemoveCommand(name);
}

void Cmd_PrintUsage(const char* syntax) {
  Log::Print(Str::Format("%s: %s %s", "usage", Cmd_Argv(0), syntax));
}
