// Loads a package whose "DEPS" and "DELETED" lists are the input (split at its first zero byte),
// among a few packages on disk that depend on each other in a cycle and share file names. Every
// list must load or fail with an error; a failure leaves nothing loaded, and no member that a
// valid "DELETED" line names is visible from the packages loaded after the list.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/filesystem/FSConfig.h"
#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakManifest.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/SearchPaths.h"

namespace {

// Unlike assert, this also works in builds that define NDEBUG, and the fuzzer sees the abort as a
// crash.
void Check(bool condition) {
  if (!condition) std::abort();
}

void WriteFile(const std::filesystem::path& path, std::string_view contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), std::streamsize(contents.size()));
  // The stream's destructor would hide a write error, and the run would then test something other
  // than its input.
  if (!out.flush()) std::abort();
}

// The package tree is built once per process and reused for each input; only the two lists in top
// change between runs. The process id in the directory name keeps parallel fuzzers apart.
struct Packages {
  std::filesystem::path root;
  std::filesystem::path top;

  Packages() {
    root =
        std::filesystem::temp_directory_path() / ("corvex-fuzz-deps-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    const std::filesystem::path paks = root / "paks";
    top = paks / "top_1.cvkdir";
    WriteFile(top / "top.txt", "top");
    WriteFile(top / "shared.txt", "from top");
    WriteFile(paks / "base_1.cvkdir/base.txt", "base 1");
    WriteFile(paks / "base_1.cvkdir/shared.txt", "from base");
    WriteFile(paks / "base_1.cvkdir/scripts/old.cfg", "old");
    // base 1 asks for loop, and loop asks for top 1 and base 1, so an input naming either of them
    // runs into the cycle.
    WriteFile(paks / "base_1.cvkdir/DEPS", "loop\n");
    WriteFile(paks / "base_2.cvkdir/base2.txt", "base 2");
    WriteFile(paks / "loop_1.0.cvkdir/DEPS", "top 1\nbase 1\n");
    WriteFile(paks / "loop_1.0.cvkdir/DELETED", "base base.txt\n");
    WriteFile(paks / "loop_1.0.cvkdir/loop.txt", "loop");
    WriteFile(paks / "maps/arena_1.0.cvkdir/maps/arena.ent", "{ }");
    std::filesystem::create_directories(root / "home");
    std::filesystem::create_directories(root / "lib");
    FS::Initialize((root / "home").string(), (root / "lib").string(), {paks.string()});
    FS::fs_pakprefixes.Set("maps");
  }
  ~Packages() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

void CheckParse(std::string_view deps, std::string_view deleted) {
  int previous = 0;
  for (const FS::DependencyLine& line : FS::ParseDependencies(deps)) {
    // Strictly rising line numbers mean that a line of input yields at most one dependency.
    Check(line.line > previous && !line.name.empty());
    Check(line.name.find_first_of(" \t\r\n") == std::string::npos);
    Check(line.version.find_first_of(" \t\r\n") == std::string::npos);
    previous = line.line;
  }
  previous = 0;
  for (const FS::DeletedLine& line : FS::ParseDeletedFiles(deleted)) {
    Check(line.line > previous && !line.pakName.empty());
    // Holds in both directions: a valid line names a file, and an invalid one leaves the file name
    // empty.
    Check(line.valid == !line.fileName.empty());
    previous = line.line;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Packages packages;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view deps = input.substr(0, split);
  // The input "base", a zero byte and "base base.txt" gives one line for each list. Without a zero
  // byte no DELETED file is written, while a final zero byte writes an empty one.
  const std::string_view deleted =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  CheckParse(deps, deleted);

  WriteFile(packages.top / "DEPS", deps);
  std::error_code removed;
  // A list left by the previous input would otherwise affect this one. The error is ignored
  // because the file is often absent.
  std::filesystem::remove(packages.top / "DELETED", removed);
  if (split != std::string_view::npos) WriteFile(packages.top / "DELETED", deleted);
  FS::RefreshPaks();

  // Looked up after the refresh, which replaces the list of available packages.
  const FS::PakInfo* top = FS::FindPak("top");
  Check(top != nullptr);
  std::error_code err;
  FS::PakPath::LoadPak(*top, std::nullopt, "", true, err);
  const auto& loaded = FS::PakPath::GetLoadedPaks();
  if (err) {
    // A failed load must leave nothing behind, which is also why this return needs no UnloadAll.
    Check(loaded.empty() && FS::PakPath::GetFileMap().empty());
    return 0;
  }
  Check(!loaded.empty() && loaded.front().name == "top");

  std::set<std::pair<std::string, std::string>> hidden;
  for (const FS::DeletedLine& line : FS::ParseDeletedFiles(deleted)) {
    if (line.valid) hidden.emplace(line.pakName, line.fileName);
  }
  for (const auto& [name, entry] : FS::PakPath::GetFileMap()) {
    Check(entry.pakIndex < loaded.size());
    // Index 0 is top itself, and its list is only required to hide files of packages loaded after
    // it. A line "top top.txt" may therefore leave top.txt visible.
    if (entry.pakIndex > 0) Check(!hidden.count({loaded[entry.pakIndex].name, name}));
  }
  // The next input has to start with nothing loaded, or the check after a failed load would see
  // this run's packages.
  FS::PakPath::UnloadAll();
  return 0;
}
