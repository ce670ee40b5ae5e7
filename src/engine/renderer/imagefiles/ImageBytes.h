// Reading the fixed-order words of image file headers, and the sizes of mip levels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace ImageBytes {

inline std::uint8_t Byte(std::string_view data, std::size_t offset) {
  return std::uint8_t(data[offset]);
}
inline std::uint16_t LoadLE16(std::string_view data, std::size_t offset) {
  return std::uint16_t(Byte(data, offset) | Byte(data, offset + 1) << 8);
}
inline std::uint32_t LoadLE32(std::string_view data, std::size_t offset) {
  return std::uint32_t(Byte(data, offset)) | std::uint32_t(Byte(data, offset + 1)) << 8 |
         std::uint32_t(Byte(data, offset + 2)) << 16 | std::uint32_t(Byte(data, offset + 3)) << 24;
}
inline std::uint32_t LoadBE32(std::string_view data, std::size_t offset) {
  return std::uint32_t(Byte(data, offset)) << 24 | std::uint32_t(Byte(data, offset + 1)) << 16 |
         std::uint32_t(Byte(data, offset + 2)) << 8 | std::uint32_t(Byte(data, offset + 3));
}

inline bool IsPowerOfTwo(std::uint32_t value) { return (value & (value - 1)) == 0; }

// The size of a level: halved per level, never below 1.
inline std::uint64_t LevelSize(std::uint32_t size, int level) {
  return std::max<std::uint64_t>(1, std::uint64_t(size) >> level);
}

// Level sizes no file could hold stop here, so that the products of header words and their sums
// over levels and faces cannot wrap round to a small size.
constexpr std::uint64_t kMaxLevelBytes = std::uint64_t(1) << 56;

// columns × rows units of unitBytes each; both counts are below 2^32, so their product cannot wrap.
inline std::uint64_t LevelBytes(std::uint64_t columns, std::uint64_t rows, std::uint64_t unitBytes) {
  const std::uint64_t units = columns * rows;
  return units > kMaxLevelBytes / unitBytes ? kMaxLevelBytes : units * unitBytes;
}

// Bytes of one level of 4×4 blocks of blockBytes each.
inline std::uint64_t BlockLevelBytes(std::uint32_t width, std::uint32_t height, int level,
                                     int blockBytes) {
  return LevelBytes((LevelSize(width, level) + 3) / 4, (LevelSize(height, level) + 3) / 4,
                    std::uint64_t(blockBytes));
}

inline std::uint64_t RGBALevelBytes(std::uint32_t width, std::uint32_t height, int level) {
  return LevelBytes(LevelSize(width, level), LevelSize(height, level), 4);
}

inline std::uint64_t RoundUp4(std::uint64_t size) { return (size + 3) & ~std::uint64_t(3); }

}  // namespace ImageBytes
