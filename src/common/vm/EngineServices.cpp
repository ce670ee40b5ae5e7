/*
 * Wraps the engine's services as plain functions that each send a message. Functions that need a
 * result or must know the engine is done use SendMsg and unpack its reply tuple; the rest use
 * SendAsyncMsg and return without an answer. Buffered calls take another path: InitCommandBuffer
 * shares a ring with the engine, and AppendBufferedCall fills it, asking the engine to consume
 * only when a record does not fit.
 */
#include "common/vm/EngineServices.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

namespace VM::Services {
namespace {

// Built on first use and shared by the functions below; since the writer is meant for one thread,
// so are they.
IPC::CommandBufferWriter& Ring() {
  static IPC::CommandBufferWriter ring;
  return ring;
}

}  // namespace

void AddCommand(const std::string& name, const std::string& description) {
  SendAsyncMsg<AddCommandMsg>(name, description);
}
void RemoveCommand(const std::string& name) { SendAsyncMsg<RemoveCommandMsg>(name); }
void Print(const std::string& text) { SendAsyncMsg<EnvPrintMsg>(text); }
void ExecuteAfter(const std::string& text, bool parseCvars) {
  SendAsyncMsg<EnvExecuteAfterMsg>(text, parseCvars);
}
void QueueCommand(const std::string& text) { SendAsyncMsg<SendConsoleCommandMsg>(text); }

void RegisterCvar(const std::string& name, const std::string& description, uint32_t flags,
                  const std::string& defaultValue) {
  // The reply carries nothing used here, but waiting for it means the engine has handled the
  // registration on return.
  SendMsg<RegisterCvarMsg>(name, description, flags, defaultValue);
}
std::string GetCvar(const std::string& name) { return std::get<0>(SendMsg<GetCvarMsg>(name)); }
void SetCvar(const std::string& name, const std::string& value) {
  SendMsg<SetCvarMsg>(name, value);
}
bool AddCvarFlags(const std::string& name, uint32_t flags) {
  return std::get<0>(SendMsg<AddCvarFlagsMsg>(name, flags));
}

void Log(const std::string& line, uint32_t targetMask) {
  SendAsyncMsg<DispatchLogMsg>(line, targetMask);
}
void Error(const std::string& text) { SendAsyncMsg<ErrorMsg>(text); }

std::pair<int32_t, uint32_t> OpenFile(const std::string& name, bool wantHandle, FileMode mode) {
  auto [result, handle] = SendMsg<FSFOpenFileMsg>(name, wantHandle, uint32_t(mode));
  return {result, handle};
}
std::pair<int32_t, uint32_t> OpenPakFile(const std::string& name) {
  auto [result, handle] = SendMsg<FSOpenPakFileMsg>(name);
  return {result, handle};
}
std::vector<uint8_t> Read(uint32_t handle, uint32_t length) {
  return std::get<0>(SendMsg<FSReadMsg>(handle, length));
}
int32_t Write(uint32_t handle, const std::string& data) {
  // The message carries bytes, so the text is copied whole, including any zero characters.
  return std::get<0>(SendMsg<FSWriteMsg>(handle, std::vector<uint8_t>(data.begin(), data.end())));
}
int32_t Seek(uint32_t handle, int32_t offset, uint32_t origin) {
  return std::get<0>(SendMsg<FSSeekMsg>(handle, offset, origin));
}
int32_t Tell(uint32_t handle) { return std::get<0>(SendMsg<FSTellMsg>(handle)); }
int32_t FileLength(uint32_t handle) { return std::get<0>(SendMsg<FSFileLengthMsg>(handle)); }
void Close(uint32_t handle) { SendAsyncMsg<FSCloseMsg>(handle); }
std::pair<uint32_t, std::vector<uint8_t>> ListFiles(const std::string& path,
                                                    const std::string& extension,
                                                    uint32_t bufferSize, bool recursive) {
  auto [count, names] = recursive ? SendMsg<FSListFilesRecursiveMsg>(path, extension, bufferSize)
                                  : SendMsg<FSListFilesMsg>(path, extension, bufferSize);
  // names is a structured binding and would be copied without the explicit move.
  return {count, std::move(names)};
}

IPC::SharedMemory CreateSharedMemory(uint32_t size) {
  auto [memory] = SendMsg<CreateSharedMemoryMsg>(size);
  // The tag is checked before mapping, as the descriptor could be of another kind. Map then drops
  // if the object is smaller than the size sent with it.
  if (memory.tag != IPC::kSharedMemoryTag) Sys::Drop("The engine sent no shared memory");
  return IPC::SharedMemory::Map(std::move(memory.fd), memory.size);
}

void InitCommandBuffer(uint32_t size) {
  // The order matters: the descriptor is duplicated while memory still owns the mapping, the ring
  // is set up, and only then is the engine told, so it finds valid offsets in the header.
  IPC::SharedMemory memory = CreateSharedMemory(size);
  // The engine maps its own copy of the descriptor.
  IPC::Descriptor handle{IPC::UniqueFd(fcntl(memory.Fd(), F_DUPFD_CLOEXEC, 0)),
                         IPC::kSharedMemoryTag, memory.Size(), 0};
  if (!handle.fd.Valid()) {
    Sys::Drop("Command buffer: %s", std::generic_category().message(errno));
  }
  Ring().Attach(std::move(memory));
  // The duplicate stays owned here and is closed on return.
  SendMsg<CommandBufferInitMsg>(handle);
}

// Sent as a synchronous call, so the caller can count on the space being released when it returns.
void FlushCommandBuffer() { SendMsg<CommandBufferConsumeMsg>(); }

void AppendBufferedCall(const IPC::Writer& message) {
  if (Ring().Append(message)) return;
  FlushCommandBuffer();
  // One retry is enough. With everything consumed, a data area of 100 bytes has 96 free, so a
  // payload padded to 88 fits and one of 92 never will.
  if (!Ring().Append(message)) Sys::Drop("Command buffer: a call does not fit the ring");
}

}  // namespace VM::Services
