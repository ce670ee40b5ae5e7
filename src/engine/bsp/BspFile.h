// A checked view of a BSP file's bytes: the header, and lumps known to lie inside the file. Records
// are decoded from little-endian bytes, so nothing here depends on the host's byte order or
// alignment. Failures throw MapError naming the file. The collision model and the renderer's world
// loader both read maps through it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "engine/bsp/BspFormat.h"
#include "engine/bsp/MapError.h"

namespace Bsp {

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
  // the file in messages, mapName is the name the version message quotes, loader the function
  // that begins each message.
  BspFile(std::string path, std::string_view mapName, const std::uint8_t* data, std::size_t size,
          std::string_view loader = "CM_LoadMap")
      : path_(std::move(path)), data_(data), size_(size), version_(0) {
    if (size_ < static_cast<std::size_t>(kHeaderSize)) {
      Fail("%s: %s is %d bytes long, too short for the %d-byte header", loader, path_, size_,
           kHeaderSize);
    }
    version_ = ReadInt(data_ + 4);
    if (version_ != kVersionRV && version_ != kVersionT3) {
      Fail("%s: %s has wrong version number (%i should be %i for RV or %i for T3)", loader, mapName,
           version_, kVersionRV, kVersionT3);
    }
    // Every lump, also those only the other loader reads: a file cut short is refused whole.
    for (int lump = 0; lump < kNumLumps; lump++) {
      const std::uint8_t* entry = data_ + 8 + 8 * lump;
      const std::int32_t offset = ReadInt(entry);
      const std::int32_t length = ReadInt(entry + 4);
      if (offset < 0 || length < 0 ||
          static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(length) > size_) {
        Fail("%s: lump %d of %s (offset %d, length %d) lies outside the file of %d bytes", loader,
             lump, path_, offset, length, size_);
      }
    }
  }

  int Version() const { return version_; }
  const std::string& Path() const { return path_; }

  LumpView Lump(Bsp::Lump lump) const {
    const std::uint8_t* entry = data_ + 8 + 8 * static_cast<int>(lump);
    return {data_ + ReadInt(entry), ReadInt(entry + 4)};
  }
  // The number of records in the lump; a length that is not a whole number of records throws
  // funnyMessage.
  int Count(Bsp::Lump lump, int recordSize, std::string_view funnyMessage) const {
    const LumpView view = Lump(lump);
    if (view.length % recordSize != 0) Fail(std::string(funnyMessage));
    return view.length / recordSize;
  }

 private:
  std::string path_;
  const std::uint8_t* data_;
  std::size_t size_;
  int version_;
};

}  // namespace Bsp
