// Loading packages: the file map, the checksum, "DELETED" and "DEPS".
//
// Inner steps throw (they pass kThrowOnError down); LoadPak catches at the outermost call, takes
// back everything the call added, and reports the error the way its caller asked.
#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <optional>

#include "engine/filesystem/FSConfig.h"
#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakManifest.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/PakState.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/RawPath.h"
#include "engine/filesystem/ZipReader.h"

namespace FS::PakPath {
namespace {

// Compared exactly and with the full member name, so "maps/DEPS" or "deps" is an ordinary file.
constexpr std::string_view kDepsMember = "DEPS";
constexpr std::string_view kDeletedMember = "DELETED";
// Added to the CRC-32 of a member stored as a symbolic link before it enters the checksum.
constexpr std::uint32_t kSymlinkChecksumBit = 0x80000000u;

// What one outermost LoadPak call added, so that a failure can take it back.
struct LoadJournal {
  // The size of State().loaded when the call began. Records and file-map entries with this index
  // or a higher one belong to the call, so they need no list of their own.
  std::size_t firstPak;
  // Entries of the deleted set carry no package index, so the new ones are listed here.
  std::vector<DeletedFile> deletedAdded;
};

// "Loading pak" lines are never folded into repeat counts.
const Log::Logger& LoadLogger() {
  static const Log::Logger logger = [] {
    Log::Logger copy = fsLogger;
    copy.SetSuppression(false);
    return copy;
  }();
  return logger;
}

void LogLoading(const PakInfo& pak) {
  bool legacy = pak.version.empty();
  if (pak.type == PakType::PAK_ZIP) {
    LoadLogger().Notice(legacy ? "Loading legacy pak '%s'..." : "Loading pak '%s'...", pak.path);
  } else {
    LoadLogger().Notice(legacy ? "Loading legacy pakdir '%s'..." : "Loading pakdir '%s'...",
                        pak.path);
  }
}

// The path identifies a package, and an earlier load covers this one if its prefix begins the new
// prefix. After a load with "maps/", a request for "maps/arena/" is covered, but one for "" is not
// and adds a second record for the same path.
bool IsAlreadyLoaded(const PakInfo& pak, const std::string& pathPrefix) {
  for (const LoadedPakInfo& loaded : State().loaded) {
    if (loaded.path == pak.path && pathPrefix.starts_with(loaded.pathPrefix)) return true;
  }
  return false;
}

// Inserts a member unless a package loaded earlier hid it; the first provider of a name wins.
void AddMember(const PakInfo& pak, const std::string& member, std::uint32_t pakIndex,
               std::uint64_t offset) {
  PakState& state = State();
  // The set is consulted only at this point, while members are being added. A "DELETED" entry
  // therefore leaves files that are already in the map visible.
  if (state.deleted.count({pak.name, member})) {
    Log::Debug("Ignoring deleted file %s from %s", member, pak.path);
    return;
  }
  // emplace leaves an existing entry alone, which keeps the first provider. Rollback relies on
  // this too: no older entry is ever overwritten, so erasing the new ones restores the map.
  state.fileMap.emplace(member, FileMapEntry{pakIndex, offset});
}

struct Manifests {
  bool hasDeps = false;
  bool hasDeleted = false;
  std::uint64_t depsOffset = 0;
  std::uint64_t deletedOffset = 0;
};

Manifests ListDirectoryMembers(const PakInfo& pak, std::uint32_t pakIndex,
                               const std::string& pathPrefix) {
  bool legacy = pak.version.empty();
  Manifests manifests;
  for (const std::string& entry : RawPath::ListFilesRecursive(pak.path)) {
    // The manifests are recognised before the prefix test, so they are found even when the load is
    // restricted to a subdirectory. In a legacy package both names are ordinary files.
    if (!legacy && entry == kDeletedMember) {
      manifests.hasDeleted = true;
    } else if (!legacy && entry == kDepsMember) {
      manifests.hasDeps = true;
    } else if (!entry.ends_with('/') && entry.starts_with(pathPrefix)) {
      AddMember(pak, entry, pakIndex, 0);
    }
  }
  return manifests;
}

// The value is fed in as four bytes, lowest first, so the result does not depend on the host's
// byte order: 0x11223344 enters as 44 33 22 11.
void AddToChecksum(std::uint32_t& checksum, std::uint32_t value) {
  const Bytef bytes[4] = {Bytef(value), Bytef(value >> 8), Bytef(value >> 16), Bytef(value >> 24)};
  checksum = std::uint32_t(crc32(checksum, bytes, sizeof(bytes)));
}

Manifests BuildMemberList(unzFile file, const PakInfo& pak, std::uint32_t pakIndex,
                          const std::string& pathPrefix, std::uint32_t& checksum) {
  bool legacy = pak.version.empty();
  Manifests manifests;
  Zip::ForEachMember(
      file,
      [&](const std::string& name, const unz_file_info64& info, std::uint64_t offset) {
        bool isDeps = name == kDepsMember;
        bool isDeleted = name == kDeletedMember;
        // Returning true moves on to the next member. Members outside the prefix, directories and
        // invalid names all leave before the checksum step and so do not contribute to it; the two
        // manifests do, whatever the prefix.
        if (!name.starts_with(pathPrefix) && !isDeps && !isDeleted) return true;
        if (name.ends_with('/')) return true;
        if (!FS::Path::IsValid(name, false)) {
          fsLogger.Warn("Invalid filename '%s' in pak '%s'", name, pak.path);
          return true;
        }
        if (!legacy) {
          std::uint32_t crc = std::uint32_t(info.crc);
          // The addition wraps at 32 bits and so flips the top bit: 0x00000001 becomes 0x80000001
          // and the reverse. A link and a regular file holding the same text thus give different
          // checksums.
          AddToChecksum(checksum, Zip::IsSymlink(info) ? crc + kSymlinkChecksumBit : crc);
          if (isDeps) {
            manifests.hasDeps = true;
            // Only the position is kept. LoadPakInner reads the manifest later, once the checksum
            // has been compared.
            manifests.depsOffset = offset;
            return true;
          }
          if (isDeleted) {
            manifests.hasDeleted = true;
            manifests.deletedOffset = offset;
            return true;
          }
        }
        AddMember(pak, name, pakIndex, offset);
        return true;
      },
      kThrowOnError);
  return manifests;
}

std::string ReadManifest(const PakInfo& pak, unzFile file, std::string_view member,
                         std::uint64_t offset) {
  // A directory's manifest is read by path and needs neither file, which is null in that case, nor
  // offset.
  if (pak.type == PakType::PAK_DIR) {
    return RawPath::OpenFile(FS::Path::Join(pak.path, member), OpenMode::MODE_READ).ReadAll();
  }
  unz_file_info64 info;
  Zip::OpenMemberAt(file, offset, info, kThrowOnError);
  return Zip::ReadCurrentMember(file, info.uncompressed_size, kThrowOnError);
}

void ApplyDeletedList(const PakInfo& pak, std::string_view text, LoadJournal& journal) {
  std::string listName = FS::Path::Join(pak.path, kDeletedMember);
  for (const DeletedLine& line : ParseDeletedFiles(text)) {
    if (!line.valid) {
      fsLogger.Warn("Invalid deleted file list entry on line %d in %s", line.line,
                      listName);
      continue;
    }
    fsLogger.Debug("Deleted file %s from %s in %s", line.fileName, line.pakName, pak.path);
    DeletedFile entry{line.pakName, line.fileName};
    // insert reports whether the entry is new. An entry that an earlier package had already added
    // must stay out of the journal, or a rollback would end that package's hiding as well.
    if (State().deleted.insert(entry).second) journal.deletedAdded.push_back(std::move(entry));
  }
}

void LoadPakInner(const PakInfo& pak, std::optional<std::uint32_t> expectedChecksum,
                  const std::string& pathPrefix, bool loadDeps, LoadJournal& journal);

// Loads depth first in line order. If A lists B and C, and B lists D, the order is A, B, D, C,
// which is also the precedence for names they share. A malformed line is skipped with a warning,
// but a well-formed one that names an absent package fails the whole outermost call.
void LoadDependencies(const PakInfo& pak, std::string_view text, const std::string& pathPrefix,
                      LoadJournal& journal) {
  std::string listName = FS::Path::Join(pak.path, kDepsMember);
  for (const DependencyLine& line : ParseDependencies(text)) {
    if (!line.valid) {
      fsLogger.Warn("Invalid dependency entry on line %d in %s", line.line, listName);
      continue;
    }
    const PakInfo* dependency;
    if (!line.version.empty()) {
      dependency = FindPakWithVersion(line.name, line.version);
      if (!dependency) {
        fsLogger.Warn("Could not find pak '%s' with version '%s' required by '%s'", line.name,
                        line.version, pak.path);
      }
    } else {
      dependency = FindPak(line.name);
      if (!dependency) {
        fsLogger.Warn("Could not find pak '%s' required by '%s'", line.name, pak.path);
      }
    }
    if (!dependency) throw filesystem_exception(filesystem_error::missing_dependency, line.name);
    // The caller's expected checksum belongs to the outermost package only, so none is passed on.
    LoadPakInner(*dependency, std::nullopt, pathPrefix, true, journal);
  }
}

OwnedDescriptor OpenZipDescriptor(const std::string& path) {
  OwnedDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() == -1) SetErrorErrno(kThrowOnError);
  struct stat status;
  if (fstat(fd.Get(), &status) != 0) SetErrorErrno(kThrowOnError);
  // Opening a directory read-only succeeds on POSIX systems, so it has to be refused explicitly.
  if (S_ISDIR(status.st_mode)) SetErrorErrno(kThrowOnError, EISDIR);
  return fd;
}

void LoadPakInner(const PakInfo& pak, std::optional<std::uint32_t> expectedChecksum,
                  const std::string& pathPrefix, bool loadDeps, LoadJournal& journal) {
  if (IsAlreadyLoaded(pak, pathPrefix)) return;
  LogLoading(pak);

  PakState& state = State();
  // Records move when dependencies append theirs: always reach this one by its index.
  std::uint32_t index = std::uint32_t(state.loaded.size());
  // The record is added before any step that can fail, because the member entries refer to its
  // index. Fields not known yet hold placeholders, and Rollback drops the record if a later step
  // throws.
  state.loaded.push_back({pak.name, pak.version, pak.checksum, pak.type, pak.path, std::nullopt, 0,
                          OwnedDescriptor(), ""});

  std::optional<Zip::Archive> archive;
  Manifests manifests;
  if (pak.type == PakType::PAK_DIR) {
    manifests = ListDirectoryMembers(pak, index, pathPrefix);
  } else {
    state.loaded[index].fd = OpenZipDescriptor(pak.path);
    // The archive works on the descriptor's number, which stays the same when the record moves, so
    // it remains usable while the vector grows.
    archive.emplace(Zip::Archive::Open(state.loaded[index].fd.Get(), kThrowOnError));
    // The starting value is 0, and a legacy package keeps it, since BuildMemberList adds nothing
    // to it.
    std::uint32_t checksum = std::uint32_t(crc32(0, nullptr, 0));
    manifests = BuildMemberList(archive->Get(), pak, index, pathPrefix, checksum);
    state.loaded[index].realChecksum = checksum;
    state.loaded[index].timestamp = RawPath::Timestamp(pak.path);
  }
  // This must be set before dependencies load: in a cycle A, B, A, it is what lets IsAlreadyLoaded
  // recognise A the second time.
  state.loaded[index].pathPrefix = pathPrefix;

  if (pak.version.empty()) return;

  std::optional<std::uint32_t> realChecksum = state.loaded[index].realChecksum;
  // A directory has no realChecksum, so it fails against any expected value. A mismatch with the
  // caller's value is fatal, while one with the file name below only gives a warning.
  if (expectedChecksum && realChecksum != expectedChecksum) {
    throw filesystem_exception(filesystem_error::wrong_pak_checksum, pak.path);
  }
  if (pak.checksum && realChecksum != pak.checksum) {
    fsLogger.Warn("Pak checksum doesn't match filename: %s", pak.path);
  }

  unzFile file = archive ? archive->Get() : nullptr;
  // The order matters. The package's own members are already in the map, so its list cannot hide
  // them, and its dependencies load afterwards, so the list does apply to them.
  if (manifests.hasDeleted) {
    ApplyDeletedList(pak, ReadManifest(pak, file, kDeletedMember, manifests.deletedOffset),
                     journal);
  }
  if (loadDeps && manifests.hasDeps) {
    LoadDependencies(pak, ReadManifest(pak, file, kDepsMember, manifests.depsOffset), pathPrefix,
                     journal);
  }
}

// With three packages loaded before the call, firstPak is 3: entries with index 0 to 2 stay, and
// those from 3 up go.
void Rollback(const LoadJournal& journal) {
  PakState& state = State();
  for (auto it = state.fileMap.begin(); it != state.fileMap.end();) {
    if (it->second.pakIndex >= journal.firstPak) {
      it = state.fileMap.erase(it);
    } else {
      ++it;
    }
  }
  for (const DeletedFile& entry : journal.deletedAdded) state.deleted.erase(entry);
  // Destroying the records also closes their descriptors.
  state.loaded.erase(state.loaded.begin() + std::ptrdiff_t(journal.firstPak), state.loaded.end());
}

}  // namespace

void LoadPak(const PakInfo& pak, std::optional<std::uint32_t> expectedChecksum,
             const std::string& pathPrefix, bool loadDeps, std::error_code& err) {
  LoadJournal journal{State().loaded.size(), {}};
  try {
    LoadPakInner(pak, expectedChecksum, pathPrefix, loadDeps, journal);
  } catch (const std::system_error& failure) {
    // The rollback comes before the error is reported, so the state is restored whether the caller
    // gets an exception or an error code.
    Rollback(journal);
    if (IsThrowOnError(err)) throw;
    err = failure.code();
    return;
  } catch (const std::bad_alloc&) {
    Rollback(journal);
    SetErrorErrno(err, ENOMEM);
    return;
  }
  ClearError(err);
}

}  // namespace FS::PakPath
