// Handles that travel with a message: open descriptors with a kind tag.
#pragma once

#include <cstdint>

#include "common/ipc/UniqueFd.h"

namespace IPC {

// Kinds of handle, as written in a packet's descriptor block.
constexpr int kHostFileTag = 2;
constexpr int kSharedMemoryTag = 7;
constexpr int kOtherDescriptorTag = 13;

// A handle lent to a message being sent: the owner keeps the descriptor and closes it itself.
struct DescriptorRef {
  int fd = -1;
  int tag = kOtherDescriptorTag;
  uint64_t size = 0;  // tag 7: size of the shared-memory object in bytes
  uint32_t mode = 0;  // tag 2: the file's open mode
};

// A received handle, owned by whoever holds it.
struct Descriptor {
  UniqueFd fd;
  int tag = kOtherDescriptorTag;
  uint64_t size = 0;
  uint32_t mode = 0;

  DescriptorRef Ref() const { return {fd.Get(), tag, size, mode}; }
};

}  // namespace IPC
