#include "engine/core/CommandLine.h"

#include <strings.h>

#include <cstring>

#include "engine/core/Format.h"

namespace CommandLine {

std::string HelpText(const std::string& programName, bool supportsUri) {
  std::string text = Str::Format("Usage: %s [-OPTION]... [%s+COMMAND...]\n", programName,
                                 supportsUri ? "-connect <uri> | " : "");
  static const char* const kOptions[] = {
      "",
      "Possible options are:",
      "  -h, -help                print this help and exit",
      "  -v, -version             print version and exit",
      ("  -homepath <path>         set the path used for user-specific configuration files and "
       "downloaded cvk files"),
      "  -libpath <path>          set the path containing additional executables and libraries",
      "  -pakpath <path>          add another path from which cvk files are loaded",
      "  -resetconfig             reset all cvars and keybindings to their default value",
      "  -curses                  activate the curses interface",
      "  -nocrashhandler          disable catching SIGSEGV etc. (enable core dumps)",
      "  -set <variable> <value>  set the value of a cvar",
  };
  for (const char* line : kOptions) text += std::string(line) + "\n";
  if (supportsUri) {
    text += "  -connect bxq://<address>[:<port>]>\n";
    text += "                           connect to server at startup\n";
  }
  static const char* const kTrailer[] = {
      "  +<command> <args>        execute an ingame command after startup",
      "",
      "Order is important, -options must be set before +commands.",
      "Nothing is read and executed after -connect option and the following URI.",
      "If another instance is already running, commands will be forwarded to it.",
  };
  for (const char* line : kTrailer) text += std::string(line) + "\n";
  return text;
}

EarlyExit FindEarlyExit(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] == '+') break;
    if (!std::strcmp(arg, "-h") || !std::strcmp(arg, "-help") || !std::strcmp(arg, "--help")) {
      return EarlyExit::HELP;
    }
    if (!std::strcmp(arg, "-v") || !std::strcmp(arg, "-version") ||
        !std::strcmp(arg, "--version")) {
      return EarlyExit::VERSION;
    }
    // Skip the values of options that take them, so that "-homepath -h" is not a help request.
    if (!std::strcmp(arg, "-homepath") || !std::strcmp(arg, "-libpath") ||
        !std::strcmp(arg, "-pakpath") || !strcasecmp(arg, "-connect-trusted")) {
      ++i;
    } else if (!std::strcmp(arg, "-set")) {
      i += 2;
    } else if (!strcasecmp(arg, "-connect")) {
      break;
    }
  }
  return EarlyExit::NONE;
}

}  // namespace CommandLine
