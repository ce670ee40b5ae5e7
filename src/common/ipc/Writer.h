// Encoding of one outgoing message: data bytes and the handles lent to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/ipc/Descriptor.h"

namespace IPC {

template <typename T>
struct SerializeTraits;

// Builds a message: its u32 id first, then the arguments (common/ipc/Serialize.h has the value
// encodings). Handles are borrowed: the writer never closes them, so their owners must keep them
// open until the message is sent. Reset keeps the storage, so a reused writer allocates nothing.
class Writer {
 public:
  void WriteData(const void* data, std::size_t length);
  // A u32 length, then the bytes.
  void WriteSizedData(const void* data, std::size_t length);
  // A length or vector count as u32.
  void WriteCount(std::size_t count);
  void WriteHandle(const Descriptor& handle) { WriteHandle(handle.Ref()); }
  void WriteHandle(const DescriptorRef& handle) { handles_.push_back(handle); }
  // Encodes value as the wire type T (for example Write<std::string>(view)).
  template <typename T, typename U = T>
  void Write(const U& value) {
    SerializeTraits<T>::Write(*this, value);
  }

  // Room for length more bytes at the end of the data, for the fixed-size encodings.
  uint8_t* Extend(std::size_t length);

  const std::vector<uint8_t>& Data() const { return data_; }
  const std::vector<DescriptorRef>& Handles() const { return handles_; }
  void Reset() {
    data_.clear();
    handles_.clear();
  }

 private:
  std::vector<uint8_t> data_;
  std::vector<DescriptorRef> handles_;
};

}  // namespace IPC
