/*
 * Drains a ring of length-prefixed records in shared memory and passes each one to HandleCommand.
 * Init maps the object and puts both offsets at their starting values; Consume then walks from the
 * reader offset towards the writer offset, and rereads the latter when its own copy shows too
 * little left. The module can write to this memory, so the writer offset is checked against the
 * size of the data area, and each length against the unread bytes, before a copy relies on it.
 */
#include "engine/vm/CommandBufferHost.h"

#include <atomic>
#include <cstring>

#include "common/ipc/LittleEndian.h"
#include "common/vm/ServiceMessages.h"
#include "engine/core/System.h"

namespace IPC {
namespace {

constexpr uint32_t kRecordAlignment = 4;
constexpr uint32_t kLengthSize = 4;

// The sum is taken in 64 bits so that it cannot wrap: 5 becomes 8, while 0 and 8 stay as they are.
uint32_t PaddedLength(uint32_t n) {
  return uint32_t((uint64_t(n) + kRecordAlignment - 1) / kRecordAlignment * kRecordAlignment);
}

}  // namespace

void CommandBuffer::LoadWriterOffset() {
  uint8_t raw[4];
  std::memcpy(raw, base + kCommandBufferWriterOffsetAt, sizeof(raw));
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const uint32_t offset = LoadLE32(raw);
  // An offset equal to size is refused too, since the wrapped form of that position is 0. With an
  // empty data area every offset is refused here, which keeps Consume from reaching a modulo by
  // zero.
  if (offset >= size) Sys::Drop("Invalid writerOffset %i for size %i", offset, size);
  writerOffset = offset;
}

void CommandBuffer::StoreReaderOffset() const {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  uint8_t raw[4];
  StoreLE32(raw, readerOffset);
  std::memcpy(base + kCommandBufferReaderOffsetAt, raw, sizeof(raw));
}

int64_t CommandBuffer::Unread() const {
  // Adding size first keeps the dividend positive once the writer has wrapped: with size 16,
  // reader 12 and writer 4 the distance is 8, so 4 bytes are unread. Equal offsets give -4.
  const int64_t distance = (int64_t(writerOffset) + size - readerOffset) % size;
  return distance - kLengthSize;
}

void CommandBuffer::Read(uint64_t offset, void* destination, uint32_t n) const {
  const uint32_t start = uint32_t(offset % size);
  // Splits the copy at the end of the data area: with size 16, start 14 and n 4, two bytes come
  // from 14 and two from 0.
  const uint32_t first = n < size - start ? n : size - start;
  uint8_t* out = static_cast<uint8_t*>(destination);
  const uint8_t* data = base + kCommandBufferHeaderSize;
  std::memcpy(out, data + start, first);
  std::memcpy(out + first, data, n - first);
}

CommandBufferHost::CommandBufferHost(std::string name)
    : name_(std::move(name)), logger_(name_ + ".commandBufferHost", "", Log::Level::WARNING) {}

void CommandBufferHost::Syscall(uint32_t minor, Reader& reader, Channel& channel) {
  switch (minor) {
    case VM::CommandBufferInitMsg::id & 0xFFFF:
      channel.HandleMsg<VM::CommandBufferInitMsg>(reader,
                                                  [this](Descriptor& handle) { Init(handle); });
      break;
    case VM::CommandBufferConsumeMsg::id & 0xFFFF:
      channel.HandleMsg<VM::CommandBufferConsumeMsg>(reader, [this] { Consume(); });
      break;
    default:
      Sys::Drop("Bad CGame Command Buffer syscall minor number: %d", minor);
  }
}

void CommandBufferHost::Close() {
  // Both go together, because buffer_.base points into this mapping and Consume takes a null base
  // to mean that there is no ring.
  memory_ = SharedMemory();
  buffer_ = CommandBuffer();
}

void CommandBufferHost::Init(Descriptor& handle) {
  SharedMemory memory = SharedMemory::Map(std::move(handle.fd), handle.size);
  const std::size_t objectSize = memory.Size();
  // A data area of 1 to 4 bytes cannot tell an empty ring (writer 4 bytes past the reader) from
  // one whose writer stands on the reader.
  if (objectSize < kCommandBufferHeaderSize ||
      (objectSize > kCommandBufferHeaderSize &&
       objectSize <= kCommandBufferHeaderSize + kLengthSize) ||
      objectSize > UINT32_MAX) {
    Sys::Drop("Buffer is too small, size is %i", objectSize);
  }
  // The old mapping is replaced only after the size checks, so a refused hand-over leaves the
  // earlier ring in place.
  memory_ = std::move(memory);
  buffer_.base = static_cast<uint8_t*>(memory_.Base());
  // Four bytes ahead of the reader is the empty state, for which Unread gives 0.
  buffer_.writerOffset = kLengthSize;
  buffer_.readerOffset = 0;
  buffer_.size = uint32_t(objectSize - kCommandBufferHeaderSize);
  logger_.Debug("Received buffers of size %i for %s", buffer_.size, name_);
}

void CommandBufferHost::Consume() {
  if (buffer_.base == nullptr) Sys::Drop("Command buffer for %s was never set up", name_);
  buffer_.LoadWriterOffset();
  logger_.Debug("Consuming up to %i data from buffer for %s", buffer_.Unread(), name_);
  for (;;) {
    int64_t unread = buffer_.Unread();
    if (unread < kLengthSize) {
      // The engine's copy is used up, but the module may have added records meanwhile. Only an
      // exact 0 after the reload ends the loop; 1 to 3 bytes would be part of a length.
      buffer_.LoadWriterOffset();
      unread = buffer_.Unread();
      if (unread == 0) break;
      if (unread < 0) Sys::Drop("Command buffer for %s has its writer on the reader offset", name_);
      if (unread < kLengthSize) {
        Sys::Drop("Command buffer for %s had an incomplete length write", name_);
      }
    }
    uint8_t rawLength[kLengthSize];
    buffer_.Read(uint64_t(buffer_.readerOffset) + kLengthSize, rawLength, kLengthSize);
    const uint32_t n = LoadLE32(rawLength);
    // Compared in 64 bits, since a length near the 32-bit maximum would wrap to a small sum and
    // pass.
    if (uint64_t(n) + kLengthSize > uint64_t(unread)) {
      Sys::Drop("Command buffer for %s had an incomplete message write", name_);
    }
    // n < size here, so the padded record still lies inside one turn of the ring.
    record_.Reset();
    const uint32_t start =
        uint32_t((uint64_t(buffer_.readerOffset) + 2 * kLengthSize) % buffer_.size);
    const uint32_t first = n < buffer_.size - start ? n : buffer_.size - start;
    const uint8_t* data = buffer_.base + kCommandBufferHeaderSize;
    record_.AppendData(data + start, first);
    record_.AppendData(data, n - first);

    // Steps over the length and the padded message: from reader offset 0, n = 5 leads to 0 + 4 + 8
    // = 12, before wrapping.
    buffer_.readerOffset =
        uint32_t((uint64_t(buffer_.readerOffset) + kLengthSize + PaddedLength(n)) % buffer_.size);
    // The record is already copied into record_, so its space can go back to the module before the
    // command runs. If the handler drops, the record still counts as consumed.
    buffer_.StoreReaderOffset();

    const uint32_t id = record_.Read<uint32_t>();
    HandleCommand(id >> 16, id & 0xFFFF, record_);
    record_.Reset();
  }
}

}  // namespace IPC
