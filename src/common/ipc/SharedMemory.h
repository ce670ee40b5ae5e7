// Anonymous shared-memory objects handed between the engine and a module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/ipc/Descriptor.h"

namespace IPC {

// A mapped shared-memory object and its descriptor. Moved, never copied; Close and the destructor
// unmap and close it.
class SharedMemory {
 public:
  SharedMemory() = default;
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  ~SharedMemory() { Close(); }

  // A new object of size bytes with no name left behind, close-on-exec; invalid when size is 0
  // or the system refuses.
  [[nodiscard]] static UniqueFd Create(std::size_t size);
  // Maps size bytes of the object fd, read and write, shared. The size is what a peer claims, so
  // the object's real size is checked first: a smaller object (whose pages past its end would
  // fault when touched), a size of 0 or one beyond the address space drops, as does a failed
  // mapping. Takes fd.
  [[nodiscard]] static SharedMemory Map(UniqueFd fd, uint64_t size);

  void* Base() const { return base_; }
  std::size_t Size() const { return size_; }
  int Fd() const { return fd_.Get(); }
  // The object as a handle for a message (tag 7 with its size).
  DescriptorRef Ref() const { return {fd_.Get(), kSharedMemoryTag, size_, 0}; }
  void Close();

 private:
  SharedMemory(UniqueFd fd, void* base, std::size_t size)
      : fd_(std::move(fd)), base_(base), size_(size) {}

  UniqueFd fd_;
  void* base_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace IPC
