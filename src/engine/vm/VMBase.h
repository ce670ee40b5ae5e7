// The host of one gamelogic module: starting it as its cvar says, the start handshake, its
// connection and synchronous calls, the system calls it makes while the engine waits, and
// stopping it again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ipc/Channel.h"
#include "engine/network/NetFields.h"
#include "engine/vm/InProcessModule.h"
#include "engine/vm/SyscallLog.h"
#include "engine/vm/VMParams.h"

namespace VM {

// The gamelogic's player-state delta table and the size of its player state.
struct NetcodeTables {
  std::vector<netField_t> playerStateFields;
  uint32_t playerStateSize = 0;
};

// Main thread only. Hosts derive from it and serve the module's system calls in Syscall.
class VMBase {
 public:
  // typeFlags are the cvar flags of vm.<name>.type.
  VMBase(std::string name, int typeFlags);
  virtual ~VMBase();
  VMBase(const VMBase&) = delete;
  VMBase& operator=(const VMBase&) = delete;

  const std::string& Name() const { return name_; }
  // The module process (the NaCl loader for a sandboxed module); -1 when none.
  int Pid() const { return pid_; }
  VMType Type() const { return type_; }
  // A module process or thread was started and not stopped yet; it may have ended since.
  bool ModuleExists() const { return pid_ != -1 || inProcess_.thread.joinable(); }
  // The handshake failed, or a call since failed in the connection itself (the module ended, timed
  // out or sent what cannot be read) rather than in the engine's service of the module: the module
  // answers nothing more.
  bool ConnectionLost() const { return connectionLost_; }
  // Whether a synchronous call into the module may start now (not inside one of its asynchronous
  // messages).
  bool SyncMessagesAllowed() const { return channel_.CanSendSyncMsg(); }

  // Starts the module as vm.<name>.type says, stopping a running one first, and completes the
  // handshake; on return the module waits for calls. Drops on any failure, leaving what was
  // started for the next FreeVM.
  void Create();
  // Stops the module: the exit message, then the socket closed; a thread is joined (or given up on
  // after a moment), a process killed and reaped. Safe when nothing runs.
  void FreeVM();

  // A synchronous call into the module, bracketed by syscall-log lines; the module's system calls
  // made meanwhile are served through DispatchSyscall. Returns the results as a tuple.
  template <typename Msg, typename... Args>
  typename Msg::Results SendMsg(const Args&... args) {
    LogSyscall(false, true, Msg::id);
    const bool permitted = channel_.CanSendSyncMsg();
    try {
      typename Msg::Results results = channel_.SendSyncMessage<Msg>(
          [this](uint32_t id, IPC::Reader& reader) { DispatchSyscall(id, reader); }, args...);
      LogSyscall(false, false, Msg::id);
      return results;
    } catch (const Sys::DropErr&) {
      NoteFailedCall(permitted);
      throw;
    }
  }

  // The module start call: the engine's millisecond clock.
  void SendInitMessage();
  // The module's player-state table, which the host installs.
  NetcodeTables GetNetcodeTables();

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
  void StartNativeExe(const IPC::Socket& engineEnd, IPC::Socket moduleEnd);
  void StartNativeDll(IPC::Socket moduleEnd);
  void Handshake(int startTime);
  void StopProcess();
  // A drop ended a call: one the channel refused to start leaves the connection as it was; one
  // started failed in the connection unless the drop came out of a system call being served.
  void NoteFailedCall(bool started);

  int pid_ = -1;
  InProcessInfo inProcess_;
  IPC::Channel channel_;
  std::string name_;
  VMType type_ = VMType::NaClPak;
  VMParams params_;
  SyscallLog syscallLog_;
  bool connectionLost_ = false;
  // A drop is on its way out of a system call the engine served.
  bool syscallFailed_ = false;
};

}  // namespace VM
