// The process-wide state of loaded packages, shared by loading and reading. Internal to the
// filesystem; main thread only.
#pragma once

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/filesystem/PakPath.h"

namespace FS::PakPath {

// (package name, file name), compared exactly.
using DeletedFile = std::pair<std::string, std::string>;
struct DeletedFileHash {
  std::size_t operator()(const DeletedFile& entry) const;
};
using DeletedFileSet = std::unordered_set<DeletedFile, DeletedFileHash>;

struct PakState {
  std::vector<LoadedPakInfo> loaded;
  FileMap fileMap;
  // Members of packages loaded later that stay hidden.
  DeletedFileSet deleted;
};

PakState& State();

}  // namespace FS::PakPath
