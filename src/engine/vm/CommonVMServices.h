// The engine services both gamelogic modules call alike (system-call majors 1 to 6): commands and
// cvars that call the module back, command text, log lines, file handles under "game/", shared
// memory, crash dumps and the filesystem. A host owns one object per module start and routes those
// majors to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/ipc/Channel.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/vm/ModuleEnvironment.h"

namespace VM {

class VMBase;

// Main thread only. Destroying it closes the module's file handles, removes its commands and
// detaches its cvars (which keep their values as user cvars).
class CommonVMServices {
 public:
  // owner is the module's file-handle owner id; commandFlags the category of its commands.
  CommonVMServices(VMBase& host, std::string name, int owner, int commandFlags);
  ~CommonVMServices();
  CommonVMServices(const CommonVMServices&) = delete;
  CommonVMServices& operator=(const CommonVMServices&) = delete;

  // Serves one module message of majors 1 to 6.
  void Syscall(uint32_t major, uint32_t minor, IPC::Reader& reader, IPC::Channel& channel);

  const std::string& Name() const { return name_; }
  int Owner() const { return owner_; }

 private:
  // The one command object behind every command name of the module: runs and completes through it.
  class ProxyCmd : public Cmd::CmdBase {
   public:
    ProxyCmd(CommonVMServices& services, int flags) : CmdBase(flags), services_(services) {}
    void Run(const Cmd::Args& args) const override;
    Cmd::CompletionResult Complete(int argNum, const Cmd::Args& args,
                                   const std::string& prefix) const override;

   private:
    CommonVMServices& services_;
  };

  // A cvar of the module: new texts go to the module for validation.
  class ProxyCvar : public Cvar::CvarProxy {
   public:
    ProxyCvar(CommonVMServices& services, std::string name, int flags, std::string defaultValue)
        : CvarProxy(std::move(name), flags, std::move(defaultValue)), services_(services) {}
    ~ProxyCvar() override;
    Cvar::OnValueChangedResult OnValueChanged(const std::string& text) override;
    void SetRegistered(bool registered) { registered_ = registered; }

   private:
    bool registered_ = false;
    CommonVMServices& services_;
  };

  void HandleMiscSyscall(uint32_t minor, IPC::Reader& reader, IPC::Channel& channel);
  void HandleSystemSyscall(uint32_t minor, IPC::Reader& reader, IPC::Channel& channel);
  void HandleCommandSyscall(uint32_t minor, IPC::Reader& reader, IPC::Channel& channel);
  void HandleCvarSyscall(uint32_t minor, IPC::Reader& reader, IPC::Channel& channel);
  void HandleLogSyscall(uint32_t minor, IPC::Reader& reader, IPC::Channel& channel);
  // Majors 1 and 2 (VMMiscServices.cpp).
  std::pair<int32_t, uint32_t> OpenGameFile(const std::string& name, bool wantHandle,
                                            uint32_t mode);
  std::pair<uint32_t, std::vector<uint8_t>> ListFiles(const std::string& path,
                                                      const std::string& extension,
                                                      uint32_t bufferSize, bool recursive);
  // A module's handle number, checked to be open and its own.
  int OwnHandle(uint32_t handle) const;

  std::string name_;
  int owner_;
  VMBase& host_;
  std::unique_ptr<ProxyCmd> command_;
  std::unordered_set<std::string> registeredCommands_;
  std::vector<std::unique_ptr<ProxyCvar>> cvars_;
  // Where the module's command text runs: never with the local console's trust.
  ModuleEnvironment& environment_;
};

}  // namespace VM
