/*
 * Turns the program's arguments into settings and start-up command text, and builds the help text
 * and the log line that repeats the arguments. Parse reads options up to the first "+command" and
 * takes everything from there as commands, one per line. CmdlineNotice walks the same arguments
 * separately and masks password values, so a change to how Parse groups words may need the same
 * change there.
 */
#include "engine/core/CommandLine.h"

#include <strings.h>

#include <cstring>
#include <string_view>

#include "engine/core/CommandText.h"
#include "engine/core/CvarSecrets.h"
#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"

namespace CommandLine {
namespace {

bool Is(const char* arg, const char* option) { return std::strcmp(arg, option) == 0; }

// Appends one more argument of a "+command" to the start-up commands.
void AppendCommandWord(std::string& commands, const char* arg) {
  // A word that starts with '+' opens a new line, and other words join the current one, so "+set a
  // 1 +map x" becomes a set line and a map line. Arguments are escaped so that a value with a
  // space stays one argument.
  if (arg[0] == '+') {
    if (!commands.empty()) commands += '\n';
    commands += arg + 1;
  } else {
    commands += ' ';
    commands += Cmd::Escape(arg);
  }
}

// Secret cvars registered so far, and any name that says it holds a password: the password cvars
// of the network and server register only after start-up has logged the command line.
bool HoldsPassword(std::string_view name) {
  return Cvar::IsSecret(name) || Str::ToLower(name).find("password") != std::string::npos;
}

bool IsSetCommand(std::string_view name) {
  return Str::IsIEqual(name, "set") || Str::IsIEqual(name, "seta") || Str::IsIEqual(name, "sets") ||
         Str::IsIEqual(name, "setu");
}

// Index, within one "+command" and its arguments, of the first word that is a password value; 0
// when it sets none.
std::size_t SecretValueIndex(const std::vector<std::string_view>& words) {
  // Expects at least one word, the first starting with '+'. "+password x" gives 1 and "+set
  // password x" gives 2; 0 is free to mean none because word 0 is the command itself.
  std::string_view name = words[0].substr(1);
  if (words.size() >= 2 && HoldsPassword(name)) return 1;
  if (words.size() >= 3 && IsSetCommand(name) && HoldsPassword(words[1])) return 2;
  return 0;
}

void AppendCommandGroup(std::string& notice, const std::vector<std::string_view>& words) {
  std::size_t secret = SecretValueIndex(words);
  // Everything from the secret word on is replaced by a single mask, since a value typed without
  // quotes may spread over several words.
  std::size_t shown = secret == 0 ? words.size() : secret;
  for (std::size_t i = 0; i < shown; ++i) {
    notice += ' ';
    notice += words[i];
  }
  if (secret != 0) {
    notice += ' ';
    notice += Cvar::kSecretMask;
  }
}

}  // namespace

ParseResult Parse(int argc, const char* const* argv, CmdlineArgs& args) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] == '+') {
      // The rest of the line belongs to the commands, so an option placed after the first '+'
      // becomes an argument of the command before it.
      for (; i < argc; ++i) AppendCommandWord(args.commands, argv[i]);
      break;
    }
    bool hasNext = i + 1 < argc;
    if (Is(arg, "-h") || Is(arg, "-help") || Is(arg, "--help")) return ParseResult::HELP;
    if (Is(arg, "-v") || Is(arg, "-version") || Is(arg, "--version")) {
      return ParseResult::VERSION;
    }
    if (Is(arg, "-homepath") || Is(arg, "-libpath") || Is(arg, "-pakpath")) {
      if (!hasNext) {
        Log::Warn("Missing argument for %s", arg);
        continue;
      }
      // The next word is taken whatever it looks like, even with a leading '-'. A repeated
      // -homepath or -libpath replaces the earlier value, while -pakpath adds to a list.
      const char* value = argv[++i];
      if (Is(arg, "-homepath"))
        args.homepath = value;
      else if (Is(arg, "-libpath"))
        args.libpath = value;
      else
        args.pakpaths.emplace_back(value);
    } else if (Is(arg, "-set")) {
      if (i + 2 >= argc) {
        Log::Warn("Missing argument for -set");
        continue;
      }
      // When a name is set twice, the later value wins.
      args.cvars[argv[i + 1]] = argv[i + 2];
      i += 2;
    } else if (Is(arg, "-resetconfig")) {
      args.resetConfig = true;
    } else if (Is(arg, "-nocrashhandler")) {
      args.useCrashHandlers = false;
    } else if (Is(arg, "-curses")) {
      args.useCurses = true;
    } else if (!strcasecmp(arg, "-connect")) {
      if (!hasNext) {
        Log::Notice("Ignoring -connect parameter as no server was provided");
        break;
      }
      // The assignment drops a connect command that an earlier -connect-trusted stored. Leaving
      // the loop afterwards means that neither options nor "+commands" after the URI take effect.
      args.commands = "connect " + Cmd::Escape(argv[i + 1]);
      if (i + 2 < argc) Log::Warn("Ignoring extraneous arguments after -connect URI");
      break;
    } else if (!strcasecmp(arg, "-connect-trusted")) {
      if (!hasNext) {
        Log::Warn("Missing command line parameter for -connect-trusted");
        break;
      }
      // Reading goes on after this option, so later "+commands" are added on lines below the
      // connect command.
      args.commands = "connect " + Cmd::Escape(argv[++i]);
    } else {
      Log::Warn("Ignoring unrecognized parameter \"%s\"", arg);
    }
  }
  return ParseResult::RUN;
}

std::string HelpText(const std::string& programName, bool supportsUri) {
  std::string text = Str::Format("Usage: %s [-OPTION]... [%s+COMMAND...]\n", programName,
                                 supportsUri ? "-connect <uri> | " : "");
  // Each entry is one line of output; the loop adds the line end, so an empty entry gives a blank
  // line. The parentheses mark two literals that form one entry, and a comma between them would
  // split it.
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

std::string CmdlineNotice(int argc, const char* const* argv) {
  std::string notice = "cmdline:";
  int i = 1;
  for (; i < argc && argv[i][0] != '+'; ++i) {
    notice += ' ';
    notice += argv[i];
    // The test matches the one in Parse, so name and value are skipped together here as well. A
    // value that starts with '+' is therefore not mistaken for the first command.
    if (Is(argv[i], "-set") && i + 2 < argc) {
      notice += Str::Format(" %s %s", argv[i + 1],
                            HoldsPassword(argv[i + 1]) ? Cvar::kSecretMask : argv[i + 2]);
      i += 2;
    }
  }
  while (i < argc) {
    // Both loops stop only at a '+' word or at the end, so words[0] has the leading '+' that
    // SecretValueIndex cuts off.
    std::vector<std::string_view> words{argv[i++]};
    for (; i < argc && argv[i][0] != '+'; ++i) words.emplace_back(argv[i]);
    AppendCommandGroup(notice, words);
  }
  return notice;
}

}  // namespace CommandLine
