/*
 * Checks how an argument vector becomes a run, help or version result, a filled record of
 * settings, startup command text and warnings, and how it is echoed with passwords masked. The
 * parsing tests share one helper that puts a program name in front, captures the log while parsing
 * and hands back result, record and log together. The text tests compare the help and banner
 * strings directly. The last test leaves the process: it starts the built executable through a
 * shell pipe, so it needs that binary at the configured path.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/core/CommandLine.h"
#include "engine/core/Version.h"
#include "engine/core/tests/CaptureTarget.h"

namespace {

using CommandLine::CmdlineArgs;
using CommandLine::ParseResult;

struct Parsed {
  ParseResult result;
  CmdlineArgs args;
  std::vector<std::string> log;
};

// The vector is taken by value, so the program name can be inserted at index 0 without changing
// the caller's case table. The capture has to exist before the parser runs, or its warnings would
// not be in the returned log.
Parsed Parse(std::vector<const char*> argv) {
  argv.insert(argv.begin(), "corvex");
  TestSupport::CaptureTarget capture;
  Parsed parsed;
  parsed.result = CommandLine::Parse(int(argv.size()), argv.data(), parsed.args);
  parsed.log = capture.Lines();
  return parsed;
}

// An option's value is consumed before it can count as an option: "-homepath -h" and "-set -v -h"
// both run normally, while "-set a b -v" has used up its two values and reports the version. The
// first of several help or version options decides, matching is case sensitive here, and the scan
// ends at the first +command or after a -connect URI.
TEST(CommandLine, HelpAndVersionAreOptionsOnly) {
  struct Case {
    std::vector<const char*> args;
    ParseResult expected;
  } cases[] = {
      {{}, ParseResult::RUN},
      {{"-v"}, ParseResult::VERSION},
      {{"-version"}, ParseResult::VERSION},
      {{"--version"}, ParseResult::VERSION},
      {{"-h"}, ParseResult::HELP},
      {{"-help"}, ParseResult::HELP},
      {{"--help"}, ParseResult::HELP},
      {{"-curses", "-help", "-v"}, ParseResult::HELP},
      {{"-Help"}, ParseResult::RUN},
      {{"+echo", "-h"}, ParseResult::RUN},
      {{"-homepath", "-h"}, ParseResult::RUN},
      {{"-set", "-v", "-h"}, ParseResult::RUN},
      {{"-set", "a", "b", "-v"}, ParseResult::VERSION},
      {{"-connect", "bxq://host", "-v"}, ParseResult::RUN},
  };
  for (const Case& c : cases) {
    // The last argument labels a failure; back() on the empty first row would be undefined, hence
    // the test for empty.
    EXPECT_EQ(Parse(c.args).result, c.expected) << (c.args.empty() ? "" : c.args.back());
  }
}

// Repeated options differ by kind: -pakpath collects its values in order, while a second -set of
// the same name replaces the first, so "a" ends as 2.
TEST(CommandLine, OptionsFillTheRecord) {
  Parsed p = Parse({"-homepath",
                    "/h",
                    "-libpath",
                    "/l",
                    "-pakpath",
                    "/p1",
                    "-pakpath",
                    "/p2",
                    "-set",
                    "a",
                    "1",
                    "-set",
                    "a",
                    "2",
                    "-set",
                    "B",
                    "3",
                    "-resetconfig",
                    "-nocrashhandler",
                    "-curses"});
  EXPECT_EQ(p.args.homepath, "/h");
  EXPECT_EQ(p.args.libpath, "/l");
  EXPECT_EQ(p.args.pakpaths, (std::vector<std::string>{"/p1", "/p2"}));
  EXPECT_EQ(p.args.cvars, (std::map<std::string, std::string>{{"a", "2"}, {"B", "3"}}));
  EXPECT_TRUE(p.args.resetConfig);
  // The one option in this list that clears its flag instead of setting it.
  EXPECT_FALSE(p.args.useCrashHandlers);
  EXPECT_TRUE(p.args.useCurses);
  EXPECT_TRUE(p.log.empty());
}

// Each + starts a new line of command text, and the arguments are escaped on the way, so "two
// words" stays one argument. After the first +, words such as -h are plain arguments. An option
// without enough values gives up only itself: after "-set a" the "a" is looked at again and
// reported as unrecognized.
TEST(CommandLine, StartupCommandsAndWarnings) {
  struct Case {
    std::vector<const char*> args;
    std::string commands;
    std::vector<std::string> log;
  } cases[] = {
      {{"+set", "a", "1", "+echo", "hi", "there"}, "set a 1\necho hi there", {}},
      {{"+echo", "two words", "-h"}, "echo \"two words\" -h", {}},
      // The URI is escaped: unquoted, its "//" would start a comment.
      {{"-connect", "bxq://host", "+echo", "x"},
       "connect \"bxq://host\"",
       {"^3Warn: Ignoring extraneous arguments after -connect URI"}},
      {{"-CONNECT"}, "", {"Ignoring -connect parameter as no server was provided"}},
      {{"+echo", "x", "-connect-trusted", "bxq://a"}, "echo x -connect-trusted \"bxq://a\"", {}},
      {{"-connect-trusted"}, "", {"^3Warn: Missing command line parameter for -connect-trusted"}},
      {{"-homepath"}, "", {"^3Warn: Missing argument for -homepath"}},
      {{"-set", "a"},
       "",
       {"^3Warn: Missing argument for -set", "^3Warn: Ignoring unrecognized parameter \"a\""}},
      {{"-frob", "+quit"}, "quit", {"^3Warn: Ignoring unrecognized parameter \"-frob\""}},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    EXPECT_EQ(p.args.commands, c.commands) << c.args[0];
    EXPECT_EQ(p.log, c.log) << c.args[0];
  }
  // Unlike -connect, which ends parsing with a warning about what follows, -connect-trusted takes
  // its URI and lets later options such as -curses still apply.
  Parsed trusted = Parse({"-connect-trusted", "bxq://host", "-curses"});
  EXPECT_EQ(trusted.args.commands, "connect \"bxq://host\"");
  EXPECT_TRUE(trusted.args.useCurses);
}

// Masking depends on the name, in any case, and works both for a set command and for a name used
// directly as a command. A masked value swallows everything up to the next option or command: "a"
// and "b" become a single ********, so the number of words is not shown either.
TEST(CommandLine, NoticeMasksPasswords) {
  std::vector<const char*> argv = {
      "corvex",      "-set",    "net_socksPassword", "hunter2", "-set", "name",
      "x",           "+set",    "rconPassword",      "a",       "b",    "+seta",
      "sv_hostname", "visible", "+RCON.Password",    "c"};
  EXPECT_EQ(CommandLine::CmdlineNotice(int(argv.size()), argv.data()),
            "cmdline: -set net_socksPassword ******** -set name x +set rconPassword ******** "
            "+seta sv_hostname visible +RCON.Password ********");
  std::vector<const char*> none = {"corvex"};
  EXPECT_EQ(CommandLine::CmdlineNotice(1, none.data()), "cmdline:");
}

TEST(CommandLine, HelpText) {
  std::string help = CommandLine::HelpText("corvex", true);
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(help.rfind("Usage: corvex [-OPTION]... [-connect <uri> | +COMMAND...]\n\nPossible "
                       "options are:\n",
                       0),
            0u);
  EXPECT_NE(help.find("  -connect bxq://<address>[:<port>]>\n"
                      "                           connect to server at startup\n"
                      "  +<command> <args>        execute an ingame command after startup\n"),
            std::string::npos);
  EXPECT_NE(help.find("If another instance is already running, commands will be forwarded to "
                      "it.\n"),
            std::string::npos);
  // Without URI support, -connect has to vanish from both the usage line and the option list.
  std::string noUri = CommandLine::HelpText("x", false);
  EXPECT_EQ(noUri.find("-connect bxq"), std::string::npos);
  EXPECT_EQ(noUri.rfind("Usage: x [-OPTION]... [+COMMAND...]\n", 0), 0u);
}

TEST(CommandLine, BannerNamesTheArchitecture) {
  std::string banner = Version::Banner();
  std::string expected = std::string("Brindlemarch 0.55.2 Linux ") + Version::Architecture() + " ";
  EXPECT_EQ(banner.rfind(expected, 0), 0u) << banner;
  // An empty architecture would put two blanks into the expected prefix itself, so the prefix test
  // alone would not notice it.
  EXPECT_EQ(banner.find("  "), std::string::npos);
}

struct RunResult {
  int status;
  std::string out;
};

// The arguments go into a shell command line unquoted, so callers pass plain words. Only standard
// output is collected. A status of -1 means that the pipe could not be opened or that the process
// did not exit normally.
RunResult RunCorvex(const std::string& args) {
  std::string command = std::string(CORVEX_EMULATOR) + " " CORVEX_BINARY_DIR "/corvex " + args;
  RunResult run{-1, ""};
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) run.out.append(buf.data(), n);
  // The output is read to its end before closing, so the child is not cut off while still writing.
  // pclose returns a wait status, which has to be unpacked before it can be compared with an exit
  // code.
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(CommandLine, ExecutablePrintsVersionAndHelp) {
  RunResult version = RunCorvex("-version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Brindlemarch 0.55.2\n");
  RunResult help = RunCorvex("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Possible options are:\n"), std::string::npos);
  EXPECT_NE(help.out.find("Order is important, -options must be set before +commands.\n"),
            std::string::npos);
}

}  // namespace
