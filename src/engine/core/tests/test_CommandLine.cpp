#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "engine/core/CommandLine.h"
#include "engine/core/Version.h"

namespace {

using CommandLine::EarlyExit;

TEST(CommandLine, EarlyExitOptions) {
  struct Case {
    std::vector<const char*> args;
    EarlyExit expected;
  } cases[] = {
      {{"corvex"}, EarlyExit::NONE},
      {{"corvex", "-v"}, EarlyExit::VERSION},
      {{"corvex", "-version"}, EarlyExit::VERSION},
      {{"corvex", "--version"}, EarlyExit::VERSION},
      {{"corvex", "-h"}, EarlyExit::HELP},
      {{"corvex", "-help"}, EarlyExit::HELP},
      {{"corvex", "--help"}, EarlyExit::HELP},
      {{"corvex", "-curses", "-help", "-v"}, EarlyExit::HELP},
      {{"corvex", "-Help"}, EarlyExit::NONE},
      {{"corvex", "+echo", "-h"}, EarlyExit::NONE},
      {{"corvex", "-homepath", "-h"}, EarlyExit::NONE},
      {{"corvex", "-set", "-v", "-h"}, EarlyExit::NONE},
      {{"corvex", "-set", "a", "b", "-v"}, EarlyExit::VERSION},
      {{"corvex", "-connect", "bxq://host", "-v"}, EarlyExit::NONE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandLine::FindEarlyExit(int(c.args.size()), c.args.data()), c.expected)
        << c.args.back();
  }
}

TEST(CommandLine, HelpText) {
  std::string help = CommandLine::HelpText("corvex", true);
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
  std::string noUri = CommandLine::HelpText("x", false);
  EXPECT_EQ(noUri.find("-connect bxq"), std::string::npos);
  EXPECT_EQ(noUri.rfind("Usage: x [-OPTION]... [+COMMAND...]\n", 0), 0u);
}

TEST(CommandLine, BannerNamesTheArchitecture) {
  std::string banner = Version::Banner();
  std::string expected = std::string("Brindlemarch 0.55.2 Linux ") + Version::Architecture() + " ";
  EXPECT_EQ(banner.rfind(expected, 0), 0u) << banner;
  EXPECT_EQ(banner.find("  "), std::string::npos);
}

struct RunResult {
  int status;
  std::string out;
};

RunResult RunCorvex(const std::string& args) {
  std::string command = std::string(CORVEX_EMULATOR) + " " CORVEX_BINARY_DIR "/corvex " + args;
  RunResult run{-1, ""};
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) run.out.append(buf.data(), n);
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
