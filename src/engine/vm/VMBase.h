// The host of one gamelogic module: its connection, its synchronous calls and the system calls it
// makes while the engine waits.
#pragma once

#include <cstdint>
#include <string>

#include "common/ipc/Channel.h"
#include "engine/core/Cvar.h"
#include "engine/vm/SyscallLog.h"

namespace VM {

// The per-module cvars, named after the module. Destroying them detaches them from the registry,
// so a host may be destroyed before the cvar registry.
struct VMParams {
  explicit VMParams(const std::string& name);
  ~VMParams();
  VMParams(const VMParams&) = delete;
  VMParams& operator=(const VMParams&) = delete;

  Cvar::Cvar<bool> logSyscalls;
};

// Main thread only. Hosts derive from it and serve the module's system calls in Syscall.
class VMBase {
 public:
  explicit VMBase(std::string name);
  virtual ~VMBase() = default;
  VMBase(const VMBase&) = delete;
  VMBase& operator=(const VMBase&) = delete;

  const std::string& Name() const { return name_; }

  // A synchronous call into the module, bracketed by syscall-log lines; the module's system calls
  // made meanwhile are served through DispatchSyscall. Returns the results as a tuple.
  template <typename Msg, typename... Args>
  typename Msg::Results SendMsg(const Args&... args) {
    LogSyscall(false, true, Msg::id);
    typename Msg::Results results = channel_.SendSyncMessage<Msg>(
        [this](uint32_t id, IPC::Reader& reader) { DispatchSyscall(id, reader); }, args...);
    LogSyscall(false, false, Msg::id);
    return results;
  }

  // The module start call: the engine's millisecond clock.
  void SendInitMessage();

  // Serves one module message: its log lines around Syscall, and the handles it left closed.
  void DispatchSyscall(uint32_t id, IPC::Reader& reader);
  void LogSyscall(bool fromModule, bool start, uint32_t id) {
    syscallLog_.Write(fromModule, start, id);
  }

 protected:
  // Handles one module message; replies (for a synchronous one) go through channel.
  virtual void Syscall(uint32_t id, IPC::Reader& reader, IPC::Channel& channel) = 0;

  // Starts talking to a module over the engine's end of its socket pair (closing a previous one).
  void ResetChannel(IPC::Socket engineEnd) { channel_.Reset(std::move(engineEnd)); }
  // Opens "<name>.syscallLog" in the home path when vm.<name>.logSyscalls is on; a change of the
  // cvar takes effect at the next start.
  void OpenSyscallLog();
  void CloseSyscallLog() { syscallLog_.Close(); }

 private:
  IPC::Channel channel_;
  std::string name_;
  VMParams params_;
  SyscallLog syscallLog_;
};

}  // namespace VM
