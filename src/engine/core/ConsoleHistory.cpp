#include "engine/core/ConsoleHistory.h"

#include <utility>

namespace Console::History {
namespace {

struct State {
  std::mutex mutex;
  std::vector<std::string> lines;
  Store store;  // guarded by storeMutex: it may be replaced while another thread saves
  std::mutex storeMutex;
};

State& GetState() {
  static auto* state = new State();
  return *state;
}

std::string ContentLocked(const std::vector<std::string>& lines) {
  std::size_t first = lines.size() > kSavedLines ? lines.size() - kSavedLines : 0;
  std::string content;
  for (std::size_t i = first; i < lines.size(); ++i) {
    content += lines[i];
    content += '\n';
  }
  return content;
}

// The newest kSavedLines whole lines of content: a file of many short lines would otherwise cost
// far more memory as a list than it takes on disk, for lines that are never written again.
std::string_view NewestWholeLines(std::string_view content) {
  std::size_t start = content.rfind('\n');
  if (start == std::string_view::npos) return {};
  content = content.substr(0, start + 1);
  for (std::size_t kept = 0; kept < kSavedLines && start != std::string_view::npos; ++kept) {
    start = start == 0 ? std::string_view::npos : content.rfind('\n', start - 1);
  }
  return content.substr(start == std::string_view::npos ? 0 : start + 1);
}

}  // namespace

void SetStore(Store store) {
  std::lock_guard<std::mutex> lock(GetState().storeMutex);
  GetState().store = std::move(store);
}

Locked::Locked() : lock_(GetState().mutex) {}

const std::vector<std::string>& Locked::Lines() const { return GetState().lines; }

int Add(const std::string& line) {
  State& state = GetState();
  int size;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.lines.empty() || state.lines.back() != line) state.lines.push_back(line);
    size = static_cast<int>(state.lines.size());
  }
  std::lock_guard<std::mutex> storeLock(state.storeMutex);
  if (state.store) state.store(Content());
  return size;
}

void Load(std::string_view content) {
  content = NewestWholeLines(content);
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.lines.clear();
  for (std::size_t newline = content.find('\n'); newline != std::string_view::npos;
       newline = content.find('\n')) {
    state.lines.emplace_back(content.substr(0, newline));
    content.remove_prefix(newline + 1);
  }
}

std::string Content() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return ContentLocked(state.lines);
}

}  // namespace Console::History
