// Loaded packages and the files they make visible.
//
// Loading a package records each of its members in the file map under its name inside the package;
// the first loaded package that provides a name wins, and names compare ignoring ASCII case. Zip
// packages keep their descriptor open while loaded and are read through it with pread, never
// reopened by path. Main thread only: nothing here is locked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "engine/filesystem/FSError.h"
#include "engine/filesystem/File.h"
#include "engine/filesystem/PakInfo.h"

namespace FS {

// The largest packaged file that is read, checked against the size a package declares before
// anything is read or allocated.
constexpr std::uint64_t kMaxPakFileSize = 1000000000;

// An open descriptor that closes itself. Move-only.
class OwnedDescriptor {
 public:
  OwnedDescriptor() = default;
  explicit OwnedDescriptor(int fd) : fd_(fd) {}
  OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept;
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  ~OwnedDescriptor();

  int Get() const { return fd_; }

 private:
  int fd_ = -1;
};

struct LoadedPakInfo {
  std::string name;
  std::string version;
  std::optional<std::uint32_t> checksum;  // from the file name
  PakType type = PakType::PAK_ZIP;
  std::string path;
  // Computed from the zip's members; absent for directories.
  std::optional<std::uint32_t> realChecksum;
  // Zip: the later of the file's status-change and modification times, as nanoseconds; 0 for
  // directories.
  std::int64_t timestamp = 0;
  // Zip: kept open while loaded; -1 for directories.
  OwnedDescriptor fd;
  // The member-name prefix this load was restricted to; empty for the whole package.
  std::string pathPrefix;
};

namespace PakPath {

struct FileMapEntry {
  std::uint32_t pakIndex;  // into GetLoadedPaks()
  std::uint64_t offset;    // of the zip's central-directory entry; 0 for directories
};

struct CaseInsensitiveHash {
  std::size_t operator()(const std::string& name) const;
};
struct CaseInsensitiveEqual {
  bool operator()(const std::string& a, const std::string& b) const;
};
// Keyed by the member name as stored in its package.
using FileMap =
    std::unordered_map<std::string, FileMapEntry, CaseInsensitiveHash, CaseInsensitiveEqual>;

// Loaded packages in load order. References into it, and those LocateFile returns, stay valid until
// the next load or unload.
const std::vector<LoadedPakInfo>& GetLoadedPaks();
const FileMap& GetFileMap();

// Makes pak's members under pathPrefix visible (all of them for an empty prefix), applies its
// "DELETED" list and, with loadDeps, loads the packages its "DEPS" list names with the same prefix.
// A package already loaded with a prefix that covers this one is not loaded again, which also ends
// dependency cycles. expectedChecksum, when given, must equal the checksum of the zip's members
// (legacy packages are never checked). A failed load leaves nothing behind: no file-map entries,
// no deleted-file entries, no open descriptor and none of the dependencies it loaded.
void LoadPak(const PakInfo& pak, std::optional<std::uint32_t> expectedChecksum,
             const std::string& pathPrefix, bool loadDeps, std::error_code& err = kThrowOnError);

// Unloads every package and rescans the search paths.
void ClearPaks();
// Unloads every package without rescanning.
void UnloadAll();

bool FileExists(std::string_view name);
// The package that provides the file, or null.
const LoadedPakInfo* LocateFile(std::string_view name);
// The whole contents ("" on error). Zip members stored as symbolic links are followed inside their
// own archive up to "fs_maxSymlinkDepth" links.
std::string ReadFile(std::string_view name, std::error_code& err = kThrowOnError);
// The same for a file of at most maxSize bytes (as its package declares it): a larger one is an
// EFBIG error before anything is read.
std::string ReadFile(std::string_view name, std::uint64_t maxSize, std::error_code& err);
// Copies the contents into dest (a symbolic link as its link text). Always throws on error.
void CopyFile(std::string_view name, const File& dest);

// The loaded files under a directory, in the file map's order, named relative to it. Packages
// hold files only: no directory entries appear. No package may be loaded or unloaded while a range
// is in use.
class DirectoryRange {
 public:
  class Iterator {
   public:
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    explicit Iterator(DirectoryRange* range) : range_(range) {}
    const std::string& operator*() const { return range_->currentName_; }
    const std::string* operator->() const { return &range_->currentName_; }
    Iterator& operator++() {
      range_->Advance();
      return *this;
    }
    void operator++(int) { range_->Advance(); }
    bool operator==(std::default_sentinel_t) const { return range_->current_ == range_->end_; }

   private:
    DirectoryRange* range_ = nullptr;
  };

  DirectoryRange(std::string_view directory, bool recursive);

  Iterator begin() { return Iterator(this); }
  std::default_sentinel_t end() { return {}; }

 private:
  void SkipToMatch();
  void Advance();

  std::string currentName_;
  std::string prefix_;
  FileMap::const_iterator current_;
  FileMap::const_iterator end_;
  bool recursive_;
};

DirectoryRange ListFiles(std::string_view directory);
DirectoryRange ListFilesRecursive(std::string_view directory);

}  // namespace PakPath
}  // namespace FS
