// Fixtures for the filesystem tests: a temporary directory tree, files in it, and zip packages
// written with minizip's writer so that every member's name, attributes, stored CRC-32 and declared
// size can be chosen, hostile ones included.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/filesystem/FSConfig.h"
#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/SearchPaths.h"

namespace FsTest {

// A directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvex-fs-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

inline std::string ReadDiskFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

inline void WriteZip(const std::string& path, const std::vector<ZipMember>& members) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr) << path;
  for (const ZipMember& member : members) {
    zip_fileinfo info{};
    info.external_fa = uLong(member.mode) << 16;
    bool raw = member.forcedCrc || member.forcedSize;
    int method = member.compress && !raw ? Z_DEFLATED : 0;
    constexpr uLong kMadeByUnix = (3 << 8) | 20;
    ASSERT_EQ(
        zipOpenNewFileInZip4_64(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                method, Z_DEFAULT_COMPRESSION, raw ? 1 : 0, -MAX_WBITS,
                                DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, 0, 0),
        ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, member.data.data(), unsigned(member.data.size())), ZIP_OK);
    if (raw) {
      ASSERT_EQ(zipCloseFileInZipRaw64(zip, member.forcedSize.value_or(member.data.size()),
                                       member.forcedCrc.value_or(Crc(member.data))),
                ZIP_OK);
    } else {
      ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
  }
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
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

inline int OpenDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

inline bool Logged(TestSupport::CaptureTarget& capture, const std::string& text) {
  return capture.Contains(text);
}

inline int CountLogged(TestSupport::CaptureTarget& capture, const std::string& text) {
  return capture.CountContaining(text);
}

// A fresh home path with its "pkg/" search path (scanned last) and a lib path with its own,
// every package unloaded, the filesystem's cvars at their defaults and every log line kept.
class FilesystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Cvar::SetValue("logs.suppression.enabled", "off");
    Cvar::SetValue("logs.level.fs", "debug");
    Cvar::SetValue("logs.level.default", "debug");
    std::filesystem::create_directories(lib_ / "pkg");
    Initialize();
  }
  void TearDown() override {
    FS::PakPath::UnloadAll();
    FS::fs_legacypaks.Set(false);
    FS::fs_pakprefixes.Set("");
    FS::fs_maxSymlinkDepth.Set(1);
  }

  void Initialize() { FS::Initialize(home_.Path(), lib_.Path(), {lib_ / "pkg", home_ / "pkg"}); }
  std::string HomePak(const std::string& relative) const { return home_ / ("pkg/" + relative); }
  std::string LibPak(const std::string& relative) const { return lib_ / ("pkg/" + relative); }

  // Finds the named package (highest version) and loads it whole with its dependencies.
  void Load(const std::string& name, std::error_code& err) {
    const FS::PakInfo* pak = FS::FindPak(name);
    ASSERT_NE(pak, nullptr) << name;
    FS::PakPath::LoadPak(*pak, std::nullopt, "", true, err);
  }

  TempDir home_;
  TempDir lib_;
  TestSupport::CaptureTarget capture_;
};

}  // namespace FsTest
