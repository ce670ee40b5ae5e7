// A checked view of a BSP file's bytes: the header, and lumps known to lie inside the file. Records
// are decoded from little-endian bytes, so nothing here depends on the host's byte order or
// alignment. Failures throw CM::MapError naming the file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/server/cm/BspFormat.h"

namespace CM {

inline std::int32_t ReadInt(const std::uint8_t* p) {
  std::uint32_t value = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24;
  return static_cast<std::int32_t>(value);
}

inline float ReadFloat(const std::uint8_t* p) {
  std::uint32_t bits = static_cast<std::uint32_t>(ReadInt(p));
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// The bytes of one lump, known to lie inside the file.
struct LumpView {
  const std::uint8_t* data;
  int length;

  // The record at index, of recordSize bytes; the caller keeps index below Count.
  const std::uint8_t* Record(int index, int recordSize) const {
    return data + static_cast<std::size_t>(index) * recordSize;
  }
};

class BspFile {
 public:
  // Checks the header's length and version, and that every lump lies inside the file. path names
  // the file in messages, mapName is the name the version message quotes.
  BspFile(std::string path, std::string_view mapName, const std::uint8_t* data, std::size_t size);

  int Version() const { return version_; }
  const std::string& Path() const { return path_; }

  LumpView Lump(Bsp::Lump lump) const;
  // The number of records in the lump; a length that is not a whole number of records throws
  // funnyMessage.
  int Count(Bsp::Lump lump, int recordSize, const char* funnyMessage) const;

 private:
  std::string path_;
  const std::uint8_t* data_;
  std::size_t size_;
  int version_;
};

}  // namespace CM
