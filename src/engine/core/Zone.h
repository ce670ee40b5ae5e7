// Heap allocation for which running out of memory is a fatal error.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "engine/core/System.h"

// A zero-filled block; null only for size 0.
inline void* Z_Malloc(std::size_t size) {
  void* block = std::calloc(size, 1);
  if (block == nullptr && size != 0) Sys::Error("Z_Malloc: Out of memory");
  return block;
}

// A zero-filled block of count * size bytes. calloc checks the product for overflow, so an
// overflowing request fails instead of returning a smaller block.
inline void* Z_Calloc(std::size_t count, std::size_t size) {
  void* block = std::calloc(count, size);
  if (block == nullptr && count != 0 && size != 0) Sys::Error("Z_Calloc: Out of memory");
  return block;
}

// An uninitialised block; null only for size 0.
inline void* Z_AllocUninit(std::size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr && size != 0) Sys::Error("Z_AllocUninit: Out of memory");
  return block;
}

inline void Z_Free(void* block) { std::free(block); }

// Releases a block of these allocators: the deleter of a std::unique_ptr that owns one.
struct ZoneFree {
  void operator()(void* block) const { Z_Free(block); }
};

// A block aligned to 64 bytes, or null; released with Z_Free.
void* Com_AllocAligned64(std::size_t size);
