// Majors 1 and 2 of the common services: the module's error report and command text, its file
// handles under "game/" in the home path and on packaged files, listings, package queries, shared
// memory and crash dumps.
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "common/ipc/SharedMemory.h"
#include "common/vm/ServiceMessages.h"
#include "engine/core/startup/CrashDump.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/filesystem/FileHandles.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/Path.h"
#include "engine/vm/CommonVMServices.h"

namespace VM {
namespace {

// Larger reads from a module are cut to this (a short read, as at the end of a file), so that a
// module cannot make the engine reserve any amount it names.
constexpr uint32_t kMaxModuleReadLength = 16 * 1024 * 1024;
// The largest listing buffer a module may ask for.
constexpr uint32_t kMaxModuleListBufferSize = 1024 * 1024;
// Larger crash dumps are not written.
constexpr std::size_t kMaxCrashDumpSize = 0x90000;
// Larger files are not opened for reading.
constexpr std::uint64_t kMaxModuleFileSize = 1000000000;
// ListFiles answers this path with a count of 0 and a zeroed buffer, without reading the packages
// or the home path.
constexpr std::string_view kModListPath = "$modlist";

// Message fields for positions and lengths are 32 bits wide, so a larger value sticks at the limit
// instead of wrapping: 3000000000 is reported as 2147483647.
int32_t ClampToInt32(int64_t value) {
  return int32_t(value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value);
}

// A fresh handle with path open in the home path for reading; 0 and -1 when it cannot be opened.
std::pair<int32_t, uint32_t> OpenForReading(const std::string& path) {
  // A failed open returns before isOpen is set and leaves the handle unclosed; only the exits
  // after that point have an open file to give back.
  const fsHandle_t handle = FS_AllocHandle();
  fsHandleData_t& entry = FS_HandleData(handle);
  std::error_code err;
  FS::File file = FS::HomePath::OpenFile(path, FS::OpenMode::MODE_READ, err);
  if (err) {
    Log::Debug("Failed to open '%s' for reading: %s", path, err.message());
    return {-1, 0};
  }
  entry.file = std::move(file);
  entry.isOpen = true;
  const std::uint64_t length = entry.file.Length(err);
  // The limit keeps the cast in the final return lossless, as 1000000000 is below INT32_MAX. The
  // entry is already open here, so this exit must close the handle, also when the length could not
  // be read.
  if (err || length > kMaxModuleFileSize) {
    Log::Warn("FS_SV_FOpenFileRead: Failed to open '%s' for reading: size %d is too large", path,
              length);
    FS_FCloseFile(handle);
    return {-1, 0};
  }
  return {int32_t(length), uint32_t(handle)};
}

// Gives 0, not the file's length, as the result of a successful open, and -1 with handle 0 when it
// fails. flushEachWrite is kept in the entry's forceFlush, so it outlives this call; OpenGameFile
// sets it for AppendSync only.
std::pair<int32_t, uint32_t> OpenForAppending(const std::string& path, bool flushEachWrite) {
  const fsHandle_t handle = FS_AllocHandle();
  fsHandleData_t& entry = FS_HandleData(handle);
  std::error_code err;
  FS::File file = FS::HomePath::OpenFile(path, FS::OpenMode::MODE_APPEND, err);
  if (err) {
    Log::Notice("Failed to open '%s' for appending: %s", path, err.message());
    return {-1, 0};
  }
  entry.file = std::move(file);
  entry.isOpen = true;
  entry.forceFlush = flushEachWrite;
  return {0, uint32_t(handle)};
}

// Failures are logged and not dropped, so the module's call still completes. The name joins the
// module's name and the milliseconds since the epoch, which keeps dumps taken at different times
// apart.
void WriteCrashDump(const std::string& vmName, const std::vector<uint8_t>& dump) {
  // A dump of exactly 0x90000 bytes, 589824, is still written.
  if (dump.size() > kMaxCrashDumpSize) {
    Log::Warn("Ignoring NaCl crash dump request: size too large");
    return;
  }
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  const std::string fileName = Str::Format("crash-nacl-%s-%lld.dmp", vmName, ms);
  const std::string path = FS::Path::Join(Sys::CrashDumpPath(), fileName);
  std::error_code err;
  FS::File file = FS::RawPath::OpenFile(path, FS::OpenMode::MODE_WRITE, err);
  // Each step runs only while err is clear, so the warning below shows the first failure. Close is
  // part of the chain because an error may surface only there.
  if (!err) file.Write(dump.data(), dump.size(), err);
  if (!err) file.Close(err);
  if (err) {
    Log::Warn("Error while writing crash dump: %s", err.message());
    return;
  }
  Log::Notice("Wrote crash dump to %s", path);
}

}  // namespace

// Turns a handle number sent by the module into one checked against owner_. Numbers above INT_MAX
// have no int value and all become -1 before the check, for example 0x80000000. Read, write, seek,
// tell, length and close go through here before they touch the handle table.
int CommonVMServices::OwnHandle(uint32_t handle) const {
  const fsHandle_t number = handle > uint32_t(INT_MAX) ? -1 : fsHandle_t(handle);
  return FS_CheckHandleOwner(number, owner_);
}

// The first value depends on the request. Without a handle, Read gives 1 or 0 for whether the file
// exists, and other modes give -1. With a handle, Read gives the length, and writing or appending
// gives 0. A failed open gives -1 and handle 0.
std::pair<int32_t, uint32_t> CommonVMServices::OpenGameFile(const std::string& name,
                                                            bool wantHandle, uint32_t mode) {
  const std::string path = FS::Path::Join("game", name);
  // This must come before the cast and relies on WriteViaTemp being the highest mode. The switch
  // below has no default, so an unknown mode would leave opened at {0, 0}, a success without a
  // handle.
  if (mode > uint32_t(FileMode::WriteViaTemp)) {
    Sys::Drop("FS_Game_FOpenFileByMode: bad mode %s", std::to_string(mode));
  }
  const auto fileMode = FileMode(mode);
  if (!wantHandle) {
    if (fileMode == FileMode::Read) return {FS::HomePath::FileExists(path) ? 1 : 0, 0};
    // Writing needs a handle to write through; nothing is created without one.
    return {-1, 0};
  }
  std::pair<int32_t, uint32_t> opened;
  switch (fileMode) {
    case FileMode::Read:
      opened = OpenForReading(path);
      break;
    case FileMode::Write:
    case FileMode::WriteViaTemp: {
      // This call reports failure as handle 0, which is translated here to the -1 that the other
      // modes use.
      const fsHandle_t handle = FS_FOpenFileWrite(path, fileMode == FileMode::WriteViaTemp);
      opened = {handle != 0 ? 0 : -1, uint32_t(handle)};
      break;
    }
    case FileMode::Append:
    case FileMode::AppendSync:
      opened = OpenForAppending(path, fileMode == FileMode::AppendSync);
      break;
  }
  // Handle 0 means the open failed, so there is no entry to mark. The owner stored here is the one
  // OwnHandle passes to the check on later calls.
  if (opened.second != 0) FS_CheckHandle(fsHandle_t(opened.second), false).owner = owner_;
  return opened;
}

// Fills a buffer of exactly bufferSize bytes with names, each ended by a zero byte, and returns
// how many fit. Packaged names come first, then those of the home path. Nothing removes
// duplicates, so a name present in both is listed and counted twice.
std::pair<uint32_t, std::vector<uint8_t>> CommonVMServices::ListFiles(const std::string& path,
                                                                      const std::string& extension,
                                                                      uint32_t bufferSize,
                                                                      bool recursive) {
  if (bufferSize > kMaxModuleListBufferSize) {
    Sys::Drop("VM '%s' asked for a file list of %u bytes, more than the %u allowed", name_,
              bufferSize, kMaxModuleListBufferSize);
  }
  std::vector<uint8_t> buffer(bufferSize, 0);
  uint32_t count = 0;
  std::size_t used = 0;
  bool full = false;
  // An extension of "/" asks for directories, whose entries end in "/". With any other extension,
  // the empty one included, directories are left out.
  const bool wantDirectories = extension == "/";
  auto add = [&](const std::string& entry) {
    if (!extension.empty() && !Str::IsSuffix(extension, entry)) return;
    const bool isDirectory = !entry.empty() && entry.back() == '/';
    if (isDirectory != wantDirectories || entry.empty()) return;
    // A directory's "/" makes room for the terminator.
    const std::size_t length = entry.size() + (isDirectory ? 0 : 1);
    // used never exceeds bufferSize, so the subtraction cannot wrap. With 10 bytes, "a.txt" takes
    // 6 and leaves 4; "b.txt" needs 6, so full is set and the count stays 1. No name is ever cut
    // short.
    if (length > bufferSize - used) {
      full = true;
      return;
    }
    // For "maps/" the length is 5: four bytes are copied and the fifth becomes the zero. For
    // "a.txt" five bytes are copied and the zero makes six.
    std::memcpy(buffer.data() + used, entry.data(), entry.size() - (isDirectory ? 1 : 0));
    buffer[used + length - 1] = 0;
    used += length;
    ++count;
  };
  if (path == kModListPath) return {count, std::move(buffer)};

  try {
    FS::PakPath::DirectoryRange packaged =
        recursive ? FS::PakPath::ListFilesRecursive(path) : FS::PakPath::ListFiles(path);
    for (const std::string& entry : packaged) {
      add(entry);
      // The listing ends at the first name that does not fit, even if a shorter one would follow,
      // and the home path is then skipped too.
      if (full) break;
    }
  } catch (const std::exception&) {
    // This source ends here; the home path is still listed.
  }
  if (!full) {
    std::error_code err;
    for (const std::string& entry : FS::HomePath::ListFiles(FS::Path::Join("game", path), err)) {
      add(entry);
      if (full) break;
    }
  }
  return {count, std::move(buffer)};
}

// Each case hands reader to HandleMsg, which unpacks the arguments for the handler and replies
// with what the handler stores in its trailing reference parameters. A Sys::Drop inside a handler
// leaves by exception.
void CommonVMServices::HandleMiscSyscall(uint32_t minor, IPC::Reader& reader,
                                         IPC::Channel& channel) {
  switch (Id(kMiscMajor, minor)) {
    case ErrorMsg::id:
      channel.HandleMsg<ErrorMsg>(
          reader, [this](std::string& text) { Sys::Drop("%s VM: %s", name_, text); });
      break;
    case SendConsoleCommandMsg::id:
      // The text is only queued here; it does not run during the module's call.
      channel.HandleMsg<SendConsoleCommandMsg>(
          reader, [this](std::string& text) { environment_.QueueAtEnd(text, true); });
      break;
    case FSFOpenFileMsg::id:
      channel.HandleMsg<FSFOpenFileMsg>(
          reader, [this](std::string& name, bool wantHandle, uint32_t mode, int32_t& result,
                         uint32_t& handle) {
            std::tie(result, handle) = OpenGameFile(name, wantHandle, mode);
          });
      break;
    case FSOpenPakFileMsg::id:
      channel.HandleMsg<FSOpenPakFileMsg>(
          reader, [this](std::string& name, int32_t& result, uint32_t& handle) {
            // The failure reply is set first, so a name that no package holds can simply return.
            result = -1;
            handle = 0;
            if (!FS::PakPath::FileExists(name)) return;
            fsHandle_t opened = 0;
            result = FS_FOpenFileRead(name, &opened);
            if (opened != 0) FS_CheckHandle(opened, false).owner = owner_;
            handle = uint32_t(opened);
          });
      break;
    case FSReadMsg::id:
      channel.HandleMsg<FSReadMsg>(reader, [this](uint32_t handle, uint32_t length,
                                                  std::vector<uint8_t>& data, int32_t& result) {
        const int own = OwnHandle(handle);
        // A length of 0xFFFFFFFF is cut to 16777216, which also keeps the cast to int below in
        // range.
        data.resize(length < kMaxModuleReadLength ? length : kMaxModuleReadLength);
        result = FS_Read(data.data(), int(data.size()), own);
        // The reply carries only the bytes really read. A result of 0 or less sends empty data,
        // and the module sees the reason in result.
        data.resize(result > 0 ? std::size_t(result) : 0);
      });
      break;
    case FSWriteMsg::id:
      channel.HandleMsg<FSWriteMsg>(
          reader, [this](uint32_t handle, std::vector<uint8_t>& data, int32_t& result) {
            const int own = OwnHandle(handle);
            result = FS_Write(data.data(), int(data.size()), own);
          });
      break;
    case FSSeekMsg::id:
      channel.HandleMsg<FSSeekMsg>(
          reader, [this](uint32_t handle, int32_t offset, uint32_t origin, int32_t& result) {
            const int own = OwnHandle(handle);
            // An origin too large for int is passed as -1, so the conversion never wraps.
            result = FS_Seek(own, offset, origin > uint32_t(INT_MAX) ? -1 : int(origin));
          });
      break;
    case FSTellMsg::id:
      channel.HandleMsg<FSTellMsg>(reader, [this](uint32_t handle, int32_t& position) {
        position = ClampToInt32(FS_FTell(OwnHandle(handle)));
      });
      break;
    case FSFileLengthMsg::id:
      channel.HandleMsg<FSFileLengthMsg>(reader, [this](uint32_t handle, int32_t& length) {
        const fsHandleData_t& entry = FS_CheckHandle(OwnHandle(handle), false);
        // A packaged file's contents are held in fileData, so its length is that size; other
        // handles have to ask the file itself.
        if (entry.isPakFile) {
          length = ClampToInt32(int64_t(entry.fileData.size()));
          return;
        }
        std::error_code err;
        const std::uint64_t fileLength = entry.file.Length(err);
        if (err) {
          Log::Notice("Failed to get file length: %s", err.message());
          length = 0;
          return;
        }
        length = ClampToInt32(int64_t(fileLength));
      });
      break;
    case FSCloseMsg::id:
      channel.HandleMsg<FSCloseMsg>(reader,
                                    [this](uint32_t handle) { FS_FCloseFile(OwnHandle(handle)); });
      break;
    case FSListFilesMsg::id:
    case FSListFilesRecursiveMsg::id: {
      // Both messages are unpacked as FSListFilesMsg, so their arguments and replies must keep the
      // same layout; the id decides only about recursion.
      const bool recursive = Id(kMiscMajor, minor) == FSListFilesRecursiveMsg::id;
      channel.HandleMsg<FSListFilesMsg>(
          reader, [&](std::string& path, std::string& extension, uint32_t bufferSize,
                      uint32_t& count, std::vector<uint8_t>& names) {
            std::tie(count, names) = ListFiles(path, extension, bufferSize, recursive);
          });
      break;
    }
    case FSPakExistsMsg::id:
      channel.HandleMsg<FSPakExistsMsg>(
          reader, [](std::string& name, bool& exists) { exists = FS::FindPak(name) != nullptr; });
      break;
    case FSLoadPakMsg::id:
      channel.HandleMsg<FSLoadPakMsg>(
          reader, [](std::string& name, std::string& pathPrefix, bool& loaded) {
            const FS::PakInfo* pak = FS::FindPak(name);
            // Set before the lookup so that an unknown package answers false. A failed load is
            // likewise reported only through this value.
            loaded = false;
            if (pak == nullptr) return;
            std::error_code err;
            FS::PakPath::LoadPak(*pak, std::nullopt, pathPrefix, false, err);
            loaded = !err;
          });
      break;
    default:
      // The message names the wrong major, but it is the one these modules have always seen.
      Sys::Drop("Bad log syscall number '%d' for VM '%s'", minor, name_);
  }
}

void CommonVMServices::HandleSystemSyscall(uint32_t minor, IPC::Reader& reader,
                                           IPC::Channel& channel) {
  switch (Id(kSystemMajor, minor)) {
    case CreateSharedMemoryMsg::id:
      channel.HandleMsg<CreateSharedMemoryMsg>(reader, [](uint32_t size, IPC::Descriptor& memory) {
        // Rounds up to a whole number of granules. With granules of 4096, 4097 becomes 8192, while
        // 0 stays 0. The 64-bit sum cannot wrap, even for a size of 0xFFFFFFFF.
        const uint64_t rounded = (uint64_t(size) + kSharedMemoryGranularity - 1) /
                                 kSharedMemoryGranularity * kSharedMemoryGranularity;
        IPC::UniqueFd fd;
        // Zero and sizes beyond SIZE_MAX never reach Create. The second can happen where size_t
        // has 32 bits, when a size near 4 GiB is rounded up.
        if (rounded != 0 && rounded <= SIZE_MAX) fd = IPC::SharedMemory::Create(rounded);
        if (!fd.Valid()) {
          // errno is meaningful only if Create ran, so the two sizes refused above get codes of
          // their own.
          const int error = rounded == 0 ? EINVAL : rounded > SIZE_MAX ? ENOMEM : errno;
          Sys::Drop("IPC: Failed to create shared memory object of size %zu: %s", rounded,
                    std::generic_category().message(error));
        }
        // The module is told the rounded size, not the one it asked for, and the descriptor takes
        // over ownership of fd.
        memory = IPC::Descriptor{std::move(fd), IPC::kSharedMemoryTag, rounded, 0};
      });
      break;
    case CrashDumpMsg::id:
      channel.HandleMsg<CrashDumpMsg>(
          reader, [this](std::vector<uint8_t>& dump) { WriteCrashDump(name_, dump); });
      break;
    default:
      // Answering nothing would leave an in-process module, which waits without a timeout, and the
      // engine waiting on each other.
      Sys::Drop("Bad system syscall number '%d' for VM '%s'", minor, name_);
  }
}

}  // namespace VM
