/*
 * Keeps a fixed table of open files and translates integer handles into operations on either a
 * memory buffer or a disk stream. An open function takes a free entry from FS_AllocHandle, fills
 * in its data or stream, and marks it open on success; later calls reach the entry through
 * FS_CheckHandle, and isPakFile picks the branch. For a temporary write, renamePath and
 * writeFailed carry state from the open to the close, where they decide whether the target is
 * replaced.
 */
#include "engine/filesystem/FileHandles.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/filesystem/FSConfig.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/RawPath.h"
#include "engine/filesystem/SearchPaths.h"

namespace {

// Opening, moving and deleting a temporary file each append this suffix to the target's name, so
// they have to agree on it.
constexpr std::string_view kTemporarySuffix = ".tmp";

// Entry 0 is never used. At exit the entries' destructors close their streams, ignoring errors.
std::array<fsHandleData_t, kMaxFileHandles>& Table() {
  static std::array<fsHandleData_t, kMaxFileHandles> table;
  return table;
}

void DeleteTemporaryFile(const std::string& renamePath) {
  std::error_code ignored;
  FS::RawPath::DeleteFile(renamePath + std::string(kTemporarySuffix), ignored);
}

// Positions of packaged files are not clamped, but must not overflow.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // An overflow goes in the direction of b: with a at 5 and b at the maximum the result is the
  // maximum, while a negative b gives the minimum.
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

// Unlike FS_CheckHandle this does not ask for an open entry, so a caller can fill one just given
// out by FS_AllocHandle. A handle out of range, 0 included, goes to Sys::Error rather than
// Sys::Drop.
fsHandleData_t& FS_HandleData(fsHandle_t handle) {
  if (handle <= 0 || handle >= kMaxFileHandles)
    Sys::Error("FS_HandleData: invalid handle %d", handle);
  return Table()[std::size_t(handle)];
}

// The entry stays free until the caller sets isOpen. Two calls in a row without that return the
// same handle, and an open that fails has nothing to give back.
fsHandle_t FS_AllocHandle() {
  for (fsHandle_t handle = 1; handle < kMaxFileHandles; ++handle) {
    fsHandleData_t& entry = Table()[std::size_t(handle)];
    if (entry.isOpen) continue;
    // A fresh entry, owned by the engine, whatever the last user left in it.
    entry = fsHandleData_t();
    return handle;
  }
  Sys::Drop("FS_AllocHandle: none free");
}

fsHandleData_t& FS_CheckHandle(fsHandle_t handle, bool writing) {
  // Handle 0 passes this range test, but entry 0 is not handed out, so it drops as a closed
  // handle; callers that accept 0 test for it first.
  if (handle < 0 || handle >= kMaxFileHandles) Sys::Drop("FS_CheckHandle: invalid handle");
  fsHandleData_t& entry = Table()[std::size_t(handle)];
  if (!entry.isOpen) Sys::Drop("FS_CheckHandle: closed handle");
  if (writing && entry.isPakFile) Sys::Drop("FS_CheckHandle: writing to file in pak");
  return entry;
}

fsHandle_t FS_CheckHandleOwner(fsHandle_t handle, int owner) {
  if (handle == 0) return 0;
  if (FS_CheckHandle(handle, false).owner != owner) {
    Sys::Drop("VM %d tried to access file handle it doesn't own", owner);
  }
  return handle;
}

int FS_FOpenFileRead(std::string_view name, fsHandle_t* handle) {
  if (!handle) return FS::PakPath::FileExists(name) || FS::HomePath::FileExists(name) ? 1 : 0;

  *handle = FS_AllocHandle();
  fsHandleData_t& entry = Table()[std::size_t(*handle)];
  std::error_code err;
  std::uint64_t length = 0;
  // A name found in the packages is not looked for under the home path, even when reading it from
  // the package fails.
  if (FS::PakPath::FileExists(name)) {
    std::string data = FS::PakPath::ReadFile(name, err);
    if (!err) {
      entry.fileData = std::move(data);
      entry.isPakFile = true;
      entry.isOpen = true;
      length = entry.fileData.size();
    }
  } else {
    FS::File file = FS::HomePath::OpenFile(name, FS::OpenMode::MODE_READ, err);
    // A length that cannot be read counts as a failed open: the stream stays with the local object
    // and the entry stays free.
    if (!err) length = file.Length(err);
    if (!err) {
      entry.file = std::move(file);
      entry.isOpen = true;
    }
  }
  if (err) {
    Log::Debug("Failed to open '%s' for reading: %s", name, err.message());
    *handle = 0;
    return -1;
  }
  // The entry is already open here, so FS_FCloseFile can release the buffer or stream in the usual
  // way.
  if (length > FS::kMaxPakFileSize) {
    Log::Warn("FS_FOpenFileRead: Failed to open '%s' for reading: size %d is too large", name,
              length);
    FS_FCloseFile(*handle);
    *handle = 0;
    return -1;
  }
  return int(length);
}

fsHandle_t FS_FOpenFileWrite(std::string_view name, bool temporary) {
  fsHandle_t handle = FS_AllocHandle();
  fsHandleData_t& entry = Table()[std::size_t(handle)];
  // A name that is valid with ".tmp" appended is valid without it.
  std::string openName(name);
  if (temporary) openName += kTemporarySuffix;
  std::error_code err;
  FS::File file = FS::HomePath::OpenWrite(openName, err);
  if (err) {
    Log::Notice("Failed to open '%s' for writing: %s", name, err.message());
    return 0;
  }
  entry.file = std::move(file);
  entry.isOpen = true;
  // For the name "a.cfg" the stream writes "a.cfg.tmp" while renamePath ends in "a.cfg". The full
  // path is stored because closing works through RawPath; OpenWrite has accepted the name by then.
  if (temporary) entry.renamePath = FS::Path::Join(FS::GetHomePath(), name);
  return handle;
}

int FS_Read(void* buffer, int length, fsHandle_t handle) {
  fsHandleData_t& entry = FS_CheckHandle(handle, false);
  if (length < 0) Sys::Drop("FS_Read: invalid length");
  if (entry.isPakFile) {
    std::int64_t size = std::int64_t(entry.fileData.size());
    // With 10 bytes of data, filePos 8 and length 5, the read copies min(5, 2) = 2 bytes and
    // leaves filePos at 10; the next read returns 0 here.
    if (length == 0 || entry.filePos < 0 || entry.filePos >= size) return 0;
    std::int64_t count = std::min<std::int64_t>(length, size - entry.filePos);
    std::memcpy(buffer, entry.fileData.data() + entry.filePos, std::size_t(count));
    entry.filePos += count;
    return int(count);
  }
  std::error_code err;
  std::size_t count = entry.file.Read(buffer, std::size_t(length), err);
  if (err) {
    Log::Notice("FS_Read failed: %s", err.message());
    return 0;
  }
  return int(count);
}

int FS_Write(const void* buffer, int length, fsHandle_t handle) {
  fsHandleData_t& entry = FS_CheckHandle(handle, true);
  // Taken as a size, a negative length would read far beyond the buffer.
  if (length < 0) Sys::Drop("FS_Write: invalid length");
  std::error_code err;
  entry.file.Write(buffer, std::size_t(length), err);
  // A failed flush counts as a failed write, although the stream has already taken the bytes.
  if (!err && entry.forceFlush) entry.file.Flush(err);
  if (err) {
    // Later successful writes do not clear this flag, since one gap is enough to spoil the
    // temporary file. FS_AllocHandle resets it when the entry is reused.
    entry.writeFailed = true;
    Log::Notice("FS_Write failed: %s", err.message());
    return 0;
  }
  return length;
}

int FS_Seek(fsHandle_t handle, std::int64_t offset, int origin) {
  fsHandleData_t& entry = FS_CheckHandle(handle, false);
  if (origin != FS_SEEK_CUR && origin != FS_SEEK_END && origin != FS_SEEK_SET) {
    Sys::Drop("Bad origin in FS_Seek");
  }
  if (entry.isPakFile) {
    if (origin == FS_SEEK_CUR) {
      entry.filePos = SaturatingAdd(entry.filePos, offset);
    } else if (origin == FS_SEEK_END) {
      // With 10 bytes of data, an offset of -4 gives position 6 and an offset of 3 gives 13, where
      // FS_Read returns 0 bytes.
      entry.filePos = SaturatingAdd(std::int64_t(entry.fileData.size()), offset);
    } else {
      entry.filePos = offset;
    }
    return 0;
  }
  // The value must be translated: 0 means the current position here, but the start of the file in
  // stdio.
  int standardOrigin = origin == FS_SEEK_CUR   ? SEEK_CUR
                       : origin == FS_SEEK_END ? SEEK_END
                                               : SEEK_SET;
  std::error_code err;
  entry.file.Seek(offset, standardOrigin, err);
  if (err) {
    Log::Notice("FS_Seek failed: %s", err.message());
    return -1;
  }
  return 0;
}

std::int64_t FS_FTell(fsHandle_t handle) {
  fsHandleData_t& entry = FS_CheckHandle(handle, false);
  if (entry.isPakFile) return entry.filePos;
  std::error_code err;
  std::int64_t position = entry.file.Tell(err);
  if (err) {
    Log::Notice("FS_FTell failed: %s", err.message());
    return -1;
  }
  return position;
}

int FS_FCloseFile(fsHandle_t handle) {
  if (handle == 0) return 0;
  fsHandleData_t& entry = FS_CheckHandle(handle, false);
  // Cleared before closing, so the entry can be reused even when the close or the replacement
  // fails below.
  entry.isOpen = false;
  if (entry.isPakFile) {
    // Swapping with an empty string frees the file's memory at once; clear() would keep the
    // capacity in the table.
    std::string().swap(entry.fileData);
    return 0;
  }
  // Moving out of an optional leaves it holding a value, so it is exchanged for nullopt to end the
  // entry's temporary state.
  std::optional<std::string> renamePath = std::exchange(entry.renamePath, std::nullopt);
  std::error_code err;
  entry.file.Close(err);
  if (err) Log::Notice("Failed to close file: %s", err.message());
  // For a direct write the result reflects the close alone; an earlier failed write was reported
  // by FS_Write itself.
  if (!renamePath) return err ? -1 : 0;

  // After any failed write, flush or close the temporary file may be truncated: the target keeps
  // its old contents instead.
  if (err || entry.writeFailed) {
    Log::Notice("Failed to replace file %s: %s", *renamePath,
                err ? err.message() : std::string("a write to it failed"));
    DeleteTemporaryFile(*renamePath);
    return -1;
  }
  // The destination comes first, then the source. The stream was closed above, so its buffered
  // data is written out before the temporary file takes the target's name.
  FS::RawPath::MoveFile(*renamePath, *renamePath + std::string(kTemporarySuffix), err);
  if (err) {
    Log::Notice("Failed to replace file %s: %s", *renamePath, err.message());
    return -1;
  }
  return 0;
}

int FS_ReadFile(std::string_view name, void** buffer) {
  fsHandle_t handle;
  int length = FS_FOpenFileRead(name, &handle);
  if (length < 0) {
    if (buffer) *buffer = nullptr;
    return -1;
  }
  // A length of 5 allocates 6 bytes, and FS_Read is asked for at most 5, so the last byte stays 0.
  // An empty file still gets a buffer of one byte. The length returned is the one found at the
  // open, even if the read came up short.
  if (buffer) {
    // Zeroed, so that a file that shrank meanwhile leaves no stale bytes.
    char* data = new char[std::size_t(length) + 1]();
    FS_Read(data, length, handle);
    *buffer = data;
  }
  FS_FCloseFile(handle);
  return length;
}

// The cast restores the type that FS_ReadFile allocated; deleting an array through void* is
// undefined.
void FS_FreeFile(void* buffer) { delete[] static_cast<char*>(buffer); }

// Writes straight to the target without a handle, so it works even with a full table.
void FS_WriteFile(std::string_view name, const void* buffer, int length) {
  if (length < 0) Sys::Drop("FS_WriteFile: invalid length");
  std::error_code err;
  FS::File file = FS::HomePath::OpenWrite(name, err);
  if (!err) file.Write(buffer, std::size_t(length), err);
  // Closing explicitly lets an error from the last buffered bytes reach err; the first failure
  // skips the remaining steps.
  if (!err) file.Close(err);
  if (err) Log::Notice("Failed to write file '%s': %s", name, err.message());
}

int FS_Delete(std::string_view name) {
  std::error_code err;
  FS::HomePath::DeleteFile(name, err);
  if (err) Log::Notice("Failed to delete file '%s': %s", name, err.message());
  return 0;
}

char** FS_ListFiles(std::string_view directory, const char* extension, int* numFiles) {
  const bool directoriesOnly = extension && std::string_view(extension) == "/";
  std::vector<std::string> names;
  auto consider = [&](const std::string& entry) {
    if (extension && !entry.ends_with(extension)) return;
    bool isDirectory = entry.ends_with('/');
    // With extension "/" the entry "maps/" passes and is stored as "maps". With a null or other
    // extension directories are left out, so a listing does not mix the two kinds.
    if (isDirectory != directoriesOnly) return;
    names.push_back(isDirectory ? entry.substr(0, entry.size() - 1) : entry);
  };
  // Names are not deduplicated: one present both in the packages and under the home path appears
  // twice, the packaged one first.
  for (const std::string& entry : FS::PakPath::ListFiles(directory)) consider(entry);
  // A missing or unreadable directory ends its listing quietly.
  std::error_code err;
  for (const std::string& entry : FS::HomePath::ListFiles(directory, err)) consider(entry);

  // The list and each string are separate allocations. The extra slot holds the terminating null,
  // which is all that an empty result contains.
  char** list = new char*[names.size() + 1];
  for (std::size_t i = 0; i < names.size(); ++i) {
    list[i] = new char[names[i].size() + 1];
    std::memcpy(list[i], names[i].c_str(), names[i].size() + 1);
  }
  list[names.size()] = nullptr;
  if (numFiles) *numFiles = int(names.size());
  return list;
}

void FS_FreeFileList(char** list) { T_FreeStringArray(list); }

void FS_CloseOwnerHandles(int owner) {
  int closed = 0;
  for (fsHandle_t handle = 1; handle < kMaxFileHandles; ++handle) {
    fsHandleData_t& entry = Table()[std::size_t(handle)];
    if (!entry.isOpen || entry.owner != owner) continue;
    ++closed;
    if (!entry.renamePath) {
      FS_FCloseFile(handle);
      continue;
    }
    // An unfinished temporary write is abandoned: the target keeps its old contents.
    std::error_code ignored;
    // Closed directly, because FS_FCloseFile would move the temporary file onto the target if no
    // write had failed.
    entry.file.Close(ignored);
    DeleteTemporaryFile(*std::exchange(entry.renamePath, std::nullopt));
    entry.isOpen = false;
  }
  FS::fsLogger.Verbose("Closed %d outstanding handles for owner %d", closed, owner);
}
