// The messages of the common engine services that both gamelogic modules use: miscellaneous calls
// and file handles (major 1), system services (2), commands (3), cvars (4), log (5), the
// filesystem (6) and the cgame command buffer (7). The engine serves them in src/engine/vm; the
// module side calls them through common/vm/EngineServices.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/ipc/CommonMessages.h"
#include "common/ipc/Descriptor.h"
#include "common/ipc/Message.h"
#include "common/ipc/Serialize.h"
#include "engine/filesystem/PakInfo.h"

namespace VM {

using IPC::Id;
using IPC::Message;
using IPC::Reply;
using IPC::SyncMessage;

// Major 1: miscellaneous calls and the integer file handles.
using ErrorMsg = Message<Id(kMiscMajor, 0), std::string>;
using SendConsoleCommandMsg = Message<Id(kMiscMajor, 1), std::string>;
// name, wantHandle, mode -> result, handle
using FSFOpenFileMsg =
    SyncMessage<Message<Id(kMiscMajor, 2), std::string, bool, uint32_t>, Reply<int32_t, uint32_t>>;
using FSOpenPakFileMsg =
    SyncMessage<Message<Id(kMiscMajor, 3), std::string>, Reply<int32_t, uint32_t>>;
// handle, length -> bytes read, result
using FSReadMsg = SyncMessage<Message<Id(kMiscMajor, 4), uint32_t, uint32_t>,
                              Reply<std::vector<uint8_t>, int32_t>>;
using FSWriteMsg =
    SyncMessage<Message<Id(kMiscMajor, 5), uint32_t, std::vector<uint8_t>>, Reply<int32_t>>;
// handle, offset, origin (fsOrigin_t)
using FSSeekMsg =
    SyncMessage<Message<Id(kMiscMajor, 6), uint32_t, int32_t, uint32_t>, Reply<int32_t>>;
using FSTellMsg = SyncMessage<Message<Id(kMiscMajor, 7), uint32_t>, Reply<int32_t>>;
using FSFileLengthMsg = SyncMessage<Message<Id(kMiscMajor, 8), uint32_t>, Reply<int32_t>>;
using FSCloseMsg = Message<Id(kMiscMajor, 9), uint32_t>;
// path, extension, bufferSize -> count, bufferSize bytes of zero-terminated names
using FSListFilesMsg = SyncMessage<Message<Id(kMiscMajor, 10), std::string, std::string, uint32_t>,
                                   Reply<uint32_t, std::vector<uint8_t>>>;
using FSListFilesRecursiveMsg =
    SyncMessage<Message<Id(kMiscMajor, 11), std::string, std::string, uint32_t>,
                Reply<uint32_t, std::vector<uint8_t>>>;
using FSPakExistsMsg = SyncMessage<Message<Id(kMiscMajor, 12), std::string>, Reply<bool>>;
// name, pathPrefix -> found and loaded
using FSLoadPakMsg =
    SyncMessage<Message<Id(kMiscMajor, 13), std::string, std::string>, Reply<bool>>;

// The open modes of FSFOpenFileMsg.
enum class FileMode : uint32_t {
  Read = 0,
  Write = 1,
  Append = 2,
  AppendSync = 3,
  WriteViaTemp = 4
};

// Major 2: system services.
// size -> a shared-memory object of size rounded up to kSharedMemoryGranularity
using CreateSharedMemoryMsg =
    SyncMessage<Message<Id(kSystemMajor, 0), uint32_t>, Reply<IPC::Descriptor>>;
using CrashDumpMsg = SyncMessage<Message<Id(kSystemMajor, 1), std::vector<uint8_t>>>;
constexpr uint32_t kSharedMemoryGranularity = 65536;

// Major 3: commands. Module to engine:
using AddCommandMsg = Message<Id(kCommandMajor, 0), std::string, std::string>;
using RemoveCommandMsg = Message<Id(kCommandMajor, 1), std::string>;
using EnvPrintMsg = Message<Id(kCommandMajor, 2), std::string>;
using EnvExecuteAfterMsg = Message<Id(kCommandMajor, 3), std::string, bool>;
// Engine to module: run a registered command (the whole line, escaped), complete an argument.
using VMCommandMsg = SyncMessage<Message<Id(kCommandMajor, 0), std::string>>;
using VMCompleteMsg = SyncMessage<Message<Id(kCommandMajor, 1), uint32_t, std::string, std::string>,
                                  Reply<std::vector<std::pair<std::string, std::string>>>>;

// Major 4: cvars. Module to engine:
// name, description, flags, default value
using RegisterCvarMsg =
    SyncMessage<Message<Id(kCvarMajor, 0), std::string, std::string, uint32_t, std::string>>;
using GetCvarMsg = SyncMessage<Message<Id(kCvarMajor, 1), std::string>, Reply<std::string>>;
using SetCvarMsg = SyncMessage<Message<Id(kCvarMajor, 2), std::string, std::string>>;
using AddCvarFlagsMsg = SyncMessage<Message<Id(kCvarMajor, 3), std::string, uint32_t>, Reply<bool>>;
// Engine to module: a registered cvar got a new text -> accepted, description.
using OnValueChangedMsg =
    SyncMessage<Message<Id(kCvarMajor, 0), std::string, std::string>, Reply<bool, std::string>>;

// Major 5: one log line for the targets in the mask (bit n: target slot n).
using DispatchLogMsg = Message<Id(kLogMajor, 0), std::string, uint32_t>;

// Major 6: the filesystem.
struct LoadedPakRecord {
  FS::PakInfo pak;
  std::optional<uint32_t> realChecksum;
  int64_t timestamp = 0;              // whole seconds
  std::optional<IPC::Descriptor> fd;  // zip packages: a host file, read-only
  std::string pathPrefix;
};
// name, loaded-package index, offset of the zip entry
using FileMapRecord = std::tuple<std::string, uint32_t, uint64_t>;
using FSInitializeMsg =
    SyncMessage<Message<Id(kFileSystemMajor, 0)>,
                Reply<std::string, std::string, std::vector<FS::PakInfo>,
                      std::vector<LoadedPakRecord>, std::vector<FileMapRecord>>>;
using FSHomePathFileExistsMsg =
    SyncMessage<Message<Id(kFileSystemMajor, 1), std::string>, Reply<bool>>;
using FSHomePathTimestampMsg =
    SyncMessage<Message<Id(kFileSystemMajor, 2), std::string>, Reply<std::optional<int64_t>>>;
// source, destination
using FSHomePathMoveFileMsg =
    SyncMessage<Message<Id(kFileSystemMajor, 3), std::string, std::string>, Reply<bool>>;
using FSHomePathDeleteFileMsg =
    SyncMessage<Message<Id(kFileSystemMajor, 4), std::string>, Reply<bool>>;
using FSHomePathListFilesMsg = SyncMessage<Message<Id(kFileSystemMajor, 5), std::string>,
                                           Reply<std::optional<std::vector<std::string>>>>;
using FSHomePathListFilesRecursiveMsg = SyncMessage<Message<Id(kFileSystemMajor, 6), std::string>,
                                                    Reply<std::optional<std::vector<std::string>>>>;
using FSPakPathTimestampMsg = SyncMessage<Message<Id(kFileSystemMajor, 7), uint32_t, std::string>,
                                          Reply<std::optional<int64_t>>>;
// available-package index, expected checksum, path prefix, load dependencies
using FSPakPathLoadPakMsg = SyncMessage<
    Message<Id(kFileSystemMajor, 8), uint32_t, std::optional<uint32_t>, std::string, bool>>;

// Major 7 (cgame): the command-buffer ring handed over, and consumed.
using CommandBufferInitMsg = SyncMessage<Message<Id(kCommandBufferMajor, 0), IPC::Descriptor>>;
using CommandBufferConsumeMsg = SyncMessage<Message<Id(kCommandBufferMajor, 1)>>;

}  // namespace VM

