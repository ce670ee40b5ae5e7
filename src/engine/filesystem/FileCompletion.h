// File-name candidates for the completion of commands that take a file argument: names in the
// loaded packages and names under the home path. Each candidate is the full argument text with an
// empty description. Main thread only.
#pragma once

#include <string_view>

#include "engine/core/Command.h"

namespace FS::PakPath {

// Packaged files under root whose names start with typed (ignoring ASCII case, like every name in
// the packages), relative to root; a name below a further directory is cut after that directory,
// once for every matching file in it. extension ("" for any) must match a file's exactly.
Cmd::CompletionResult CompleteFilename(std::string_view typed, std::string_view root,
                                       std::string_view extension);

}  // namespace FS::PakPath

namespace FS::HomePath {

// Entries of the home path's directory root (or of its sub-directory that typed names, with
// allowSubdirectories) whose names start with typed, relative to root. Sub-directories end in "/"
// and pass the extension filter only with allowSubdirectories; stripExtension proposes file names
// without their extension.
Cmd::CompletionResult CompleteFilename(std::string_view typed, std::string_view root,
                                       std::string_view extension, bool allowSubdirectories,
                                       bool stripExtension);

}  // namespace FS::HomePath
