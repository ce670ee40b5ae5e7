/*
 * Reads zip packages through minizip, whose file access is replaced by callbacks over pread.
 * Archive::Open hands minizip a ReadingObject that holds the read position and cache.
 * ForEachMember walks the central directory and gives out entry offsets; OpenMemberAt takes such
 * an offset to open a member, and ReadCurrentMember returns its bytes and closes it. The overload
 * taking an Archive bypasses minizip's reads for plain stored members.
 */
#include "engine/filesystem/ZipReader.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "engine/filesystem/CrcFollower.h"
#include "engine/filesystem/PakPath.h"

namespace FS::Zip {
namespace {

// Bytes requested from minizip per call while reading a member whole.
constexpr std::size_t kMemberReadChunk = 1 << 20;
// Bytes per pread of a stored member: small enough that its CRC-32 runs over cached data.
constexpr std::size_t kStoredReadChunk = 256 << 10;
// Stored members from this size on have their CRC-32 computed on a thread of its own.
constexpr std::size_t kCrcFollowerThreshold = 8 << 20;
constexpr uLong kStoredMethod = 0;
constexpr uLong kEncryptedFlag = 0x1;

// The cache holds the file's bytes from cacheStart up to cacheStart + cacheLength, while position
// is where the next read begins and may lie outside that window. The descriptor is borrowed:
// CloseCallback frees this object but leaves fd open.
struct ReadingObject {
  int fd;
  char cache[kReadCacheSize];
  std::int64_t cacheStart = 0;
  std::int64_t cacheLength = 0;
  std::int64_t position = 0;
  std::int64_t fileSize = 0;
};

ReadingObject& Object(voidpf stream) { return *static_cast<ReadingObject*>(stream); }

voidpf ZCALLBACK OpenCallback(voidpf, const void* filename, int) {
  // minizip is handed the reading object where it expects a file name.
  return const_cast<void*>(filename);
}

uLong ZCALLBACK ReadCallback(voidpf, voidpf stream, void* buffer, uLong size) {
  ReadingObject& object = Object(stream);
  // Large reads go straight to the caller's buffer. The cache stays valid, because its window is
  // tied to file offsets and not to position.
  if (size > kReadCacheSize) {
    ssize_t count = pread(object.fd, buffer, size, off_t(object.position));
    if (count <= 0) return 0;
    object.position += count;
    return uLong(count);
  }
  std::int64_t end = object.position + std::int64_t(size);
  // The cache is reloaded from position unless it covers the whole request. With bytes 0 to 1023
  // cached and position at 1020, a request for 10 bytes ends at 1030, so the new window starts at
  // 1020.
  if (object.position < object.cacheStart || end > object.cacheStart + object.cacheLength) {
    ssize_t count = pread(object.fd, object.cache, kReadCacheSize, off_t(object.position));
    if (count < 0) return 0;
    object.cacheStart = object.position;
    object.cacheLength = count;
  }
  std::int64_t available = object.cacheStart + object.cacheLength - object.position;
  // Near the end of the file the window may be shorter than the request: with 4 bytes left and 10
  // wanted, 4 are copied. At or past the end nothing is.
  std::size_t copied = std::size_t(std::clamp<std::int64_t>(available, 0, std::int64_t(size)));
  std::memcpy(buffer, object.cache + (object.position - object.cacheStart), copied);
  object.position += std::int64_t(copied);
  return uLong(copied);
}

uLong ZCALLBACK WriteCallback(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellCallback(voidpf, voidpf stream) { return ZPOS64_T(Object(stream).position); }

// Only an unknown origin is refused. A position past the end is accepted and shows up later as a
// read of zero bytes.
long ZCALLBACK SeekCallback(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  ReadingObject& object = Object(stream);
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      object.position = std::int64_t(offset);
      return 0;
    case ZLIB_FILEFUNC_SEEK_CUR:
      object.position += std::int64_t(offset);
      return 0;
    case ZLIB_FILEFUNC_SEEK_END:
      object.position = object.fileSize + std::int64_t(offset);
      return 0;
    default:
      errno = EINVAL;
      return -1;
  }
}

int ZCALLBACK CloseCallback(voidpf, voidpf stream) {
  delete &Object(stream);
  return 0;
}

int ZCALLBACK ErrorCallback(voidpf, voidpf stream) {
  return Object(stream).position >= Object(stream).fileSize ? 1 : 0;
}

}  // namespace

int ReadFailure(int count) {
  // minizip's own codes start at UNZ_END_OF_LIST_OF_FILE (-100) and go down, while zlib's lie
  // between that and zero. So UNZ_CRCERROR (-105) passes unchanged, whereas Z_DATA_ERROR (-3) and
  // an early end (0) become UNZ_BADZIPFILE.
  if (count == UNZ_ERRNO || count <= UNZ_END_OF_LIST_OF_FILE) return count;
  return UNZ_BADZIPFILE;
}

Archive Archive::Open(int fd, std::error_code& err) {
  struct stat status;
  if (fstat(fd, &status) != 0) {
    SetErrorErrno(err);
    // A failed open gives an Archive with a null reader, which tests false and leaves the
    // destructor nothing to close.
    return Archive(nullptr, fd, 0);
  }
  auto* object = new ReadingObject{};
  object->fd = fd;
  object->fileSize = std::int64_t(status.st_size);

  zlib_filefunc64_def functions{};
  functions.zopen64_file = OpenCallback;
  functions.zread_file = ReadCallback;
  functions.zwrite_file = WriteCallback;
  functions.ztell64_file = TellCallback;
  functions.zseek64_file = SeekCallback;
  functions.zclose_file = CloseCallback;
  functions.zerror_file = ErrorCallback;
  // From here minizip owns the object: it closes (frees) it also when the open fails.
  unzFile file = unzOpen2_64(object, &functions);
  if (!file) {
    SetErrorZip(err, UNZ_BADZIPFILE);
    return Archive(nullptr, fd, 0);
  }
  ClearError(err);
  return Archive(file, fd, std::int64_t(status.st_size));
}

Archive::~Archive() {
  // Moving from an Archive nulls its file_, so the reader is closed once. The close reaches
  // CloseCallback, which frees the ReadingObject.
  if (file_) unzClose(file_);
}

bool IsSymlink(const unz_file_info64& info) {
  constexpr uLong kTypeMask = 0xF000;
  constexpr uLong kSymlinkType = 0xA000;
  // A link with mode 0120777 has 0xA1FF in the high half, and the mask leaves 0xA000; a regular
  // file gives 0x8000.
  return ((info.external_fa >> 16) & kTypeMask) == kSymlinkType;
}

std::string ReadCurrentMember(unzFile file, std::uint64_t size, std::error_code& err) {
  // The member is open on entry and closed on every way out, so callers must not close it again.
  if (size > kMaxPakFileSize) {
    unzCloseCurrentFile(file);
    SetErrorErrno(err, EFBIG);
    return "";
  }
  std::string contents;
  try {
    // A member declaring 100 MiB reserves 1 MiB at first, and the string is then extended at most
    // one chunk ahead of the data received.
    contents.reserve(std::size_t(std::min<std::uint64_t>(size, kMemberReadChunk)));
    while (contents.size() < size) {
      std::size_t done = contents.size();
      std::size_t chunk = std::size_t(std::min<std::uint64_t>(size - done, kMemberReadChunk));
      contents.resize(done + chunk);
      // UNZ_ERRNO refers to errno, so a value left over from an earlier call must not be mistaken
      // for the cause of this failure.
      errno = 0;
      int count = unzReadCurrentFile(file, contents.data() + done, unsigned(chunk));
      if (count <= 0) {
        unzCloseCurrentFile(file);
        SetErrorZip(err, ReadFailure(count));
        return "";
      }
      // A short read leaves the end of the chunk unfilled; cutting it off makes the next turn
      // continue right after the bytes received.
      contents.resize(done + std::size_t(count));
    }
  } catch (const std::bad_alloc&) {
    unzCloseCurrentFile(file);
    SetErrorErrno(err, ENOMEM);
    return "";
  }
  errno = 0;
  // minizip compares the CRC-32 at the close only once the whole member has been read, which the
  // loop has ensured.
  int result = unzCloseCurrentFile(file);
  if (result != UNZ_OK) {
    SetErrorZip(err, result);
    return "";
  }
  ClearError(err);
  return contents;
}

std::string ReadCurrentMember(const Archive& archive, std::uint64_t size, std::error_code& err) {
  unzFile file = archive.Get();
  unz_file_info64 info;
  errno = 0;
  // The direct path needs the bytes in the file to be the contents themselves: stored, not
  // encrypted and equal in both sizes. Anything else goes through minizip.
  if (unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
      info.compression_method != kStoredMethod || (info.flag & kEncryptedFlag) != 0 ||
      info.compressed_size != size) {
    return ReadCurrentMember(file, size, err);
  }
  auto fail = [&](auto report) {
    unzCloseCurrentFile(file);
    report();
    return std::string();
  };
  // Checked before anything is allocated: the bytes must really be in the file.
  std::uint64_t start = unzGetCurrentFileZStreamPos64(file);
  if (size > kMaxPakFileSize) return fail([&] { SetErrorErrno(err, EFBIG); });
  // Subtracting only after start is known to be within the file avoids wraparound, which start +
  // size could suffer. In a file of 1000 bytes with start 900, a size of 100 passes and 101 is
  // refused.
  if (start > std::uint64_t(archive.FileSize()) ||
      size > std::uint64_t(archive.FileSize()) - start) {
    return fail([&] { SetErrorZip(err, UNZ_BADZIPFILE); });
  }

  // Sized whole, then read chunk by chunk, so that the checksum of each chunk overlaps the read of
  // the next. The storage never moves.
  const std::size_t total = std::size_t(size);
  // Declared before follower and therefore destroyed after it, so on an early return the storage
  // outlives the object that reads from it.
  std::string contents;
  try {
    contents.resize(total);
  } catch (const std::bad_alloc&) {
    return fail([&] { SetErrorErrno(err, ENOMEM); });
  }
  char* const buffer = contents.data();
  // A large member's CRC-32 is computed beside the reads; a small one's right after each read,
  // while the bytes are still in the cache.
  std::optional<CrcFollower> follower;
  if (total >= kCrcFollowerThreshold) {
    // If the thread cannot be started, follower stays empty and the loop below computes the CRC-32
    // itself.
    try {
      follower.emplace(buffer);
    } catch (const std::system_error&) {
    }
  }
  uLong crc = crc32(0, nullptr, 0);
  for (std::size_t done = 0; done < total;) {
    ssize_t count = pread(archive.Descriptor(), buffer + done,
                          std::min(total - done, kStoredReadChunk), off_t(start + done));
    // An interrupted read has delivered nothing, so the same range is requested again.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      // Taken before the close, which may change it.
      int readErrno = errno;
      return fail([&] { SetErrorErrno(err, readErrno); });
    }
    // A member that ends early is a bad package, not a failed read.
    if (count == 0) return fail([&] { SetErrorZip(err, UNZ_BADZIPFILE); });
    if (follower) {
      // The argument counts all bytes ready from the start of the buffer, not just this chunk;
      // bytes already announced are not written again.
      follower->Advance(done + std::size_t(count));
    } else {
      crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer + done), uInt(count));
    }
    done += std::size_t(count);
  }
  if (follower) crc = follower->Finish();
  errno = 0;
  int result = unzCloseCurrentFile(file);
  if (result != UNZ_OK) {
    SetErrorZip(err, result);
    return "";
  }
  // minizip did not deliver these bytes, so its close could not verify them and the comparison is
  // made here.
  if (crc != info.crc) {
    SetErrorZip(err, UNZ_CRCERROR);
    return "";
  }
  ClearError(err);
  return contents;
}

