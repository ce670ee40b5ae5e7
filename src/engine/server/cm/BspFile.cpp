/*
 * Checks a BSP file's header and lump table once, in the constructor, so that Lump and Count can
 * later read offsets and lengths without testing them again. The bytes are not copied: the
 * caller's data must outlive the BspFile and the views it returns.
 */
#include "engine/server/cm/BspFile.h"

#include <cstdint>

#include "engine/server/cm/MapError.h"

namespace CM {

BspFile::BspFile(std::string path, std::string_view mapName, const std::uint8_t* data,
                 std::size_t size)
    : path_(std::move(path)), data_(data), size_(size), version_(0) {
  if (size_ < static_cast<std::size_t>(Bsp::kHeaderSize)) {
    Fail("CM_LoadMap: %s is %d bytes long, too short for the %d-byte header", path_, size_,
         Bsp::kHeaderSize);
  }
  version_ = ReadInt(data_ + 4);
  if (version_ != Bsp::kVersionRV && version_ != Bsp::kVersionT3) {
    Fail("CM_LoadMap: %s has wrong version number (%i should be %i for RV or %i for T3)", mapName,
         version_, Bsp::kVersionRV, Bsp::kVersionT3);
  }
  // Every lump, also those only the renderer reads: a file cut short is refused whole.
  for (int lump = 0; lump < Bsp::kNumLumps; lump++) {
    // Each entry is an offset and a length of 4 bytes each, after 8 bytes of header; lump 2 starts
    // at byte 24.
    const std::uint8_t* entry = data_ + 8 + 8 * lump;
    const std::int32_t offset = ReadInt(entry);
    const std::int32_t length = ReadInt(entry + 4);
    if (offset < 0 || length < 0 ||
        static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(length) > size_) {
      Fail("CM_LoadMap: lump %d of %s (offset %d, length %d) lies outside the file of %d bytes",
           lump, path_, offset, length, size_);
    }
  }
}

LumpView BspFile::Lump(Bsp::Lump lump) const {
  const std::uint8_t* entry = data_ + 8 + 8 * static_cast<int>(lump);
  return {data_ + ReadInt(entry), ReadInt(entry + 4)};
}

int BspFile::Count(Bsp::Lump lump, int recordSize, const char* funnyMessage) const {
  const LumpView view = Lump(lump);
  // With records of 24 bytes, a length of 96 gives 4, while 100 leaves 4 bytes over and throws.
  if (view.length % recordSize != 0) Fail(funnyMessage);
  return view.length / recordSize;
}

}  // namespace CM
