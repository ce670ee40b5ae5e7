// Drives the command-line text functions with arbitrary bytes and checks the round trip: the
// escaped form of a text (up to its first newline, where Escape cuts) is one command whose single
// argument is that text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/CommandText.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/tests/FuzzSupport.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    FuzzSupport::SilenceLog();
    Cvar::SetValue("fuzz.v", "a;b \"c\" $d$ \\e");
    return true;
  }();
  (void)quiet;

  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::string line = text.substr(0, text.find('\n'));
  const std::string escaped = Cmd::Escape(line);
  Check(Cmd::SplitCommands(escaped) == std::vector<std::string>{escaped});
  Check(Cmd::SplitArgs(escaped).ArgVector() == std::vector<std::string>{line});
  // Escaped text holds no live "$name$".
  Check(Cmd::SubstituteCvars(escaped) == escaped);

  // Arguments survive being joined escaped, each cut at its first newline (an escaped newline can
  // put one inside an argument).
  for (const std::string& command : Cmd::SplitCommands(text)) {
    Cmd::Args args = Cmd::SplitArgs(command);
    // The command buffer drops exactly the commands that would run nothing.
    Check(Cmd::IsBlankCommand(command) == (args.Argc() == 0));
    std::vector<std::string> cut;
    for (const std::string& arg : args) cut.push_back(arg.substr(0, arg.find('\n')));
    Check(Cmd::SplitArgs(args.JoinEscaped(0)).ArgVector() == cut);
    Cmd::SplitArgs(Cmd::SubstituteCvars(command));
  }
  Cmd_QuoteString(text.c_str());
  return 0;
}
