// The module end of the engine connection: the start handshake, the serving of engine calls and the
// system calls a module makes to the engine. A gamelogic module links this in place of the engine's
// system layer and provides VMHandleSyscall; NativeExeMain.cpp or NativeDllMain.cpp is its entry
// point.
//
// One module runs per process (native executable) or per loaded library (in-process, on the
// engine's module thread). Everything here is used by that one thread only.
#pragma once

#include <cstdint>

#include "common/ipc/Channel.h"

namespace VM {

// Provided by each module: serves one engine call through EngineChannel().HandleMsg. An id it does
// not know is a drop, which ends the module.
void VMHandleSyscall(uint32_t id, IPC::Reader& reader);

// The connection to the engine; valid while RunModule runs.
IPC::Channel& EngineChannel();

// Serves one engine message: the exit message ends the module (even from inside a system call),
// everything else goes to VMHandleSyscall.
void DispatchEngineCall(uint32_t id, IPC::Reader& reader);

// A system call the module waits on; engine calls made meanwhile are served. Only allowed while
// the module serves a synchronous engine call.
template <typename Msg, typename... Args>
typename Msg::Results SendMsg(const Args&... args) {
  return EngineChannel().SendSyncMessage<Msg>(DispatchEngineCall, args...);
}

template <typename Msg, typename... Args>
void SendAsyncMsg(const Args&... args) {
  EngineChannel().SendAsyncMessage<Msg>(args...);
}

// Runs the module over its end of the socket pair: sends the handshake, then serves engine calls
// until the exit message. Returns 0 after the exit message; 1 when the connection broke or the
// module failed (the reason goes to standard error). Never throws.
int RunModule(IPC::Socket socket) noexcept;

}  // namespace VM
