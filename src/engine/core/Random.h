// The system's secure random source.
#pragma once

#include <cstddef>

namespace Sys {

// Fills the buffer with size secure random bytes from the kernel. Failure is fatal: callers use
// the bytes for keys and challenges and have no safe way to go on without them. Safe on any thread.
void GenRandomBytes(void* buffer, std::size_t size);

}  // namespace Sys
