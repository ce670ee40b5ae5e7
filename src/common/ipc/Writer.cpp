#include "common/ipc/Writer.h"

#include <cstring>
#include <limits>

#include "common/ipc/LittleEndian.h"
#include "engine/core/System.h"

namespace IPC {

uint8_t* Writer::Extend(std::size_t length) {
  std::size_t at = data_.size();
  data_.resize(at + length);
  return data_.data() + at;
}

void Writer::WriteData(const void* data, std::size_t length) {
  if (length == 0) return;
  std::memcpy(Extend(length), data, length);
}

void Writer::WriteCount(std::size_t count) {
  // Counts are u32 on the wire; a longer field is a bug on this side, not in the peer.
  if (count > std::numeric_limits<uint32_t>::max()) {
    Sys::Error("IPC: Message field of %zu elements is too long to encode", count);
  }
  StoreLE32(Extend(4), uint32_t(count));
}

void Writer::WriteSizedData(const void* data, std::size_t length) {
  WriteCount(length);
  WriteData(data, length);
}

}  // namespace IPC
