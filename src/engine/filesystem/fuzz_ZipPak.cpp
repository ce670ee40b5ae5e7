// Loads arbitrary bytes as a zip package and reads every member it makes visible, following
// symbolic links two deep. The seeds are packages of the filesystem tests' zip writer. The bytes go
// to a file in a temporary directory, since packages are read through a descriptor.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/filesystem/FSConfig.h"
#include "engine/filesystem/PakInfo.h"
#include "engine/filesystem/PakPath.h"

namespace {

std::string directory;
std::string pakPath;

void RemoveFiles() {
  unlink(pakPath.c_str());
  rmdir(directory.c_str());
}

const std::string& PakPath() {
  static const bool ready = [] {
    FuzzSupport::SilenceLog();
    FS::fs_maxSymlinkDepth.Set(2);
    char pattern[] = "/tmp/corvex-fuzz-zip-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    directory = pattern;
    pakPath = directory + "/fuzz_1.cvk";
    std::atexit(RemoveFiles);
    return true;
  }();
  (void)ready;
  return pakPath;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = PakPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  FS::PakInfo pak{"fuzz", "1", std::nullopt, FS::PakType::PAK_ZIP, path};
  std::error_code loadErr;
  FS::PakPath::LoadPak(pak, std::nullopt, "", true, loadErr);
  // A failed load leaves nothing behind.
  if (loadErr && (!FS::PakPath::GetLoadedPaks().empty() || !FS::PakPath::GetFileMap().empty())) {
    std::abort();
  }
  std::vector<std::string> names;
  for (const auto& entry : FS::PakPath::GetFileMap()) names.push_back(entry.first);
  std::error_code readErr;
  for (const std::string& name : names) FS::PakPath::ReadFile(name, readErr);
  FS::PakPath::UnloadAll();
  return 0;
}