bool OpenMemberAt(unzFile file, std::uint64_t offset, unz_file_info64& info, std::error_code& err) {
  errno = 0;
  int result = unzSetOffset64(file, offset);
  // The offset must come from unzGetOffset64 on the same archive, as ForEachMember supplies it.
  // The member is opened before its entry is read, so a failure of that later step has to close
  // it.
  if (result == UNZ_OK) result = unzOpenCurrentFile(file);
  if (result != UNZ_OK) {
    SetErrorZip(err, result);
    return false;
  }
  errno = 0;
  result = unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0);
  if (result != UNZ_OK) {
    unzCloseCurrentFile(file);
    SetErrorZip(err, result);
    return false;
  }
  ClearError(err);
  return true;
}

bool ForEachMember(unzFile file, const MemberVisitor& visit, std::error_code& err) {
  unz_global_info64 global;
  errno = 0;
  int result = unzGetGlobalInfo64(file, &global);
  if (result != UNZ_OK) {
    SetErrorZip(err, result);
    return false;
  }
  // An empty archive has no first entry to go to, so it succeeds here without a visit.
  if (global.number_entry == 0) {
    ClearError(err);
    return true;
  }
  std::vector<char> nameBuffer(kMaxMemberNameLength + 1);
  errno = 0;
  result = unzGoToFirstFile(file);
  for (ZPOS64_T entry = 0;; ++entry) {
    unz_file_info64 info;
    if (result == UNZ_OK) {
      errno = 0;
      result = unzGetCurrentFileInfo64(file, &info, nameBuffer.data(), uLong(nameBuffer.size()),
                                       nullptr, 0, nullptr, 0);
    }
    // One check serves both the move to this entry, made before the loop or at the end of the
    // previous turn, and the reading of the entry.
    if (result != UNZ_OK) {
      SetErrorZip(err, result);
      return false;
    }
    // minizip terminates a name only if it is shorter than the buffer; this covers one that fills
    // it.
    nameBuffer.back() = '\0';
    if (!visit(std::string(nameBuffer.data()), info, unzGetOffset64(file))) break;
    // Stopping by count avoids stepping past the last entry, where minizip's end-of-list code
    // would look like a failure. With 3 entries the loop ends at entry 2.
    if (entry + 1 >= global.number_entry) break;
    errno = 0;
    result = unzGoToNextFile(file);
  }
  ClearError(err);
  return true;
}

}  // namespace FS::Zip
