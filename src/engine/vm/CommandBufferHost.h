// The engine end of a module's command buffer: a ring of call records in a shared-memory object
// that the module fills and then asks the engine to consume, so that calls without an answer cost
// no round trip each.
#pragma once

#include <cstdint>
#include <string>

#include "common/ipc/Channel.h"
#include "common/ipc/SharedMemory.h"
#include "engine/core/Log.h"

namespace IPC {

// The ring as the engine sees it. The object starts with a header: the reader offset (u32, written
// by the engine) at 0 and the writer offset (u32, written by the module) at 64; the data area
// follows at kCommandBufferHeaderSize. A record is a u32 length n and n message bytes, padded to a
// multiple of 4, starting 4 bytes after the reader offset; offsets wrap at the end of the data
// area.
struct CommandBuffer {
  uint8_t* base = nullptr;
  uint32_t writerOffset = 0;  // the engine's copy
  uint32_t readerOffset = 0;
  uint32_t size = 0;  // of the data area

  // Reads the module's writer offset, then fences so that the data it covers is read after it.
  // Drops when it lies outside the data area.
  void LoadWriterOffset();
  // Fences, then publishes the reader offset to the module.
  void StoreReaderOffset() const;
  // The bytes written and not yet consumed, counted from 4 bytes after the reader offset; negative
  // when the writer stands on the reader offset, which a well-behaved module never lets happen.
  int64_t Unread() const;
  // Copies n bytes from the data area starting at offset (reduced modulo size, below 3 x size),
  // wrapping at the end; n is at most size.
  void Read(uint64_t offset, void* destination, uint32_t n) const;
};

constexpr uint32_t kCommandBufferHeaderSize = 128;
constexpr uint32_t kCommandBufferReaderOffsetAt = 0;
constexpr uint32_t kCommandBufferWriterOffsetAt = 64;

// One host per module; main thread only.
class CommandBufferHost {
 public:
  explicit CommandBufferHost(std::string name);
  virtual ~CommandBufferHost() = default;
  CommandBufferHost(const CommandBufferHost&) = delete;
  CommandBufferHost& operator=(const CommandBufferHost&) = delete;

  // Serves a command-buffer message of the module (the minor of its id): the hand-over of the
  // ring (0) and its consumption (1); both are answered through channel.
  void Syscall(uint32_t minor, Reader& reader, Channel& channel);
  // Forgets the ring (the module that handed it over is gone): a consume drops until the next
  // hand-over.
  void Close();

 protected:
  // Executes one record: a message (major, minor) whose arguments reader holds.
  virtual void HandleCommand(uint32_t major, uint32_t minor, Reader& reader) = 0;

 private:
  void Init(Descriptor& handle);
  void Consume();

  std::string name_;
  Log::Logger logger_;
  CommandBuffer buffer_;
  SharedMemory memory_;
  Reader record_;  // reused for every record
};

}  // namespace IPC
