// Files under the home path, named relative to it. Every name must pass FS::Path::IsValid (which
// keeps it inside the home path), else the operation fails with "Filename contains invalid
// characters" and touches nothing. Main thread only, like the home path itself.
#pragma once

#include <string_view>
#include <system_error>

#include "engine/filesystem/FSError.h"
#include "engine/filesystem/File.h"
#include "engine/filesystem/RawPath.h"

namespace FS::HomePath {

// A regular file of that name exists; an invalid name is simply false.
bool FileExists(std::string_view name);
File OpenFile(std::string_view name, OpenMode mode, std::error_code& err = kThrowOnError);
File OpenWrite(std::string_view name, std::error_code& err = kThrowOnError);
// Opens like OpenFile, creating a missing file with the given permission bits (see RawPath.h).
File OpenFile(std::string_view name, OpenMode mode, unsigned permissions,
              std::error_code& err = kThrowOnError);
void DeleteFile(std::string_view name, std::error_code& err = kThrowOnError);
// Directory names ("", "maps", "maps/") are accepted here.
RawPath::DirectoryRange ListFiles(std::string_view directory, std::error_code& err = kThrowOnError);
void MoveFile(std::string_view destination, std::string_view source,
              std::error_code& err = kThrowOnError);

}  // namespace FS::HomePath
