// Fixtures for the filesystem tests: a temporary directory tree, files in it, and zip packages
// (ZipWriter.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/filesystem/FSConfig.h"
#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/filesystem/tests/ZipWriter.h"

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

inline void WriteZip(const std::string& path, const std::vector<ZipMember>& members) {
  ASSERT_TRUE(WriteZipFile(path, members)) << path;
}

// The bytes of a package named name holding one member of size random bytes from the seed: random,
// so that it spans as many download blocks as its size whatever the message coding does.
inline std::string RandomPackage(const std::string& name, std::size_t size, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string filler(size, '\0');
  for (char& byte : filler) byte = char(generator() & 0xFF);
  TempDir dir;
  WriteZip(dir / name, {{"sound/extra.dat", filler}});
  return ReadDiskFile(dir / name);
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