namespace IPC {

template <>
struct SerializeTraits<FS::PakInfo> {
  static void Write(Writer& writer, const FS::PakInfo& pak) {
    writer.Write<std::string>(pak.name);
    writer.Write<std::string>(pak.version);
    writer.Write<std::optional<uint32_t>>(pak.checksum);
    writer.Write<FS::PakType>(pak.type);
    writer.Write<std::string>(pak.path);
  }
  static ReadError Read(Reader& reader, FS::PakInfo& pak) {
    auto members = std::tie(pak.name, pak.version, pak.checksum, pak.type, pak.path);
    if (ReadError error = ReadMembers(reader, members); error != ReadError::None) return error;
    if (pak.type != FS::PakType::PAK_ZIP && pak.type != FS::PakType::PAK_DIR) {
      return ReadError::SizeOutOfRange;
    }
    return ReadError::None;
  }
};

template <>
struct SerializeTraits<VM::LoadedPakRecord> {
  static void Write(Writer& writer, const VM::LoadedPakRecord& record) {
    writer.Write<FS::PakInfo>(record.pak);
    writer.Write<std::optional<uint32_t>>(record.realChecksum);
    writer.Write<int64_t>(record.timestamp);
    writer.Write<std::optional<Descriptor>>(record.fd);
    writer.Write<std::string>(record.pathPrefix);
  }
  static ReadError Read(Reader& reader, VM::LoadedPakRecord& record) {
    auto members =
        std::tie(record.pak, record.realChecksum, record.timestamp, record.fd, record.pathPrefix);
    return ReadMembers(reader, members);
  }
};

}  // namespace IPC
