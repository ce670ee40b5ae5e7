/*
 * Serves the system calls that modules share and carries command runs, completions and cvar
 * changes back to the module. Syscall picks a handler by major; the handler unpacks the message
 * through the channel and does the work in a callback. One ProxyCmd stands behind all command
 * names of the module, and each cvar it registers gets a ProxyCvar. Both refer back to this object
 * to reach host_, so the destructor has to take them out of the engine's registries before they
 * are freed.
 */
#include "engine/vm/CommonVMServices.h"

#include <vector>

#include "common/vm/ServiceMessages.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/filesystem/FileHandles.h"
#include "engine/vm/VMBase.h"
#include "engine/vm/VMFileServices.h"

namespace VM {
namespace {

// Control characters would reach the terminal as they are; tab and newline are kept.
std::string WithoutControlCharacters(std::string line) {
  std::erase_if(line, [](char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for values
    // below 0x20, so UTF-8 text would lose them without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7F;
  });
  return line;
}

}  // namespace

// The environment is looked up with name_, after the parameter has been moved into it, so name_
// must stay declared before environment_. The environment is shared by later starts under the same
// name and outlives this object.
CommonVMServices::CommonVMServices(VMBase& host, std::string name, int owner, int commandFlags)
    : name_(std::move(name)),
      owner_(owner),
      host_(host),
      command_(std::make_unique<ProxyCmd>(*this, commandFlags)),
      environment_(ModuleEnvironment::For(name_)) {}

CommonVMServices::~CommonVMServices() {
  // A shutdown forced from another thread ends the process while the stuck main thread may still
  // hold the command, cvar and file registries: leave them to the process's end.
  if (!Sys::OnMainThread()) {
    // Releasing gives up ownership without running the destructors, which would call
    // Cvar::Unregister from the wrong thread. The objects stay allocated, so registry entries that
    // point at them remain valid.
    for (std::unique_ptr<ProxyCvar>& cvar : cvars_) static_cast<void>(cvar.release());
    static_cast<void>(command_.release());
    return;
  }
  FS_CloseOwnerHandles(owner_);
  // Names are gathered first, because removing a command inside the loop would change the map
  // being walked.
  std::vector<std::string> names;
  for (const auto& [commandName, record] : Cmd::GetCommandMap()) {
    // Ownership is judged by the object behind the name, so a command of the same name that
    // belongs to someone else is left alone.
    if (record.cmd == command_.get()) names.push_back(commandName);
  }
  for (const std::string& commandName : names) Cmd::RemoveCommand(commandName);
  // Each proxy's destructor detaches its cvar, provided that its registration succeeded.
  cvars_.clear();
}

void CommonVMServices::Syscall(uint32_t major, uint32_t minor, IPC::Reader& reader,
                               IPC::Channel& channel) {
  switch (major) {
    case kMiscMajor:
      HandleMiscSyscall(minor, reader, channel);
      break;
    case kSystemMajor:
      HandleSystemSyscall(minor, reader, channel);
      break;
    case kCommandMajor:
      HandleCommandSyscall(minor, reader, channel);
      break;
    case kCvarMajor:
      HandleCvarSyscall(minor, reader, channel);
      break;
    case kLogMajor:
      HandleLogSyscall(minor, reader, channel);
      break;
    case kFileSystemMajor:
      FS::HandleFileSystemSyscall(minor, reader, name_, channel);
      break;
    default:
      Sys::Drop("Unhandled common engine syscall major number %i", major);
  }
}

void CommonVMServices::HandleCommandSyscall(uint32_t minor, IPC::Reader& reader,
                                            IPC::Channel& channel) {
  // Rebuilds the full id from major and minor so that it can be compared with the message ids.
  switch (Id(kCommandMajor, minor)) {
    case AddCommandMsg::id:
      channel.HandleMsg<AddCommandMsg>(reader, [this](std::string& name, std::string& description) {
        // A name that is taken costs the module a warning, not a drop, and the existing command
        // stays in place.
        if (Cmd::CommandExists(name)) {
          Log::Warn("VM '%s' tried to register command '%s' which is already registered", name_,
                    name);
          return;
        }
        Cmd::AddCommand(name, *command_, std::move(description));
        // The second lookup makes sure that the registration took hold, so that a name which was
        // not accepted is never noted as the module's own.
        if (Cmd::CommandExists(name)) registeredCommands_.insert(std::move(name));
      });
      break;
    case RemoveCommandMsg::id:
      channel.HandleMsg<RemoveCommandMsg>(reader, [this](std::string& name) {
        // A name this module did not register, or has already removed, is ignored without a
        // message.
        if (registeredCommands_.erase(name) == 0) return;
        // Only our own object: another owner may hold the name by now.
        const Cmd::CommandMap& map = Cmd::GetCommandMap();
        auto it = map.find(name);
        if (it != map.end() && it->second.cmd == command_.get()) Cmd::RemoveCommand(name);
      });
      break;
    case EnvPrintMsg::id:
      channel.HandleMsg<EnvPrintMsg>(reader, [](std::string& text) { Cmd::GetEnv().Print(text); });
      break;
    case EnvExecuteAfterMsg::id:
      // Goes through the module's own environment, which screens the text before queueing it.
      channel.HandleMsg<EnvExecuteAfterMsg>(reader, [this](std::string& text, bool parseCvars) {
        environment_.ExecuteAfter(text, parseCvars);
      });
      break;
    default:
      Sys::Drop("Bad command syscall number '%d' for VM '%s'", minor, name_);
  }
}

void CommonVMServices::HandleCvarSyscall(uint32_t minor, IPC::Reader& reader,
                                         IPC::Channel& channel) {
  switch (Id(kCvarMajor, minor)) {
    case RegisterCvarMsg::id:
      channel.HandleMsg<RegisterCvarMsg>(reader, [this](std::string& name, std::string& description,
                                                        uint32_t flags, std::string& defaultValue) {
        // Registering over a cvar hands the module its value.
        if (OutOfModuleReach(name)) {
          Log::Notice("VM '%s' may not register cvar '%s'", name_, name);
          return;
        }
        auto cvar = std::make_unique<ProxyCvar>(*this, name, int(flags), defaultValue);
        // The result decides whether the destructor unregisters the cvar later. The proxy is kept
        // in cvars_ either way.
        cvar->SetRegistered(cvar->Register(std::move(description)));
        cvars_.push_back(std::move(cvar));
      });
      break;
    case GetCvarMsg::id:
      channel.HandleMsg<GetCvarMsg>(reader, [](std::string& name, std::string& value) {
        // A cvar out of reach reads as an empty string, and unlike the refused writes below it
        // leaves no notice.
        value = OutOfModuleReach(name) ? std::string() : Cvar::GetValue(name);
      });
      break;
    case SetCvarMsg::id:
      channel.HandleMsg<SetCvarMsg>(reader, [this](std::string& name, std::string& value) {
        if (OutOfModuleReach(name)) {
          Log::Notice("VM '%s' may not change cvar '%s'", name_, name);
          return;
        }
        Cvar::SetValue(name, value);
      });
      break;
    case AddCvarFlagsMsg::id:
      channel.HandleMsg<AddCvarFlagsMsg>(
          reader, [this](std::string& name, uint32_t flags, bool& found) {
            // Flags such as SERVERINFO would publish the value.
            if (OutOfModuleReach(name)) {
              Log::Notice("VM '%s' may not change cvar '%s'", name_, name);
              // The module is told that the cvar was not found, while the notice in the log gives
              // the real reason.
              found = false;
              return;
            }
            found = Cvar::AddFlags(name, int(flags));
          });
      break;
    default:
      Sys::Drop("Bad cvar syscall number '%d' for VM '%s'", minor, name_);
  }
}

void CommonVMServices::HandleLogSyscall(uint32_t minor, IPC::Reader& reader,
                                        IPC::Channel& channel) {
  if (Id(kLogMajor, minor) != DispatchLogMsg::id) {
    // The code below has no check of its own and relies on Drop not returning.
    Sys::Drop("Bad log syscall number '%d' for VM '%s'", minor, name_);
  }
  channel.HandleMsg<DispatchLogMsg>(reader, [](std::string& line, uint32_t targets) {
    Log::DispatchToTargets(WithoutControlCharacters(std::move(line)), int(targets));
  });
}

void CommonVMServices::ProxyCmd::Run(const Cmd::Args& args) const {
  // Joins from argument 0, so the command name travels along. The module needs it, since one
  // ProxyCmd serves all its commands.
  services_.host_.SendMsg<VMCommandMsg>(args.JoinEscaped(0));
}

Cmd::CompletionResult CommonVMServices::ProxyCmd::Complete(int argNum, const Cmd::Args& args,
                                                           const std::string& prefix) const {
  // As in Run, the whole line is sent with the command name, and the call waits for the module's
  // candidates.
  auto [candidates] =
      services_.host_.SendMsg<VMCompleteMsg>(uint32_t(argNum), args.JoinEscaped(0), prefix);
  return candidates;
}

CommonVMServices::ProxyCvar::~ProxyCvar() {
  // Without the flag, a proxy whose registration failed would detach a cvar it does not hold.
  if (registered_) Cvar::Unregister(name_);
}

Cvar::OnValueChangedResult CommonVMServices::ProxyCvar::OnValueChanged(const std::string& text) {
  // The module's reply decides whether the new text is accepted. name_ is the cvar's name held by
  // CvarProxy, not the module's name.
  auto [accepted, description] = services_.host_.SendMsg<OnValueChangedMsg>(name_, text);
  return {accepted, std::move(description)};
}

}  // namespace VM
