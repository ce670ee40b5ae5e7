#include "engine/filesystem/PakManifest.h"

namespace FS {
namespace {

constexpr std::string_view kWhitespace = " \t\r\n";

// Calls handle(number, line) for every line that holds more than whitespace, the line's leading
// whitespace removed.
template <typename Handler>
void ForEachLine(std::string_view text, Handler handle) {
  int number = 0;
  while (!text.empty()) {
    ++number;
    std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    std::size_t start = line.find_first_not_of(kWhitespace);
    if (start == std::string_view::npos) continue;
    handle(number, line.substr(start));
  }
}

// The word at the start of text, and text moved past it and the whitespace after it.
std::string_view TakeWord(std::string_view& text) {
  std::size_t end = text.find_first_of(kWhitespace);
  std::string_view word = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  std::size_t next = text.find_first_not_of(kWhitespace);
  text = next == std::string_view::npos ? std::string_view() : text.substr(next);
  return word;
}

}  // namespace

std::vector<DependencyLine> ParseDependencies(std::string_view text) {
  std::vector<DependencyLine> lines;
  ForEachLine(text, [&](int number, std::string_view line) {
    std::string_view name = TakeWord(line);
    std::string_view version = TakeWord(line);
    lines.push_back({number, line.empty(), std::string(name), std::string(version)});
  });
  return lines;
}

std::vector<DeletedLine> ParseDeletedFiles(std::string_view text) {
  std::vector<DeletedLine> lines;
  ForEachLine(text, [&](int number, std::string_view line) {
    std::string_view pakName = TakeWord(line);
    lines.push_back({number, !line.empty(), std::string(pakName), std::string(line)});
  });
  return lines;
}

}  // namespace FS
