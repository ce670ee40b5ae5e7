// Lazy listings of disk directories.
//
// Only entries whose names pass FS::Path::IsValid (files form) and that stat successfully appear;
// an entry that is not a regular file gets a trailing "/". A listing keeps a pointer to the error
// out-parameter it was made with and reports a read error there when advancing (throwing for
// FS::kThrowOnError), so that object must outlive the iteration. Not shared between threads.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace FS::RawPath {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Where a directory lives on disk, to notice a symbolic link that leads back into an ancestor.
struct DirectoryId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const DirectoryId&) const = default;
};

// Iteration over any range with Current, Advance and AtEnd.
template <typename Range>
class EntryIterator {
 public:
  using value_type = std::string;
  using difference_type = std::ptrdiff_t;

  EntryIterator() = default;
  explicit EntryIterator(Range* range) : range_(range) {}
  const std::string& operator*() const { return range_->Current(); }
  const std::string* operator->() const { return &range_->Current(); }
  EntryIterator& operator++() {
    range_->Advance();
    return *this;
  }
  void operator++(int) { range_->Advance(); }
  bool operator==(std::default_sentinel_t) const { return range_->AtEnd(); }

 private:
  Range* range_ = nullptr;
};

class DirectoryRange {
 public:
  DirectoryRange(std::string_view directory, std::error_code& err);
  // An empty listing, for a caller that refused the directory name.
  explicit DirectoryRange(std::error_code& err) : err_(&err) {}

  EntryIterator<DirectoryRange> begin() { return EntryIterator<DirectoryRange>(this); }
  std::default_sentinel_t end() { return {}; }

  bool AtEnd() const { return !dir_; }
  // The entry name, with "/" appended for anything but a regular file.
  const std::string& Current() const { return current_; }
  void Advance();

 private:
  DirHandle dir_;
  std::string path_;
  std::string current_;
  std::error_code* err_;
};

// Pre-order, depth first: a directory entry is returned before its contents. A directory already
// open further up (reached again through a symbolic link) is listed but not entered again.
class RecursiveDirectoryRange {
 public:
  RecursiveDirectoryRange(std::string_view directory, std::error_code& err);

  EntryIterator<RecursiveDirectoryRange> begin() {
    return EntryIterator<RecursiveDirectoryRange>(this);
  }
  std::default_sentinel_t end() { return {}; }

  bool AtEnd() const { return levels_.empty(); }
  // The entry's path relative to the listed directory.
  const std::string& Current() const { return current_; }
  void Advance();

 private:
  struct Level {
    DirHandle dir;
    std::string relative;  // "" or ending in "/"
    DirectoryId id;
  };

  void ReadNext();
  bool IsOpenAncestor(const DirectoryId& id) const;
  void Fail(int errnoValue);

  std::string root_;
  std::vector<Level> levels_;
  std::string current_;
  bool currentIsDirectory_ = false;
  DirectoryId currentId_;
  std::error_code* err_;
};

}  // namespace FS::RawPath
