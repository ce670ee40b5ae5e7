// The module end of the command buffer: call records appended to a shared ring that the engine
// consumes on request (see engine/vm/CommandBufferHost.h for the layout).
#pragma once

#include <cstdint>

#include "common/ipc/SharedMemory.h"
#include "common/ipc/Writer.h"

namespace IPC {

// One thread only. The writer never reaches the engine's reader offset, so a full ring and an
// empty one stay apart.
class CommandBufferWriter {
 public:
  // Takes the mapped object and sets up an empty ring in it.
  void Attach(SharedMemory memory);
  bool Attached() const { return memory_.Base() != nullptr; }
  const SharedMemory& Memory() const { return memory_; }
  // Appends message (id and arguments, no handles) as one record; false when it does not fit
  // until the engine has consumed what is there.
  bool Append(const Writer& message);

 private:
  uint8_t* Data() const;
  void Put(uint32_t offset, const uint8_t* bytes, uint32_t n) const;

  SharedMemory memory_;
  uint32_t size_ = 0;
  uint32_t writerOffset_ = 0;
};

}  // namespace IPC
