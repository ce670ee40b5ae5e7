// The module side of the common engine services: thin calls over the messages of
// common/vm/ServiceMessages.h, for gamelogic code. Synchronous calls are only allowed while the
// module serves a synchronous engine call (see ModuleRuntime.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/ipc/SharedMemory.h"
#include "common/vm/CommandBufferWriter.h"
#include "common/vm/ModuleRuntime.h"
#include "common/vm/ServiceMessages.h"

namespace VM::Services {

// Commands and command text.
void AddCommand(const std::string& name, const std::string& description);
void RemoveCommand(const std::string& name);
void Print(const std::string& text);
void ExecuteAfter(const std::string& text, bool parseCvars);
void QueueCommand(const std::string& text);

// Cvars.
void RegisterCvar(const std::string& name, const std::string& description, uint32_t flags,
                  const std::string& defaultValue);
std::string GetCvar(const std::string& name);
void SetCvar(const std::string& name, const std::string& value);
bool AddCvarFlags(const std::string& name, uint32_t flags);

// One line for the log targets in mask (bit n: target slot n).
void Log(const std::string& line, uint32_t targetMask);
// Ends the game with the module's reason.
void Error(const std::string& text);

// File handles: results and handles as the engine answers them.
std::pair<int32_t, uint32_t> OpenFile(const std::string& name, bool wantHandle, FileMode mode);
std::pair<int32_t, uint32_t> OpenPakFile(const std::string& name);
std::vector<uint8_t> Read(uint32_t handle, uint32_t length);
int32_t Write(uint32_t handle, const std::string& data);
int32_t Seek(uint32_t handle, int32_t offset, uint32_t origin);
int32_t Tell(uint32_t handle);
int32_t FileLength(uint32_t handle);
void Close(uint32_t handle);
// The zero-terminated names of a listing, as count and the engine's buffer.
std::pair<uint32_t, std::vector<uint8_t>> ListFiles(const std::string& path,
                                                    const std::string& extension,
                                                    uint32_t bufferSize, bool recursive);

// A mapped shared-memory object of at least size bytes from the engine.
IPC::SharedMemory CreateSharedMemory(uint32_t size);

// The command buffer: set up once with a ring of at least size bytes, then calls appended and
// consumed in a batch.
void InitCommandBuffer(uint32_t size);
template <typename Msg, typename... Args>
void QueueBufferedCall(const Args&... args);
void FlushCommandBuffer();
// For QueueBufferedCall: appends the encoded message, consuming first when the ring is full.
void AppendBufferedCall(const IPC::Writer& message);

template <typename Msg, typename... Args>
void QueueBufferedCall(const Args&... args) {
  static_assert(!Msg::kSynchronous, "buffered calls have no answer");
  IPC::Writer message;
  message.Write<uint32_t>(Msg::id);
  IPC::WriteMembers<typename Msg::Arguments>(message, args...);
  AppendBufferedCall(message);
}

}  // namespace VM::Services
