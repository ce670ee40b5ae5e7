// Decoding of one received message: data bytes and the handles that came with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/ipc/Descriptor.h"

namespace IPC {

template <typename T>
struct SerializeTraits;

// Why a read failed. Every failure of a message from a peer is a drop with ReadErrorMessage.
enum class ReadError : uint8_t {
  None,
  UnexpectedEnd,   // fewer bytes left than the value needs
  SizeOutOfRange,  // a vector count larger than the message or the vector type allows
  NoHandle,        // a handle read with none left
  UnreadBytes,     // CheckEndRead with data left
  UnreadHandles,   // CheckEndRead with handles left
};

const char* ReadErrorMessage(ReadError error);
[[noreturn]] void DropOnReadError(ReadError error);

// Holds one received message and reads it from the front. Every read is bounds-checked. The Try
// forms report a failure (the message is then abandoned: where the reader stands is unspecified);
// the plain forms drop (Sys::Drop). Handles belong to the reader until taken; Reset and the
// destructor close every handle that was not taken. Reset keeps the storage, so a reused reader
// allocates nothing.
class Reader {
 public:
  Reader() = default;
  Reader(Reader&&) = default;
  Reader& operator=(Reader&&) = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Filling, for the transport.
  void Reset();
  void AppendData(const uint8_t* data, std::size_t length) {
    data_.insert(data_.end(), data, data + length);
  }
  void AppendHandle(Descriptor handle) { handles_.push_back(std::move(handle)); }
  std::size_t Size() const { return data_.size(); }
  std::size_t BytesLeft() const { return data_.size() - offset_; }
  std::size_t HandlesLeft() const { return handles_.size() - nextHandle_; }

  ReadError TryReadData(void* destination, std::size_t length);
  // Points view at the next length bytes and steps over them, without copying.
  ReadError TryReadView(const uint8_t*& view, std::size_t length);
  // A u32 vector count, which must not exceed the bytes left nor maxCount.
  ReadError TryReadCount(uint32_t& count, std::size_t maxCount);
  ReadError TryReadHandle(Descriptor& handle);
  ReadError TryCheckEndRead() const;
  template <typename T>
  ReadError TryRead(T& value) {
    return SerializeTraits<T>::Read(*this, value);
  }

  void ReadData(void* destination, std::size_t length);
  std::string ReadString();
  std::pair<std::string, std::string> ReadStringPair();
  Descriptor ReadHandle();
  void CheckEndRead() const;
  template <typename T>
  T Read() {
    T value{};
    if (ReadError error = TryRead(value); error != ReadError::None) DropOnReadError(error);
    return value;
  }

 private:
  std::vector<uint8_t> data_;
  std::vector<Descriptor> handles_;
  std::size_t offset_ = 0;
  std::size_t nextHandle_ = 0;
};

}  // namespace IPC
