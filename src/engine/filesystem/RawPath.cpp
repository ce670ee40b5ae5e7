/*
 * Performs file operations with POSIX calls and reports failures through a std::error_code. A file
 * is opened as a descriptor first, which fixes flags, permissions and close-on-exec, and only then
 * wrapped in a stdio stream owned by the returned File. MoveFile tries a plain rename and falls
 * back to CopyOver, which opens its source through OpenFile.
 */
#include "engine/filesystem/RawPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace FS::RawPath {
namespace {

struct ModeInfo {
  int flags;
  const char* streamMode;
};

ModeInfo InfoFor(OpenMode mode) {
  switch (mode) {
    case OpenMode::MODE_READ:
      return {O_RDONLY, "rb"};
    case OpenMode::MODE_WRITE:
      return {O_WRONLY | O_CREAT | O_TRUNC, "wb"};
    case OpenMode::MODE_APPEND:
      return {O_WRONLY | O_CREAT | O_APPEND, "ab"};
    case OpenMode::MODE_EDIT:
      // Without O_TRUNC the existing contents stay, and the stream starts at the beginning for
      // both reading and writing.
      return {O_RDWR | O_CREAT, "rb+"};
  }
  return {O_RDONLY, "rb"};
}

int OpenDescriptor(const std::string& path, int flags, unsigned permissions) {
  return open(path.c_str(), flags | O_CLOEXEC, mode_t(permissions));
}

}  // namespace

File OpenFile(std::string_view path, OpenMode mode, std::error_code& err) {
  return OpenFile(path, mode, kFileMode, err);
}

File OpenFile(std::string_view path, OpenMode mode, unsigned permissions, std::error_code& err) {
  std::string pathText(path);
  ModeInfo info = InfoFor(mode);
  int fd = OpenDescriptor(pathText, info.flags, permissions);
  // A read-only open succeeds on a directory, so the type is checked here. Asking the descriptor
  // rather than the path guarantees that the checked file is the opened one.
  if (mode == OpenMode::MODE_READ && fd != -1) {
    struct stat status;
    int error = 0;
    if (fstat(fd, &status) != 0) {
      error = errno;
    } else if (S_ISDIR(status.st_mode)) {
      error = EISDIR;
    }
    if (error != 0) {
      close(fd);
      SetErrorErrno(err, error);
      return File();
    }
  }
  // Directories are created only after an open has failed for lack of them, so the usual case
  // costs no extra calls. A failure to create them is dropped because the second open then fails
  // as well and is reported below.
  if (mode != OpenMode::MODE_READ && fd == -1 && errno == ENOENT) {
    std::error_code ignored;
    CreatePathTo(path, ignored);
    fd = OpenDescriptor(pathText, info.flags, permissions);
  }
  if (fd == -1) {
    SetErrorErrno(err);
    return File();
  }
  // On success the stream owns the descriptor and closes it; on failure it still has to be closed
  // here, after errno has been saved.
  std::FILE* stream = fdopen(fd, info.streamMode);
  if (!stream) {
    int error = errno;
    close(fd);
    SetErrorErrno(err, error);
    return File();
  }
  ClearError(err);
  return File(stream);
}

