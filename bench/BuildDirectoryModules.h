// The environment of the benchmarks that start modules: the build directory, which holds them, as
// the lib path, a temporary home path removed at exit, and no log on the terminal.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/Log.h"
#include "engine/filesystem/SearchPaths.h"

namespace Bench {

class BuildDirectoryModules {
 public:
  BuildDirectoryModules() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvex-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    home_ = pattern;
    Log::RegisterTarget(Log::TTY, nullptr);
    FS::Initialize(home_, CORVEX_BINARY_DIR, {});
  }
  ~BuildDirectoryModules() {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
  BuildDirectoryModules(const BuildDirectoryModules&) = delete;
  BuildDirectoryModules& operator=(const BuildDirectoryModules&) = delete;

 private:
  std::string home_;
};

}  // namespace Bench
