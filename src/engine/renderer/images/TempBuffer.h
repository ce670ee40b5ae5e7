// A block of the hunk's temporary memory for the life of a scope. Temporary blocks are freed
// newest first, so buffers nest like the scopes that hold them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/Hunk.h"

class TempBuffer {
 public:
  // A full hunk drops the game.
  explicit TempBuffer(std::size_t size)
      : data_(static_cast<std::uint8_t*>(Hunk_AllocateTempMemory(int(size)))) {}
  ~TempBuffer() { Hunk_FreeTempMemory(data_); }
  TempBuffer(const TempBuffer&) = delete;
  TempBuffer& operator=(const TempBuffer&) = delete;

  std::uint8_t* Data() const { return data_; }

 private:
  std::uint8_t* data_;
};
