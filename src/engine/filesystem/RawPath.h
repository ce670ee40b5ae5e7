// Operations on absolute operating-system paths. No validity rule applies here: callers confine
// names first (HomePath.h) or build paths from names that passed it. Stateless; safe from any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/filesystem/DirectoryRange.h"
#include "engine/filesystem/FSError.h"
#include "engine/filesystem/File.h"

namespace FS {

enum class OpenMode { MODE_READ = 0, MODE_WRITE = 1, MODE_APPEND = 2, MODE_EDIT = 3 };

// Mode of every directory the filesystem creates.
constexpr unsigned kDirectoryMode = 0700;
// Permission bits of created files, before the umask: the usual ones, and owner-only for files
// that may hold private data (the log file).
constexpr unsigned kFileMode = 0666;
constexpr unsigned kPrivateFileMode = 0600;

}  // namespace FS

namespace FS::RawPath {

// Opens close-on-exec with permission bits 0666 before the umask. Read mode refuses a directory
// (EISDIR); the other modes create the missing directories on the way to the file.
File OpenFile(std::string_view path, OpenMode mode, std::error_code& err = kThrowOnError);
// The same, creating a missing file with the given permission bits (an existing file keeps its
// own).
File OpenFile(std::string_view path, OpenMode mode, unsigned permissions,
              std::error_code& err = kThrowOnError);
// Creates every missing directory before the last "/" of path (mode kDirectoryMode).
void CreatePathTo(std::string_view path, std::error_code& err = kThrowOnError);
// Renames source onto destination. Where a rename is impossible (another file system) the source is
// copied into a temporary file beside the destination, which is then renamed over it, so a failed
// copy leaves both the old destination and the source as they were.
void MoveFile(std::string_view destination, std::string_view source,
              std::error_code& err = kThrowOnError);
void DeleteFile(std::string_view path, std::error_code& err = kThrowOnError);
// The later of the status-change and modification times, in whole seconds, as nanoseconds.
std::int64_t Timestamp(std::string_view path, std::error_code& err = kThrowOnError);
// The canonical absolute path, or nothing with the system's error text in errorText.
std::optional<std::string> RealPath(std::string_view path, std::string& errorText);

// The entries of one directory (see DirectoryRange.h). On an error opening it the range is empty.
DirectoryRange ListFiles(std::string_view directory, std::error_code& err = kThrowOnError);
// Every entry below a directory, depth first, as paths relative to it.
RecursiveDirectoryRange ListFilesRecursive(std::string_view directory,
                                           std::error_code& err = kThrowOnError);

}  // namespace FS::RawPath
