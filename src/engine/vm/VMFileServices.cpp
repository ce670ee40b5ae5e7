/*
 * Answers the file requests of a module: HandleFileSystemSyscall picks the handler by minor
 * number, and HandleMsg runs it on the decoded arguments and the results it fills in. Home path
 * names are placed below one directory, while packages are named by their index in the engine's
 * lists. Ordinary failures become false, an unset optional or a warning, so the module can carry
 * on; an unknown request or a descriptor that cannot be copied drops.
 */
#include "engine/vm/VMFileServices.h"

#include <fcntl.h>

#include <system_error>

#include "common/vm/ServiceMessages.h"
#include "engine/core/Log.h"
#include "engine/filesystem/FSConfig.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/SearchPaths.h"

namespace FS {
namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
constexpr std::string_view kModuleDirectory = "game";

// Turns "a/b.cfg" into "game/a/b.cfg". Joining is not validation: the handlers that pass the
// result on to RawPath test it with Path::IsValid first.
std::string Confined(std::string_view name) { return Path::Join(kModuleDirectory, name); }

// The module gets copies of the descriptors; the engine keeps its own open.
std::optional<IPC::Descriptor> DescriptorCopy(const LoadedPakInfo& pak) {
  // Only a zip package with an open descriptor has something to pass. A directory package gets
  // none.
  if (pak.type != PakType::PAK_ZIP || pak.fd.Get() == -1) return std::nullopt;
  // The duplicate is close-on-exec, so processes spawned later do not inherit it. It shares its
  // file offset with the engine's descriptor, so a read that moves the offset on one side moves it
  // for the other.
  IPC::UniqueFd copy(fcntl(pak.fd.Get(), F_DUPFD_CLOEXEC, 0));
  if (!copy.Valid()) {
    Sys::Drop("FS: Failed to pass package %s to the module: %s", pak.path,
              std::generic_category().message(errno));
  }
  return IPC::Descriptor{std::move(copy), IPC::kHostFileTag, 0, 0};
}

// The order of both package lists must be kept, because later requests refer to packages by
// position: FSPakPathLoadPakMsg indexes the available ones and FSPakPathTimestampMsg the loaded
// ones.
void Snapshot(std::string& homePath, std::string& libPath, std::vector<PakInfo>& available,
              std::vector<VM::LoadedPakRecord>& loaded, std::vector<VM::FileMapRecord>& fileMap) {
  homePath = GetHomePath();
  libPath = GetLibPath();
  available = GetAvailablePaks();
  for (const LoadedPakInfo& pak : PakPath::GetLoadedPaks()) {
    loaded.push_back({{pak.name, pak.version, pak.checksum, pak.type, pak.path},
                      pak.realChecksum,
                      pak.timestamp / kNanosecondsPerSecond,
                      DescriptorCopy(pak),
                      pak.pathPrefix});
  }
  for (const auto& [name, entry] : PakPath::GetFileMap()) {
    fileMap.emplace_back(name, entry.pakIndex, entry.offset);
  }
}

std::optional<std::int64_t> TimestampSeconds(const std::string& path) {
  std::error_code err;
  const std::int64_t timestamp = RawPath::Timestamp(path, err);
  if (err) return std::nullopt;
  // Whole seconds only, with the fraction cut off: 1999999999 nanoseconds become 1.
  return timestamp / kNanosecondsPerSecond;
}

// err is taken by reference and read after the loop, so an error recorded while walking the range
// counts as well as one from opening it. Entries gathered before an error are discarded; an empty
// directory gives an empty list, not an unset result.
template <typename Range>
std::optional<std::vector<std::string>> Collect(Range&& range, const std::error_code& err) {
  std::vector<std::string> entries;
  for (const std::string& entry : range) entries.push_back(entry);
  if (err) return std::nullopt;
  return entries;
}

}  // namespace

