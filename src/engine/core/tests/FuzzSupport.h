// What the fuzz targets and their seed writers share: a log that swallows every line, a reader of
// the input's bytes, and writing one seed file of a corpus.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Log.h"

namespace FuzzSupport {

class DiscardTarget : public Log::Target {
 public:
  bool Process(const std::vector<std::string>&) override { return true; }
};

// Every log slot discards its lines: a fuzz target's output is its crashes, not the engine's log.
inline void SilenceLog() {
  static DiscardTarget discard;
  for (int slot = 0; slot < Log::kTargetSlots; ++slot) {
    Log::RegisterTarget(static_cast<Log::TargetSlot>(slot), &discard);
  }
}

// Takes values off the front of a fuzz input; what the input lacks reads as zero bytes.
struct ByteReader {
  const std::uint8_t* data;
  std::size_t size;

  bool Byte(std::uint8_t& value) {
    if (size == 0) return false;
    value = *data++;
    --size;
    return true;
  }
  void Bytes(void* out, std::size_t length) {
    if (length == 0) return;  // out may then be an empty vector's null data
    const std::size_t taken = std::min(length, size);
    std::memset(out, 0, length);
    if (taken > 0) std::memcpy(out, data, taken);
    data += taken;
    size -= taken;
  }
  std::int32_t Int() {
    std::int32_t value;
    Bytes(&value, sizeof(value));
    return value;
  }
  float Float() {
    float value;
    Bytes(&value, sizeof(value));
    return value;
  }
  // count elements of the array (at most cap).
  template <typename T>
  void Array(std::vector<T>& out, std::int32_t count, std::int32_t cap) {
    out.assign(std::size_t(std::clamp(count, 0, cap)), T{});
    Bytes(out.data(), out.size() * sizeof(T));
  }
};

// The corpus directory a seed writer is given as its only argument.
inline std::string SeedDirectory(int argc, char** argv) {
  if (argc != 2) std::abort();
  return argv[1];
}

// Writes one seed of a corpus; a seed writer that cannot write fails the build.
inline void WriteSeed(const std::string& directory, const std::string& name,
                      std::string_view bytes) {
  std::ofstream out(directory + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out.flush()) std::abort();
}

}  // namespace FuzzSupport
