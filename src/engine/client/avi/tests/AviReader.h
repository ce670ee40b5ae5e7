// Reads back a capture's AVI file for the tests: its header words, its frame chunks and its index.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace AviTest {

struct IndexEntry {
  std::string tag;
  uint32_t flags;
  uint32_t offset;
  uint32_t size;
};

struct AviFile {
  std::vector<uint8_t> bytes;
  std::vector<IndexEntry> index;
  // The frames as the index finds them.
  std::vector<std::vector<uint8_t>> frames;

  uint32_t U32(std::size_t at) const {
    return uint32_t(bytes.at(at)) | uint32_t(bytes.at(at + 1)) << 8 |
           uint32_t(bytes.at(at + 2)) << 16 | uint32_t(bytes.at(at + 3)) << 24;
  }
  std::string Tag(std::size_t at) const {
    return std::string(bytes.begin() + long(at), bytes.begin() + long(at) + 4);
  }
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file at path; a file whose index does not fit its chunks fails the test.
inline AviFile ReadAvi(const std::string& path) {
  AviFile avi;
  avi.bytes = ReadBytes(path);
  if (avi.bytes.size() < 232) {
    ADD_FAILURE() << path << " holds only " << avi.bytes.size() << " bytes";
    return avi;
  }
  constexpr std::size_t kMovi = 212;
  const std::size_t indexAt = kMovi + 8 + avi.U32(kMovi + 4);
  if (indexAt + 8 > avi.bytes.size() || avi.Tag(indexAt) != "idx1") {
    ADD_FAILURE() << "no idx1 chunk after the movi list of " << path;
    return avi;
  }
  const uint32_t indexSize = avi.U32(indexAt + 4);
  EXPECT_EQ(indexAt + 8 + indexSize, avi.bytes.size());
  for (std::size_t at = indexAt + 8;
       at + 16 <= indexAt + 8 + indexSize && at + 16 <= avi.bytes.size(); at += 16) {
    IndexEntry entry{avi.Tag(at), avi.U32(at + 4), avi.U32(at + 8), avi.U32(at + 12)};
    const std::size_t chunk = kMovi + 8 + entry.offset;
    if (chunk + 8 + entry.size > indexAt || avi.Tag(chunk) != "00dc" ||
        avi.U32(chunk + 4) != entry.size) {
      ADD_FAILURE() << "index entry " << avi.index.size() << " misses its chunk";
      return avi;
    }
    avi.frames.emplace_back(avi.bytes.begin() + long(chunk + 8),
                            avi.bytes.begin() + long(chunk + 8 + entry.size));
    avi.index.push_back(entry);
  }
  return avi;
}

}  // namespace AviTest
