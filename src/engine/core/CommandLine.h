// The program's command line: options before the first "+command", then start-up commands.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace CommandLine {

// What the command line asks of start-up. Lives only until the frame loop starts.
struct CmdlineArgs {
  std::string homepath;
  std::string libpath;
  std::vector<std::string> pakpaths;
  bool resetConfig = false;
  bool useCrashHandlers = true;
  bool useCurses = false;
  // "-set" values by exact cvar name; a later "-set" of a name replaces the earlier value.
  std::map<std::string, std::string> cvars;
  // Start-up commands, one per line ('\n' between them, none after the last).
  std::string commands;
};

enum class ParseResult { RUN, HELP, VERSION };

// Reads argv[1] on into args, warning about what it cannot use. Stops at a help or version
// request, which the caller answers.
ParseResult Parse(int argc, const char* const* argv, CmdlineArgs& args);

// The help text of "-h", "-help" and "--help"; supportsUri adds the "-connect" lines.
std::string HelpText(const std::string& programName, bool supportsUri);

// "cmdline:" followed by every argument after argv[0], with the values that "-set", "+set" and
// the like give to password cvars masked: the notice goes to the log file.
std::string CmdlineNotice(int argc, const char* const* argv);

}  // namespace CommandLine
