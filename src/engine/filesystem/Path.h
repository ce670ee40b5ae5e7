// Text helpers for "/"-separated relative paths, and the validity rule that every relative name
// coming from packages, gamelogic modules or the home path must pass. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace FS::Path {

// b when a is empty, a when b is empty, else a and b with one "/" between them.
std::string Join(std::string_view a, std::string_view b);
// The text before the last "/" that is not the final character ("" when there is none).
std::string DirName(std::string_view path);
// The text after the last "/" that is not the final character, so "a/b/" gives "b/"; "" for "/".
std::string BaseName(std::string_view path);
// "/" for a directory name (ending in "/"), else from the last "." of the last component
// ("" when it has none).
std::string Extension(std::string_view path);
// The path without its Extension. A directory name is returned unchanged, so that it still names
// the directory.
std::string StripExtension(std::string_view path);

// Only A-Z a-z 0-9 - _ . + ~ and "/"; no "/" or "." right after "/" or "." and none at the start
// (no absolute, parent, hidden or doubled components); no final "."; a final "/" or the empty
// path only with allowDirectories.
bool IsValid(std::string_view path, bool allowDirectories);

}  // namespace FS::Path
