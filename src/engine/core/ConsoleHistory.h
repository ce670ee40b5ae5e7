// The input history shared by every console field of the process, and its text form in the
// "conhistory" file of the home path.
//
// Thread rules: every read or change of the list holds the history mutex, so any thread may use
// it; the store runs outside that mutex, on the thread that added the line.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Console::History {

// Lines written to the history file (the newest ones); the list in memory keeps them all.
constexpr std::size_t kSavedLines = 512;

// Receives the file content after every added line. Installed by the engine once the home path is
// known; without one the history lives in memory only.
using Store = std::function<void(const std::string& content)>;
void SetStore(Store store);

// The list under the history mutex, for the fields' browsing.
class Locked {
 public:
  Locked();
  const std::vector<std::string>& Lines() const;
  int Size() const { return static_cast<int>(Lines().size()); }

 private:
  std::unique_lock<std::mutex> lock_;
};

// Appends line unless it equals the newest one, then hands the file content to the store.
// Returns the length of the list after the append.
int Add(const std::string& line);

// Replaces the list with the lines of a history file: every piece ending in "\n", without it, of
// which only the newest kSavedLines are kept; text after the last "\n" is not taken.
void Load(std::string_view content);

// The newest kSavedLines lines, oldest first, each followed by "\n".
std::string Content();

}  // namespace Console::History
