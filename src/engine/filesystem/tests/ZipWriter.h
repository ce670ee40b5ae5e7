// Zip packages for tests, fuzz seeds and benchmarks, written with minizip's writer so that every
// member's name, attributes, stored CRC-32 and declared size can be chosen, hostile ones included.
#pragma once

#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace FsTest {

// Unix file types in the high half of a member's external attributes.
constexpr std::uint32_t kRegularMode = 0100644;
constexpr std::uint32_t kSymlinkMode = 0120777;

struct ZipMember {
  std::string name;
  std::string data;
  std::uint32_t mode = kRegularMode;
  bool compress = false;
  // Stored raw with this CRC-32 / declared size instead of the true ones.
  std::optional<std::uint32_t> forcedCrc = std::nullopt;
  std::optional<std::uint64_t> forcedSize = std::nullopt;
};

inline ZipMember Link(std::string name, std::string target) {
  return {std::move(name), std::move(target), kSymlinkMode};
}

inline std::uint32_t Crc(const std::string& data) {
  return std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

// False when minizip refused a step; the file is then incomplete.
[[nodiscard]] inline bool WriteZipFile(const std::string& path,
                                       const std::vector<ZipMember>& members) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return false;
  bool ok = true;
  for (const ZipMember& member : members) {
    zip_fileinfo info{};
    info.external_fa = uLong(member.mode) << 16;
    bool raw = member.forcedCrc || member.forcedSize;
    int method = member.compress && !raw ? Z_DEFLATED : 0;
    constexpr uLong kMadeByUnix = (3 << 8) | 20;
    ok = ok && zipOpenNewFileInZip4_64(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                       nullptr, method, Z_DEFAULT_COMPRESSION, raw ? 1 : 0,
                                       -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                       kMadeByUnix, 0, 0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, member.data.data(), unsigned(member.data.size())) == ZIP_OK;
    if (raw) {
      ok = ok && zipCloseFileInZipRaw64(zip, member.forcedSize.value_or(member.data.size()),
                                        member.forcedCrc.value_or(Crc(member.data))) == ZIP_OK;
    } else {
      ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// The package checksum of members as the loader counts them.
inline std::uint32_t PakChecksum(const std::vector<ZipMember>& members) {
  std::uint32_t checksum = std::uint32_t(crc32(0, nullptr, 0));
  for (const ZipMember& member : members) {
    std::uint32_t value = member.forcedCrc.value_or(Crc(member.data));
    if (member.mode == kSymlinkMode) value += 0x80000000u;
    const Bytef bytes[4] = {Bytef(value), Bytef(value >> 8), Bytef(value >> 16),
                            Bytef(value >> 24)};
    checksum = std::uint32_t(crc32(checksum, bytes, 4));
  }
  return checksum;
}

}  // namespace FsTest
