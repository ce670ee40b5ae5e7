// "clear", "condump", "search", "searchDown" and "grep" over the scrollback.
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "engine/client/console/ConsoleState.h"
#include "engine/core/Color.h"
#include "engine/core/Command.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/filesystem/HomePath.h"

namespace {

// The longest piece of a line "grep" prints at once.
constexpr std::size_t kGrepPieceBytes = 4095;
constexpr std::size_t kTimeNameBytes = 64;

std::vector<std::string> LowerCaseTerms(int first) {
  std::vector<std::string> terms;
  for (int i = first; i < Cmd_Argc(); ++i) terms.push_back(Str::ToLower(Cmd_Argv(i)));
  return terms;
}

bool LineMatches(const std::string& line, const std::vector<std::string>& terms) {
  const std::string plain = Str::ToLower(Color::StripColors(line));
  for (const std::string& term : terms) {
    if (plain.find(term) != std::string::npos) return true;
  }
  return false;
}

// The local time in the name of a dump: date, time and numeric zone.
std::string TimeName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char name[kTimeNameBytes] = {};
  if (localtime_r(&now, &local) == nullptr) return "console.txt";
  std::strftime(name, sizeof(name), "%Y%m%d-%H%M%S%z.txt", &local);
  return name;
}

// The length of the longest start of text of at most limit bytes that does not cut a UTF-8
// sequence; at least one byte, so that a broken sequence cannot stop the walk.
std::size_t PieceLength(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t length = limit;
  while (length > 1 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

void Clear_f() { Con().text.Clear(); }

void Dump_f() {
  if (Cmd_Argc() > 2) {
    Cmd_PrintUsage("[<filename>]");
    return;
  }
  const std::string path = "condump/" + (Cmd_Argc() == 2 ? std::string(Cmd_Argv(1)) : TimeName());
  std::error_code err;
  FS::File file = FS::HomePath::OpenWrite(path, err);
  if (err) {
    Log::Warn("couldn't open.");
    return;
  }
  Log::Notice("Dumped console text to %s.", path);
  for (const std::string& line : Con().text.Lines()) {
    const std::string plain = Color::StripColors(line) + "\n";
    file.Write(plain.data(), plain.size(), err);
    if (err) {
      Log::Warn("Error writing %s: %s", path, err.message());
      return;
    }
  }
  file.Close(err);
}

void Grep_f() {
  if (Cmd_Argc() != 2) {
    Cmd_PrintUsage("<string>");
    return;
  }
  const std::vector<std::string> terms = LowerCaseTerms(1);
  // Printing adds lines to the scrollback: only those there now are searched.
  const std::vector<std::string> matches = [&] {
    std::vector<std::string> found;
    for (const std::string& line : Con().text.Lines()) {
      if (!line.empty() && LineMatches(line, terms)) found.push_back(line);
    }
    return found;
  }();
  for (const std::string& line : matches) {
    std::string_view rest = line;
    while (!rest.empty()) {
      const std::size_t length = PieceLength(rest, kGrepPieceBytes);
      Log::Notice("%s", rest.substr(0, length));
      rest.remove_prefix(length);
    }
  }
}

void Search(int direction) {
  if (Cmd_Argc() < 2) {
    Cmd_PrintUsage("<string>…");
    return;
  }
  const std::vector<std::string> terms = LowerCaseTerms(1);
  Scrollback& text = Con().text;
  const int start = std::clamp(text.displayLine, -1, text.LineCount()) + direction;
  for (int i = start; i >= 0 && i < text.LineCount(); i += direction) {
    if (LineMatches(text.Lines()[i], terms)) {
      text.displayLine = i;
      return;
    }
  }
}

void Search_f() { Search(-1); }
void SearchDown_f() { Search(1); }

}  // namespace

void Con_AddCommands() {
  Cmd_AddCommand("clear", Clear_f);
  Cmd_AddCommand("condump", Dump_f);
  Cmd_AddCommand("search", Search_f);
  Cmd_AddCommand("searchDown", SearchDown_f);
  Cmd_AddCommand("grep", Grep_f);
}
