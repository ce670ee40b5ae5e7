// Little-endian loads and stores of the IPC wire format, independent of the host's byte order.
#pragma once

#include <cstdint>

namespace IPC {

inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t LoadLE64(const uint8_t* p) {
  return uint64_t(LoadLE32(p)) | uint64_t(LoadLE32(p + 4)) << 32;
}

inline void StoreLE32(uint8_t* p, uint32_t value) {
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
  p[2] = uint8_t(value >> 16);
  p[3] = uint8_t(value >> 24);
}

inline void StoreLE64(uint8_t* p, uint64_t value) {
  StoreLE32(p, uint32_t(value));
  StoreLE32(p + 4, uint32_t(value >> 32));
}

}  // namespace IPC
