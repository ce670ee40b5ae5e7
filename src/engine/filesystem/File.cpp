/*
 * Wraps one stdio stream so that each call reports through an error code or throws. Apart from
 * Close and a move, no operation checks for a stream first, so the file must be open when they are
 * called. ReadAll and CopyTo are built from Length, Read and Write and stop at the first error.
 */
#include "engine/filesystem/File.h"

#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <vector>

namespace FS {

File& File::operator=(File&& other) noexcept {
  // Without this test, assigning a file to itself would close its stream.
  if (this != &other) {
    std::error_code ignored;
    Close(ignored);
    stream_ = other.stream_;
    other.stream_ = nullptr;
  }
  return *this;
}

File::~File() {
  std::error_code ignored;
  Close(ignored);
}

std::size_t File::Read(void* buffer, std::size_t length, std::error_code& err) const {
  // Cleared so that a failure which leaves errno alone is reported as EIO, not as some older
  // error.
  errno = 0;
  std::size_t count = std::fread(buffer, 1, length, stream_);
  // A short count alone is just the end of the file; only the stream's error flag makes it a
  // failure.
  if (count != length && std::ferror(stream_)) {
    SetErrorErrno(err);
    return count;
  }
  ClearError(err);
  return count;
}

void File::Write(const void* data, std::size_t length, std::error_code& err) const {
  errno = 0;
  // Success means stdio took the bytes, perhaps only into its buffer. A full disk may first show
  // up in Flush or Close.
  if (std::fwrite(data, 1, length, stream_) != length) {
    SetErrorErrno(err);
    return;
  }
  ClearError(err);
}

void File::Flush(std::error_code& err) const {
  if (std::fflush(stream_) != 0) {
    SetErrorErrno(err);
    return;
  }
  ClearError(err);
}

void File::Seek(std::int64_t offset, int origin, std::error_code& err) const {
  if (fseeko(stream_, off_t(offset), origin) != 0) {
    SetErrorErrno(err);
    return;
  }
  ClearError(err);
}

std::int64_t File::Tell(std::error_code& err) const {
  off_t position = ftello(stream_);
  if (position == -1) {
    SetErrorErrno(err);
    return -1;
  }
  ClearError(err);
  return std::int64_t(position);
}

std::uint64_t File::Length(std::error_code& err) const {
  struct stat info;
  // Gives the size of the whole file and leaves the position alone. Written data still in the
  // stdio buffer is not counted.
  if (fstat(fileno(stream_), &info) != 0) {
    SetErrorErrno(err);
    return 0;
  }
  ClearError(err);
  return std::uint64_t(info.st_size);
}

std::string File::ReadAll(std::error_code& err) const { return ReadAll(UINT64_MAX, err); }

std::string File::ReadAll(std::uint64_t maxSize, std::error_code& err) const {
  std::uint64_t length = Length(err);
  if (HaveError(err)) return "";
  if (length > maxSize) {
    SetErrorErrno(err, EFBIG);
    return "";
  }
  std::string out;
  try {
    if (length > out.max_size()) throw std::bad_alloc();
    // The size comes from the file system and may be huge, so a failed allocation becomes ENOMEM
    // instead of escaping as bad_alloc.
    out.resize(std::size_t(length));
  } catch (const std::bad_alloc&) {
    SetErrorErrno(err, ENOMEM);
    return "";
  }
  std::size_t count = Read(out.data(), out.size(), err);
  if (HaveError(err)) return "";
  // Reading starts at the current position, so a 100-byte file at position 40 yields 60 bytes, and
  // the unused tail is cut off.
  out.resize(count);
  return out;
}

void File::CopyTo(const File& dest, std::error_code& err) const {
  std::vector<char> chunk(kCopyChunkSize);
  while (true) {
    std::size_t count = Read(chunk.data(), chunk.size(), err);
    // A count of 0 ends the copy: 150000 bytes arrive as 65536, 65536, 18928 and then 0.
    if (HaveError(err) || count == 0) return;
    dest.Write(chunk.data(), count, err);
    if (HaveError(err)) return;
  }
}

void File::Close(std::error_code& err) {
  if (!stream_) {
    ClearError(err);
    return;
  }
  std::FILE* stream = stream_;
  // Cleared before fclose, which ends the stream's life even when it fails, so a second Close
  // cannot reach it.
  stream_ = nullptr;
  if (std::fclose(stream) != 0) {
    SetErrorErrno(err);
    return;
  }
  ClearError(err);
}

std::FILE* File::Release() {
  std::FILE* stream = stream_;
  stream_ = nullptr;
  return stream;
}

}  // namespace FS
