// The program's entry point.
#include <cstdio>
#include <string>

#include "engine/core/CommandLine.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/core/Version.h"

// Help and version requests are answered before anything is logged. Their cases have no break and
// rely on Sys::Exit not returning.
int main(int argc, char** argv) {
  switch (CommandLine::FindEarlyExit(argc, argv)) {
    case CommandLine::EarlyExit::HELP: {
      std::string help = CommandLine::HelpText(argv[0], true);
      std::fwrite(help.data(), 1, help.size(), stdout);
      Sys::Exit(0);
    }
    case CommandLine::EarlyExit::VERSION:
      std::printf("%s\n", Version::kVersionText);
      Sys::Exit(0);
    case CommandLine::EarlyExit::NONE:
      break;
  }

  Log::Notice(Version::Banner());
  std::string cmdline = "cmdline:";
  // Starts at 1 to leave out the program name: arguments "a" and "b" log as "cmdline: a b".
  for (int i = 1; i < argc; ++i) cmdline += std::string(" ") + argv[i];
  Log::Notice(cmdline);
  Sys::Shutdown(false, "");
  Sys::Exit(0);
}
