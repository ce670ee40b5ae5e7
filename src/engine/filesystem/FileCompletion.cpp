/*
 * Turns a partly typed file argument into candidates by splitting off its directory part, listing
 * that directory below root, and keeping the entries that match. Both functions test an entry's
 * extension, put the directory back in front, and then compare the whole candidate with what was
 * typed. The packaged variant lists recursively and ignores case, while the home path variant
 * lists one level and compares case exactly.
 */
#include "engine/filesystem/FileCompletion.h"

#include <string>
#include <system_error>

#include "engine/core/String.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/Path.h"

namespace {

// The directory part of what was typed: all of it when it ends in "/".
std::string TypedDirectory(std::string_view typed) {
  if (typed.ends_with('/')) return std::string(typed);
  return FS::Path::DirName(typed);
}

}  // namespace

namespace FS::PakPath {

Cmd::CompletionResult CompleteFilename(std::string_view typed, std::string_view root,
                                       std::string_view extension) {
  const std::string directory = TypedDirectory(typed);
  Cmd::CompletionResult candidates;
  for (std::string entry : ListFilesRecursive(FS::Path::Join(root, directory))) {
    // The extension is read before the cut below: the entry "a/b.cfg" becomes "a/" and would no
    // longer show it.
    std::string entryExtension = FS::Path::Extension(entry);
    std::size_t slash = entry.find('/');
    if (slash != std::string::npos) entry.resize(slash + 1);
    if (!extension.empty() && entryExtension != extension) continue;
    std::string candidate = FS::Path::Join(directory, entry);
    if (Str::IsIPrefix(typed, candidate)) candidates.emplace_back(std::move(candidate), "");
  }
  return candidates;
}

}  // namespace FS::PakPath

namespace FS::HomePath {

Cmd::CompletionResult CompleteFilename(std::string_view typed, std::string_view root,
                                       std::string_view extension, bool allowSubdirectories,
                                       bool stripExtension) {
  const std::string directory = TypedDirectory(typed);
  if (!directory.empty() && !allowSubdirectories) return {};
  Cmd::CompletionResult candidates;
  std::error_code err;
  for (const std::string& entry : ListFiles(FS::Path::Join(root, directory), err)) {
    std::string entryExtension = FS::Path::Extension(entry);
    bool subdirectory = entryExtension == "/";
    if (!extension.empty() && entryExtension != extension &&
        !(subdirectory && allowSubdirectories)) {
      continue;
    }
    std::string candidate =
        FS::Path::Join(directory, stripExtension ? FS::Path::StripExtension(entry) : entry);
    if (Str::IsPrefix(typed, candidate)) candidates.emplace_back(std::move(candidate), "");
  }
  // An error still set after the loop discards the candidates collected so far, so a partial
  // listing is not offered.
  if (err) return {};
  return candidates;
}

}  // namespace FS::HomePath
