/*
 * Appends length-prefixed records to a ring in shared memory. A 128-byte header holds the reader's
 * offset at 0 and the writer's at 64, and the data area follows. Attach must come first; Append
 * then reads the reader's offset, copies the record in through Put and publishes the new writer
 * offset last.
 */
#include "common/vm/CommandBufferWriter.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "common/ipc/LittleEndian.h"
#include "engine/core/System.h"

namespace IPC {
namespace {

constexpr uint32_t kHeaderSize = 128;
constexpr uint32_t kReaderOffsetAt = 0;
constexpr uint32_t kWriterOffsetAt = 64;
constexpr uint32_t kLengthSize = 4;

// Goes through a byte array, so the stored value is little-endian on any host and the address
// needs no alignment.
void Store(uint8_t* at, uint32_t value) {
  uint8_t raw[4];
  StoreLE32(raw, value);
  std::memcpy(at, raw, sizeof(raw));
}

uint32_t Load(const uint8_t* at) {
  uint8_t raw[4];
  std::memcpy(raw, at, sizeof(raw));
  return LoadLE32(raw);
}

}  // namespace

// The smallest size accepted is 140 bytes, which leaves a data area of 12. The check precedes the
// move, so a drop leaves an earlier ring in place.
void CommandBufferWriter::Attach(SharedMemory memory) {
  // The engine counts in the same data area, so it is used whole: records stay 4-byte aligned only
  // in an area of a multiple of 4 bytes.
  if (memory.Size() <= kHeaderSize + 2 * kLengthSize || memory.Size() % kLengthSize != 0 ||
      memory.Size() - kHeaderSize > UINT32_MAX) {
    Sys::Drop("Command buffer of %zu bytes cannot be used", memory.Size());
  }
  memory_ = std::move(memory);
  size_ = uint32_t(memory_.Size() - kHeaderSize);
  // Starts one word ahead of the reader, because equal offsets give a free space of 0 and would
  // count as full.
  writerOffset_ = kLengthSize;
  auto* base = static_cast<uint8_t*>(memory_.Base());
  Store(base + kReaderOffsetAt, 0);
  Store(base + kWriterOffsetAt, writerOffset_);
}

uint8_t* CommandBufferWriter::Data() const {
  return static_cast<uint8_t*>(memory_.Base()) + kHeaderSize;
}

// Copies in up to two pieces: with size_ 100, offset 96 and n 10, four bytes go to 96 and six to
// 0. n must not exceed size_.
void CommandBufferWriter::Put(uint32_t offset, const uint8_t* bytes, uint32_t n) const {
  const uint32_t start = offset % size_;
  const uint32_t first = n < size_ - start ? n : size_ - start;
  std::memcpy(Data() + start, bytes, first);
  std::memcpy(Data(), bytes + first, n - first);
}

bool CommandBufferWriter::Append(const Writer& message) {
  if (!Attached()) Sys::Drop("Command buffer used before it was set up");
  const auto* base = static_cast<const uint8_t*>(memory_.Base());
  const uint32_t readerOffset = Load(base + kReaderOffsetAt);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const uint64_t n = message.Data().size();
  const uint64_t padded = (n + kLengthSize - 1) / kLengthSize * kLengthSize;
  // Adding size_ first avoids a negative difference: reader 20, writer 60 and size 100 give 60.
  const uint64_t free = (uint64_t(readerOffset) + size_ - writerOffset_) % size_;
  // Equality is refused too, or the writer would land on the reader. With 60 free, a padded
  // payload of 52 fits and 56 does not.
  if (kLengthSize + padded >= free) return false;
  uint8_t length[kLengthSize];
  StoreLE32(length, uint32_t(n));
  Put(writerOffset_, length, kLengthSize);
  Put(writerOffset_ + kLengthSize, message.Data().data(), uint32_t(n));
  writerOffset_ = uint32_t((writerOffset_ + kLengthSize + padded) % size_);
  // The record's bytes must be visible before the offset that announces them.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  Store(static_cast<uint8_t*>(memory_.Base()) + kWriterOffsetAt, writerOffset_);
  return true;
}

}  // namespace IPC
