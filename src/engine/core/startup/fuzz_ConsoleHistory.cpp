// Loads arbitrary bytes as the "conhistory" file of a real home path, as start-up does, then adds
// one line, which rewrites the file. The list must hold the file's newest whole lines and never
// more than the file keeps, and the rewritten file must be exactly the list's newest lines.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/core/ConsoleHistory.h"
#include "engine/core/startup/ConsoleHistoryFile.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/filesystem/SearchPaths.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Home {
  std::filesystem::path root;
  std::filesystem::path file;

  Home() {
    root = std::filesystem::temp_directory_path() /
           ("corvex-fuzz-history-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "home");
    std::filesystem::create_directories(root / "lib");
    FS::Initialize((root / "home").string(), (root / "lib").string(), {});
    file = root / "home" / "conhistory";
  }
  ~Home() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Home home;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(home.file, std::ios::binary | std::ios::trunc);
    out.write(input.data(), std::streamsize(input.size()));
  }
  Console::LoadHistoryFile("");

  const std::size_t wholeLines = std::size_t(std::count(input.begin(), input.end(), '\n'));
  const std::size_t expected = std::min(wholeLines, Console::History::kSavedLines);
  std::string joined;
  {
    Console::History::Locked history;
    Check(history.Lines().size() == expected);
    for (const std::string& line : history.Lines()) {
      Check(line.find('\n') == std::string::npos);
      joined += line + '\n';
    }
  }
  // The newest whole lines, byte for byte.
  const std::string_view whole = input.substr(0, input.rfind('\n') + 1);
  Check(whole.ends_with(joined));

  const int sizeAfter = Console::History::Add("fuzz line");
  Check(sizeAfter >= int(expected) && sizeAfter <= int(expected) + 1);
  const std::string saved = ReadFile(home.file);
  Check(saved == Console::History::Content());
  Check(std::size_t(std::count(saved.begin(), saved.end(), '\n')) <= Console::History::kSavedLines);
  Console::History::SetStore(nullptr);
  return 0;
}
