#include "common/vm/ModuleRuntime.h"

#include <cstdio>
#include <exception>

#include "common/ipc/CommonMessages.h"

namespace VM {
namespace {

// Unwinds the module's stack, however deep in nested calls, when the engine says stop.
struct ExitRequested {};

IPC::Channel* engineChannel = nullptr;

// Serves engine calls at the top level, where the module may not call the engine synchronously.
void ServeUntilExit(IPC::Channel& channel) {
  channel.SetCanSendSyncMsg(false);
  IPC::Reader reader;
  for (;;) {
    uint32_t id = channel.GetSocket().ReceiveMessage(reader);
    DispatchEngineCall(id, reader);
  }
}

}  // namespace

IPC::Channel& EngineChannel() {
  if (engineChannel == nullptr) Sys::Error("VM: no engine connection outside RunModule");
  return *engineChannel;
}

void DispatchEngineCall(uint32_t id, IPC::Reader& reader) {
  if (id == IPC::kExitId) throw ExitRequested{};
  VMHandleSyscall(id, reader);
}

int RunModule(IPC::Socket socket) noexcept {
  IPC::Channel channel;
  channel.Reset(std::move(socket));
  engineChannel = &channel;
  int status = 1;
  try {
    channel.SendAsyncMessage<AbiHandshakeMsg>(kIpcAbiVersion, uint8_t(0));
    ServeUntilExit(channel);
  } catch (const ExitRequested&) {
    status = 0;
  } catch (const std::exception& err) {
    std::fprintf(stderr, "Gamelogic module stopped: %s\n", err.what());
  } catch (...) {
    std::fprintf(stderr, "Gamelogic module stopped by an unknown exception\n");
  }
  engineChannel = nullptr;
  return status;
}

}  // namespace VM
