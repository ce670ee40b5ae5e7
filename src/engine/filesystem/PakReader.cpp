// Reading files out of the loaded packages.
#include <algorithm>
#include <cerrno>
#include <vector>

#include "engine/filesystem/FSConfig.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/PakState.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/RawPath.h"
#include "engine/filesystem/ZipReader.h"

namespace FS::PakPath {
namespace {

// The longest symbolic-link target read from a zip member.
constexpr std::size_t kMaxSymlinkTarget = 65536;

// Both pointers lead into PakState, so they hold only until the next load or unload. storedName is
// the package's own spelling, which may differ in case from the name asked for; paths on disk are
// built from it.
struct Located {
  const LoadedPakInfo* pak;
  const std::string* storedName;
  std::uint64_t offset;
};

std::optional<Located> Locate(std::string_view name) {
  const PakState& state = State();
  auto it = state.fileMap.find(std::string(name));
  if (it == state.fileMap.end()) return std::nullopt;
  return Located{&state.loaded[it->second.pakIndex], &it->first, it->second.offset};
}

// Reads a symbolic link's target from its open member (up to the first NUL) and closes it.
std::string ReadLinkTarget(unzFile file, std::error_code& err) {
  std::vector<char> buffer(kMaxSymlinkTarget);
  // Cleared so that a failure reported through errno is not mistaken for an older one.
  errno = 0;
  int count = unzReadCurrentFile(file, buffer.data(), unsigned(buffer.size()));
  if (count < 0) {
    unzCloseCurrentFile(file);
    SetErrorZip(err, Zip::ReadFailure(count));
    return "";
  }
  errno = 0;
  // minizip checks a member's CRC when it is closed after being read to the end, so the close can
  // fail even though the read succeeded.
  int result = unzCloseCurrentFile(file);
  if (result != UNZ_OK) {
    SetErrorZip(err, result);
    return "";
  }
  ClearError(err);
  std::string target(buffer.data(), std::size_t(count));
  return target.substr(0, target.find('\0'));
}

// The offset of the member named exactly name, or nothing.
std::optional<std::uint64_t> FindMember(unzFile file, const std::string& name,
                                        std::error_code& err) {
  std::optional<std::uint64_t> found;
  Zip::ForEachMember(
      file,
      [&](const std::string& memberName, const unz_file_info64&, std::uint64_t offset) {
        // Unlike Locate, this comparison respects case. Returning false ends the walk.
        if (memberName != name) return true;
        found = offset;
        return false;
      },
      err);
  return found;
}

// Opens the member at offset, following symbolic links inside the same archive up to
// "fs_maxSymlinkDepth" links; the size of the member reached, whose data is open for reading.
std::uint64_t OpenZipMember(unzFile file, const std::string& name, std::uint64_t offset,
                            std::error_code& err) {
  // A limit of 1 opens a link that leads straight to a file but refuses a link to a link, and 0
  // refuses every link. The limit also ends loops such as a link that points to itself.
  const int maxDepth = fs_maxSymlinkDepth.Get();
  int depth = 0;
  std::string current = name;
  while (true) {
    unz_file_info64 info;
    if (!Zip::OpenMemberAt(file, offset, info, err)) return 0;
    if (!Zip::IsSymlink(info)) return info.uncompressed_size;
    if (depth >= maxDepth) {
      fsLogger.Warn("Failed to open symlinked zip archive file '%s': maximum depth of %d exceeded",
                    current, maxDepth);
      // On the other paths ReadLinkTarget closes the member; here it has not run.
      unzCloseCurrentFile(file);
      SetErrorFileSystem(err, filesystem_error::no_such_file, current);
      return 0;
    }
    ++depth;
    std::string target = ReadLinkTarget(file, err);
    if (HaveError(err)) return 0;

    // The target is relative to the link's own directory. For "maps/arena/a.txt" with target
    // "../b.txt", the directory shrinks to "maps" and the result is "maps/b.txt".
    std::string directory = FS::Path::DirName(current);
    std::string_view rest = target;
    while (rest.starts_with("../")) {
      // No directory is left to climb out of, so the target would lie above the package root.
      if (directory.empty()) {
        SetErrorFileSystem(err, filesystem_error::no_such_directory, current);
        return 0;
      }
      directory = FS::Path::DirName(directory);
      rest.remove_prefix(3);
    }
    std::string resolved = FS::Path::Join(directory, rest);
    if (!FS::Path::IsValid(resolved, false)) {
      fsLogger.Warn("Symlink resolved to invalid filename '%s' → '%s'", current, resolved);
      SetErrorFileSystem(err, filesystem_error::invalid_filename, resolved);
      return 0;
    }
    // The archive itself is searched, not the file map, where another package may provide this
    // name or the load's prefix may have left it out.
    std::optional<std::uint64_t> targetOffset = FindMember(file, resolved, err);
    if (HaveError(err)) return 0;
    if (!targetOffset) {
      fsLogger.Warn("Symlink points to nonexistent file '%s' → '%s'", current, resolved);
      SetErrorFileSystem(err, filesystem_error::no_such_file, resolved);
      return 0;
    }
    fsLogger.Debug("Symlink resolved: '%s' → '%s'", current, resolved);
    current = std::move(resolved);
    offset = *targetOffset;
  }
}

std::string ReadDirectoryMember(const std::string& path, std::uint64_t maxSize,
                                std::error_code& err) {
  File file = RawPath::OpenFile(path, OpenMode::MODE_READ, err);
  if (HaveError(err)) return "";
  return file.ReadAll(maxSize, err);
}

}  // namespace

std::string ReadFile(std::string_view name, std::error_code& err) {
  return ReadFile(name, kMaxPakFileSize, err);
}

std::string ReadFile(std::string_view name, std::uint64_t maxSize, std::error_code& err) {
  // A caller can lower the general limit but not raise it.
  maxSize = std::min(maxSize, kMaxPakFileSize);
  std::optional<Located> located = Locate(name);
  if (!located) {
    SetErrorFileSystem(err, filesystem_error::no_such_file, name);
    return "";
  }
  if (located->pak->type == PakType::PAK_DIR) {
    return ReadDirectoryMember(FS::Path::Join(located->pak->path, *located->storedName), maxSize,
                               err);
  }
  Zip::Archive archive = Zip::Archive::Open(located->pak->fd.Get(), err);
  if (HaveError(err)) return "";
  std::uint64_t size = OpenZipMember(archive.Get(), *located->storedName, located->offset, err);
  if (HaveError(err)) return "";
  // The size is that of the member finally reached, so for a link the limit applies to its target.
  if (size > maxSize) {
    unzCloseCurrentFile(archive.Get());
    SetErrorErrno(err, EFBIG);
    return "";
  }
  return Zip::ReadCurrentMember(archive, size, err);
}

// Zip data is streamed in chunks, so the whole file is never held in memory. The member is opened
// directly rather than through OpenZipMember, which is why a link yields its text.
void CopyFile(std::string_view name, const File& dest) {
  std::optional<Located> located = Locate(name);
  if (!located) throw filesystem_exception(filesystem_error::no_such_file, name);
  if (located->pak->type == PakType::PAK_DIR) {
    File source = RawPath::OpenFile(FS::Path::Join(located->pak->path, *located->storedName),
                                    OpenMode::MODE_READ);
    source.CopyTo(dest);
    return;
  }
  Zip::Archive archive = Zip::Archive::Open(located->pak->fd.Get(), kThrowOnError);
  unz_file_info64 info;
  Zip::OpenMemberAt(archive.Get(), located->offset, info, kThrowOnError);
  // Checked before the first write, so an oversized member leaves dest untouched.
  if (info.uncompressed_size > kMaxPakFileSize) SetErrorErrno(kThrowOnError, EFBIG);
  std::vector<char> chunk(kCopyChunkSize);
  while (true) {
    errno = 0;
    int count = unzReadCurrentFile(archive.Get(), chunk.data(), unsigned(chunk.size()));
    if (count < 0) SetErrorZip(kThrowOnError, Zip::ReadFailure(count));
    // Zero bytes mean the end of the member.
    if (count == 0) break;
    dest.Write(chunk.data(), std::size_t(count));
  }
  errno = 0;
  // A CRC mismatch shows up only here, after everything has been written. When this function
  // throws, dest may therefore already hold some or all of the data.
  int result = unzCloseCurrentFile(archive.Get());
  if (result != UNZ_OK) SetErrorZip(kThrowOnError, result);
}

}  // namespace FS::PakPath