void HandleFileSystemSyscall(uint32_t minor, IPC::Reader& reader, const std::string& vmName,
                             IPC::Channel& channel) {
  using namespace VM;
  // The major number is fixed here, so the full id can be compared with the message ids while only
  // minor varies.
  switch (IPC::Id(kFileSystemMajor, minor)) {
    case FSInitializeMsg::id:
      channel.HandleMsg<FSInitializeMsg>(reader, Snapshot);
      break;
    case FSHomePathFileExistsMsg::id:
      channel.HandleMsg<FSHomePathFileExistsMsg>(reader, [](std::string& name, bool& exists) {
        exists = HomePath::FileExists(Confined(name));
      });
      break;
    case FSHomePathTimestampMsg::id:
      channel.HandleMsg<FSHomePathTimestampMsg>(
          reader, [](std::string& name, std::optional<std::int64_t>& timestamp) {
            const std::string confined = Confined(name);
            // RawPath works on the full path, so the name is checked before the home path is put
            // in front. A rejected name leaves the result unset, just like a file whose time
            // cannot be read.
            if (Path::IsValid(confined, false)) {
              timestamp = TimestampSeconds(Path::Join(GetHomePath(), confined));
            }
          });
      break;
    case FSHomePathMoveFileMsg::id:
      channel.HandleMsg<FSHomePathMoveFileMsg>(
          reader, [](std::string& source, std::string& destination, bool& moved) {
            std::error_code err;
            // MoveFile takes the destination first, while the message carries the source first.
            // Both are strings, so a swap would compile and move the wrong way.
            HomePath::MoveFile(Confined(destination), Confined(source), err);
            moved = !err;
          });
      break;
    case FSHomePathDeleteFileMsg::id:
      channel.HandleMsg<FSHomePathDeleteFileMsg>(reader, [](std::string& name, bool& deleted) {
        std::error_code err;
        HomePath::DeleteFile(Confined(name), err);
        deleted = !err;
      });
      break;
    case FSHomePathListFilesMsg::id:
      channel.HandleMsg<FSHomePathListFilesMsg>(
          reader, [](std::string& directory, std::optional<std::vector<std::string>>& entries) {
            std::error_code err;
            entries = Collect(HomePath::ListFiles(Confined(directory), err), err);
          });
      break;
    case FSHomePathListFilesRecursiveMsg::id:
      channel.HandleMsg<FSHomePathListFilesRecursiveMsg>(
          reader, [](std::string& directory, std::optional<std::vector<std::string>>& entries) {
            const std::string confined = Confined(directory);
            // An invalid directory returns with entries unset, the same answer as a failed
            // listing.
            if (!Path::IsValid(confined, true)) return;
            std::error_code err;
            entries =
                Collect(RawPath::ListFilesRecursive(Path::Join(GetHomePath(), confined), err), err);
          });
      break;
    case FSPakPathTimestampMsg::id:
      channel.HandleMsg<FSPakPathTimestampMsg>(
          reader, [](uint32_t index, std::string& name, std::optional<std::int64_t>& timestamp) {
            const std::vector<LoadedPakInfo>& paks = PakPath::GetLoadedPaks();
            // The index comes from the module, so its range is tested before the element is
            // touched: with 3 loaded packages, index 3 is already refused. Only files in directory
            // packages are looked up on disk.
            if (index >= paks.size() || paks[index].type != PakType::PAK_DIR) return;
            if (!Path::IsValid(name, false)) return;
            timestamp = TimestampSeconds(Path::Join(paks[index].path, name));
          });
      break;
    case FSPakPathLoadPakMsg::id:
      channel.HandleMsg<FSPakPathLoadPakMsg>(
          reader, [](uint32_t index, std::optional<uint32_t>& expectedChecksum,
                     std::string& pathPrefix, bool loadDeps) {
            const std::vector<PakInfo>& available = GetAvailablePaks();
            // An index past the list is ignored without a message, and nothing is loaded.
            if (index >= available.size()) return;
            // A copy: loading may rescan the list it comes from.
            const PakInfo pak = available[index];
            try {
              PakPath::LoadPak(pak, expectedChecksum, pathPrefix, loadDeps);
            } catch (const std::exception& err) {
              // A package that fails to load is only logged, so the exception does not end the
              // module's call.
              fsLogger.Warn("Could not load pak %s: %s", pak.path, err.what());
            }
          });
      break;
    default:
      // The drop passes through VMBase::DispatchSyscall, which marks it as a failed system call,
      // so the connection to the module is not counted as lost.
      Sys::Drop("Bad filesystem syscall number '%d' for VM '%s'", minor, vmName);
  }
}

}  // namespace FS
