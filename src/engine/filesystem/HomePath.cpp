/*
 * Checks a relative name, joins it to the home path and hands the full path to the RawPath
 * function for the job. In the operations that report errors CheckName runs before FullPath, so an
 * invalid name sets err and no path is built from it. No state is kept here: the home path is
 * fetched again for each path.
 */
#include "engine/filesystem/HomePath.h"

#include <sys/stat.h>

#include <string>

#include "engine/filesystem/Path.h"
#include "engine/filesystem/SearchPaths.h"

namespace FS::HomePath {
namespace {

bool CheckName(std::string_view name, bool allowDirectories, std::error_code& err) {
  if (FS::Path::IsValid(name, allowDirectories)) return true;
  SetErrorFileSystem(err, filesystem_error::invalid_filename, name);
  return false;
}

std::string FullPath(std::string_view name) { return FS::Path::Join(FS::GetHomePath(), name); }

}  // namespace

bool FileExists(std::string_view name) {
  if (!FS::Path::IsValid(name, false)) return false;
  struct stat status;
  // stat follows symbolic links, so a link to a regular file counts; a directory or a failed stat
  // gives false.
  return stat(FullPath(name).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

File OpenFile(std::string_view name, OpenMode mode, std::error_code& err) {
  if (!CheckName(name, false, err)) return File();
  return RawPath::OpenFile(FullPath(name), mode, err);
}

File OpenFile(std::string_view name, OpenMode mode, unsigned permissions, std::error_code& err) {
  if (!CheckName(name, false, err)) return File();
  return RawPath::OpenFile(FullPath(name), mode, permissions, err);
}

File OpenWrite(std::string_view name, std::error_code& err) {
  return OpenFile(name, OpenMode::MODE_WRITE, err);
}

void DeleteFile(std::string_view name, std::error_code& err) {
  if (!CheckName(name, false, err)) return;
  RawPath::DeleteFile(FullPath(name), err);
}

RawPath::DirectoryRange ListFiles(std::string_view directory, std::error_code& err) {
  if (!CheckName(directory, true, err)) return RawPath::DirectoryRange(err);
  return RawPath::ListFiles(FullPath(directory), err);
}

void MoveFile(std::string_view destination, std::string_view source, std::error_code& err) {
  // If both names are invalid, err describes the destination, which is tested first.
  if (!CheckName(destination, false, err) || !CheckName(source, false, err)) return;
  RawPath::MoveFile(FullPath(destination), FullPath(source), err);
}

}  // namespace FS::HomePath