void CreatePathTo(std::string_view path, std::error_code& err) {
  std::string text(path);
  // Skipping the leading slashes keeps the root out of the loop. For "/a/b/c" the loop visits "/a"
  // and "/a/b"; "c" would be created only if a slash followed it.
  std::size_t pos = text.find_first_not_of('/');
  while (pos != std::string::npos) {
    pos = text.find('/', pos);
    if (pos == std::string::npos) break;
    std::string directory = text.substr(0, pos);
    struct stat status;
    if (stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
      // EEXIST is accepted because another process or thread may create the directory between the
      // stat and the mkdir.
      if (mkdir(directory.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
        SetErrorErrno(err);
        return;
      }
    }
    ++pos;
  }
  ClearError(err);
}

namespace {

// Copies source into a new temporary file beside destination and renames it over destination.
// On failure the temporary file is removed and neither destination nor source is touched.
void CopyOver(const std::string& destination, const std::string& source, std::error_code& err) {
  File input = OpenFile(source, OpenMode::MODE_READ, err);
  if (HaveError(err)) return;
  struct stat sourceStatus;
  if (fstat(fileno(input.GetHandle()), &sourceStatus) != 0) {
    SetErrorErrno(err);
    return;
  }

  // The destination's own directory keeps the final rename within one file system. mkostemp writes
  // the chosen name back into this string, which the cleanup and the rename then use.
  std::string temporary = destination + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd == -1) {
    SetErrorErrno(err);
    return;
  }
  // Takes the errno as a value, read before unlink runs and possibly changes it.
  auto fail = [&](int errnoValue) {
    unlink(temporary.c_str());
    SetErrorErrno(err, errnoValue);
  };
  // The copy keeps the source's permissions, as a rename would.
  if (fchmod(fd, sourceStatus.st_mode & 07777) != 0) {
    int error = errno;
    close(fd);
    fail(error);
    return;
  }
  std::FILE* stream = fdopen(fd, "wb");
  if (!stream) {
    int error = errno;
    close(fd);
    fail(error);
    return;
  }
  File output(stream);
  std::error_code stepErr;
  input.CopyTo(output, stepErr);
  // Buffered bytes may reach the disk only at the close, so its error counts too; otherwise a
  // truncated copy could be renamed into place.
  if (!stepErr) output.Close(stepErr);
  if (stepErr) {
    fail(stepErr.value());
    return;
  }
  if (rename(temporary.c_str(), destination.c_str()) != 0) {
    fail(errno);
    return;
  }
  ClearError(err);
}

}  // namespace

void MoveFile(std::string_view destination, std::string_view source, std::error_code& err) {
  std::string destinationText(destination);
  std::string sourceText(source);
  if (rename(sourceText.c_str(), destinationText.c_str()) == 0) {
    ClearError(err);
    return;
  }
  std::error_code copyErr;
  CopyOver(destinationText, sourceText, copyErr);
  if (copyErr) {
    SetErrorCategory(err, copyErr.value(), copyErr.category());
    return;
  }
  // The destination already has the new contents here, so an error from this step means that both
  // files exist.
  if (unlink(sourceText.c_str()) != 0) {
    SetErrorErrno(err);
    return;
  }
  ClearError(err);
}

void DeleteFile(std::string_view path, std::error_code& err) {
  if (unlink(std::string(path).c_str()) != 0) {
    SetErrorErrno(err);
    return;
  }
  ClearError(err);
}

std::int64_t Timestamp(std::string_view path, std::error_code& err) {
  struct stat status;
  if (stat(std::string(path).c_str(), &status) != 0) {
    SetErrorErrno(err);
    return 0;
  }
  ClearError(err);
  // Setting a file's modification time back still updates its status-change time, so taking the
  // later one shows such a file as changed.
  std::int64_t seconds = std::max<std::int64_t>(status.st_ctime, status.st_mtime);
  return seconds * 1000000000;
}

std::optional<std::string> RealPath(std::string_view path, std::string& errorText) {
  // Given a null buffer, realpath allocates the result with malloc, hence std::free as the
  // deleter.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(std::string(path).c_str(), nullptr),
                                                       &std::free);
  if (!resolved) {
    errorText = std::generic_category().message(errno);
    return std::nullopt;
  }
  return std::string(resolved.get());
}

DirectoryRange ListFiles(std::string_view directory, std::error_code& err) {
  return DirectoryRange(directory, err);
}

RecursiveDirectoryRange ListFilesRecursive(std::string_view directory, std::error_code& err) {
  return RecursiveDirectoryRange(directory, err);
}

}  // namespace FS::RawPath
