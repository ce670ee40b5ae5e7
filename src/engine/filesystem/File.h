// FS::File: the owner of one open stdio stream on a disk file.
//
// Errors come from errno (generic category) through the out-parameter of FSError.h. Move-only; the
// destructor closes the stream and ignores errors. Not shared between threads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#include "engine/filesystem/FSError.h"

namespace FS {

// Chunk size of copies between files and out of packages.
constexpr std::size_t kCopyChunkSize = 65536;

class File {
 public:
  File() = default;
  explicit File(std::FILE* stream) : stream_(stream) {}
  File(File&& other) noexcept : stream_(other.stream_) { other.stream_ = nullptr; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  explicit operator bool() const { return stream_ != nullptr; }
  std::FILE* GetHandle() const { return stream_; }

  // Up to length bytes; an error only when fewer were read and the stream's error flag is set.
  std::size_t Read(void* buffer, std::size_t length, std::error_code& err = kThrowOnError) const;
  // All length bytes, or an error.
  void Write(const void* data, std::size_t length, std::error_code& err = kThrowOnError) const;
  void Flush(std::error_code& err = kThrowOnError) const;
  // origin is SEEK_SET, SEEK_CUR or SEEK_END.
  void Seek(std::int64_t offset, int origin, std::error_code& err = kThrowOnError) const;
  // The stream position (64-bit); -1 on error.
  std::int64_t Tell(std::error_code& err = kThrowOnError) const;
  std::uint64_t Length(std::error_code& err = kThrowOnError) const;
  std::string ReadAll(std::error_code& err = kThrowOnError) const;
  // The same for a file of at most maxSize bytes: a longer one is an EFBIG error before anything
  // is read.
  std::string ReadAll(std::uint64_t maxSize, std::error_code& err) const;
  // Copies the rest of this file into dest in chunks of kCopyChunkSize bytes.
  void CopyTo(const File& dest, std::error_code& err = kThrowOnError) const;
  void Close(std::error_code& err = kThrowOnError);
  // Gives up ownership of the stream, for an owner that takes plain streams (the log file target).
  std::FILE* Release();

 private:
  std::FILE* stream_ = nullptr;
};

}  // namespace FS
