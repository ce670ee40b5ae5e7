// The home path, the lib path and the package search paths, and the scan that fills the
// available-package list from them. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace FS {

// Creates the home path's "pkg/" directory, makes every path canonical (an empty home path is
// fatal before anything is created, an unusable home or lib path is fatal; unusable search paths
// are skipped, the first one silently), logs them and scans the search paths. searchPaths are in
// scan order: of identical packages the one in the later path wins. Calling it again replaces the
// paths and unloads every package.
void Initialize(const std::string& homePath, const std::string& libPath,
                const std::vector<std::string>& searchPaths);

// Rebuilds the available-package list from the search paths.
void RefreshPaks();

// Canonical absolute paths, without a trailing "/"; empty before Initialize.
const std::string& GetHomePath();
const std::string& GetLibPath();
const std::vector<std::string>& GetSearchPaths();

}  // namespace FS
