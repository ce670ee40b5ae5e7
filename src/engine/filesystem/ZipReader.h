// Reading zip packages with minizip over a descriptor the package keeps open.
//
// Each Archive builds its own reading object: a position of its own, reads by pread and a small
// read cache, so readers of one descriptor never disturb each other and the descriptor's file
// position never moves. Not shared between threads.
#pragma once

#include <unzip.h>

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

#include "engine/filesystem/FSError.h"

namespace FS::Zip {

// Reads of at most this many bytes are served from the reading object's cache.
constexpr std::size_t kReadCacheSize = 1024;
// Member names are at most this long (the zip format stores 16-bit lengths).
constexpr std::size_t kMaxMemberNameLength = 65536;

// An open minizip reader; closing it leaves the descriptor open. Move-only.
class Archive {
 public:
  // fstat's the descriptor for its size and opens the zip; a file minizip cannot read is "Bad zip
  // file".
  static Archive Open(int fd, std::error_code& err);

  Archive(Archive&& other) noexcept
      : file_(other.file_), fd_(other.fd_), fileSize_(other.fileSize_) {
    other.file_ = nullptr;
  }
  Archive& operator=(Archive&&) = delete;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  ~Archive();

  explicit operator bool() const { return file_ != nullptr; }
  unzFile Get() const { return file_; }
  int Descriptor() const { return fd_; }
  std::int64_t FileSize() const { return fileSize_; }

 private:
  Archive(unzFile file, int fd, std::int64_t fileSize)
      : file_(file), fd_(fd), fileSize_(fileSize) {}
  unzFile file_;
  int fd_;
  std::int64_t fileSize_;
};

// Unix mode type bits in the high half of the external attributes say "symbolic link".
bool IsSymlink(const unz_file_info64& info);

// The minizip code to report for a failed unzReadCurrentFile result (0 or below): zlib's codes for
// corrupt data become "Bad zip file", and so does a member that ends before the size its entry
// declares.
int ReadFailure(int count);

// Reads the open current member whole (size bytes, as its entry declares, at most
// kMaxPakFileSize), then closes it, which checks its CRC-32. Memory grows with the bytes that
// actually arrive, not with the declared size.
std::string ReadCurrentMember(unzFile file, std::uint64_t size, std::error_code& err);
// The same; a stored member, which must lie inside the archive file, is read straight from the
// descriptor in large preads with its CRC-32 checked as the bytes arrive, instead of through
// minizip's small buffer. A large one's CRC-32 is computed on a thread that lives only during the
// call (CrcFollower.h).
std::string ReadCurrentMember(const Archive& archive, std::uint64_t size, std::error_code& err);

// Positions on the member whose central-directory entry is at offset, opens it and reads its
// entry. On error nothing is left open.
bool OpenMemberAt(unzFile file, std::uint64_t offset, unz_file_info64& info, std::error_code& err);

// Visits the central directory in order, for each entry its name (up to its first NUL), its entry
// and the entry's offset, until visit returns false or the entries end. False on a reader error.
using MemberVisitor =
    std::function<bool(const std::string& name, const unz_file_info64& info, std::uint64_t offset)>;
bool ForEachMember(unzFile file, const MemberVisitor& visit, std::error_code& err);

}  // namespace FS::Zip
