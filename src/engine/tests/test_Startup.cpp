/*
 * Runs the executable with different options, environments and configuration files, and checks its
 * output, its exit status and the files it leaves behind. Tests that need only the outcome call
 * RunEngine; those that type a command or look into the home or root directory hold an
 * EngineProcess and call Wait before they judge the result. ExpectInOrder, built on Positions,
 * checks the sequence of the start-up phases by where their texts first appear in the log.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/tests/EngineProcess.h"

namespace {

using TestSupport::CountOf;
using TestSupport::EngineProcess;
using TestSupport::EngineResult;
using TestSupport::RunEngine;

// Where each text first appears in the log; npos when it does not.
std::vector<std::size_t> Positions(const std::string& log, const std::vector<std::string>& texts) {
  std::vector<std::size_t> positions;
  for (const std::string& text : texts) positions.push_back(log.find(text));
  return positions;
}

// Compares first appearances, so a text that also occurs earlier in the log needs a longer,
// distinctive form. A missing text ends this function but not the test that called it, as
// ASSERT_NE only returns from here.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& texts) {
  std::vector<std::size_t> positions = Positions(log, texts);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_NE(positions[i], std::string::npos) << texts[i] << "\n" << log;
    // The first text has no predecessor. For the others both positions are known to be real by
    // now, so npos never enters the comparison.
    if (i > 0) {
      EXPECT_LT(positions[i - 1], positions[i]) << texts[i - 1] << " / " << texts[i];
    }
  }
}

TEST(Startup, VersionAndHelpExitAtOnce) {
  // The exact comparison of the output below also shows that nothing else was printed there. The
  // help run gets no "+quit" and has to end by itself.
  EngineResult version = RunEngine({{"-version", "+quit"}});
  EXPECT_TRUE(version.exited);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Brindlemarch 0.55.2\n");
  EngineResult help = RunEngine({{"-h"}});
  EXPECT_EQ(help.status, 0);
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(help.out.rfind("Usage: ", 0), 0u);
  EXPECT_NE(help.out.find("Possible options are:\n"), std::string::npos);
}

TEST(Startup, OptionWarningsDoNotStopTheStart) {
  // "-homepath" stands last so that its argument is missing; the quit is therefore typed in
  // afterwards instead of following as "+quit".
  EngineProcess engine({{"-frob", "-set", "net_socksPassword", "hunter2", "-homepath"}});
  engine.Write("quit\n");
  EngineResult result = engine.Wait();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("Warn: Ignoring unrecognized parameter \"-frob\""), std::string::npos);
  EXPECT_NE(result.err.find("Warn: Missing argument for -homepath"), std::string::npos);
  // The home path of the earlier "-homepath" stays.
  EXPECT_NE(result.err.find("Home path: " + std::filesystem::canonical(engine.HomePath()).string()),
            std::string::npos);
  // The command line is echoed with the password's value masked, while the option names around it
  // stay readable.
  EXPECT_NE(result.err.find("-set net_socksPassword ******** -homepath"), std::string::npos);
  EXPECT_EQ(result.err.find("hunter2"), std::string::npos);
  std::string logFile = TestSupport::ReadFile(engine.HomePath() + "/corvex.log");
  // Finding the command line in the file gives the next check its meaning: the line that could
  // hold the password was written, yet without it.
  EXPECT_NE(logFile.find("cmdline:"), std::string::npos);
  EXPECT_EQ(logFile.find("hunter2"), std::string::npos);
}

TEST(Startup, SetValuesApplyInTheirPhases) {
  // The three "-set" values are needed at different moments: the log file's name, an ordinary cvar
  // that autoexec.cfg sets as well, and the base package. The "+" commands then print what the two
  // test cvars ended up with.
  EngineProcess engine(
      {.args = {"-set", "logs.logFile.filename", "other.log", "-set", "test.value", "fromcmdline",
                "-set", "fs_basepak", "nosuch", "+test.value", "+test.other", "+quit"},
       .files = {
           {"config/autoexec.cfg", "set test.value fromconfig\nset test.other fromconfig\n"}}});
  EngineResult result = engine.Wait();
  EXPECT_EQ(result.status, 0) << result.err;
  // Init-only values apply before the log file opens, and only then.
  EXPECT_TRUE(std::filesystem::exists(engine.HomePath() + "/other.log"));
  // The default name must not appear either, which would mean that the log was opened before the
  // option applied.
  EXPECT_FALSE(std::filesystem::exists(engine.HomePath() + "/corvex.log"));
  EXPECT_EQ(result.err.find("can only be set at program initalization"), std::string::npos);
  // The command line wins over the configuration files.
  EXPECT_NE(result.err.find("\"test.value\" - \"fromcmdline"), std::string::npos) << result.err;
  // This cvar is not on the command line, so the value from the file stands.
  EXPECT_NE(result.err.find("\"test.other\" - \"fromconfig"), std::string::npos);
  // The package cvars are set before the base package loads.
  EXPECT_EQ(CountOf(result.err, "Could not load base pak 'nosuch', falling back to default"), 1u);
}

TEST(Startup, LogFileCanBeTurnedOff) {
  // The process object stays alive past Wait, so its home path can still be examined.
  EngineProcess engine({{"-set", "logs.logFile.active", "0", "+quit"}});
  EXPECT_EQ(engine.Wait().status, 0);
  EXPECT_FALSE(std::filesystem::exists(engine.HomePath() + "/corvex.log"));
}

TEST(Startup, ConfigurationFilesThenInitialisationThenCommands) {
  // Each file echoes a mark of its own, which makes the order of execution visible in the log.
  std::vector<std::pair<std::string, std::string>> files = {
      {"config/autogen.cfg", "echo from-autogen\n"},
      {"config/keybindings.cfg", "echo from-keybindings\n"},
      {"config/autoexec.cfg", "echo from-autoexec\n"},
  };
  EngineResult result = RunEngine({.args = {"+echo", "from-cmdline", "+quit"}, .files = files});
  EXPECT_EQ(result.status, 0) << result.err;
  // The line break before "from-cmdline" singles out the echoed line; without it the search could
  // stop at the logged command line, which holds the same word much earlier.
  ExpectInOrder(result.err,
                {"execing 'default.cfg'", "from-autogen", "from-keybindings", "from-autoexec",
                 "----- Client Initialization -----", "--- Common Initialization Complete ---",
                 "\nfrom-cmdline", "Quitting"});

  // With "-resetconfig" the three files are skipped, but default.cfg and the commands from the
  // command line still run.
  EngineResult reset =
      RunEngine({.args = {"-resetconfig", "+echo", "from-cmdline", "+quit"}, .files = files});
  EXPECT_EQ(reset.status, 0);
  EXPECT_NE(reset.err.find("execing 'default.cfg'"), std::string::npos);
  // The shortened text covers both from-autogen and from-autoexec.
  EXPECT_EQ(reset.err.find("from-auto"), std::string::npos);
  EXPECT_EQ(reset.err.find("from-keybindings"), std::string::npos);
  EXPECT_NE(reset.err.find("from-cmdline"), std::string::npos);
}

TEST(Startup, LanguageComesFromTheLocale) {
  // The cases go down the order of precedence: LC_ALL, then LC_MESSAGES when LC_ALL is empty, a
  // configured value over the locale, and English when nothing is set. Country and encoding are
  // cut off, so "fr_FR.UTF-8" gives "fr".
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string autoexec;
    std::string language;
  } cases[] = {
      {{{"LC_ALL", "fr_FR.UTF-8"}}, "", "fr"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "pt_BR"}}, "", "pt"},
      {{{"LC_ALL", "fr_FR.UTF-8"}}, "set language de\n", "de"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", ""}, {"LANGUAGE", ""}}, "", "en"},
  };
  for (const Case& c : cases) {
    EngineResult result = RunEngine({.args = {"+language", "+quit"},
                                     .env = c.env,
                                     .files = {{"config/autoexec.cfg", c.autoexec}}});
    // The printed value is followed by a "^*" before the closing quote, so the match covers the
    // whole value and not just its beginning.
    EXPECT_NE(result.err.find("\"language\" - \"" + c.language + "^*\""), std::string::npos)
        << c.language << "\n"
        << result.err;
  }
}

TEST(Startup, HunkSizeIsCheckedAndReported) {
  EngineResult result = RunEngine({{"-set", "com_hunkMegs", "100", "+meminfo", "+quit"}});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.err.find("100 is not between 256 and 2047"), std::string::npos);
  // 512 * 1048576 = 536870912: the refused 100 is replaced by 512 and not raised to the lower
  // limit of 256.
  EXPECT_NE(result.err.find("536870912 bytes (512.00 MB) total hunk"), std::string::npos);
}

TEST(Startup, WithoutHomeOrDataHomeNothingIsWritten) {
  std::string pattern = std::filesystem::temp_directory_path() / "corvex-cwd-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so the path may be copied from the
  // string only after this call.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path workingDirectory = pattern;
  std::string root;
  EngineResult result;
  {
    // Both variables are emptied and the fixture's own home path option is left out, so the engine
    // has nowhere to derive a home path from.
    EngineProcess engine({.args = {"+quit"},
                          .env = {{"HOME", ""}, {"XDG_DATA_HOME", ""}},
                          .homePathOption = false,
                          .workingDirectory = workingDirectory});
    root = engine.RootPath();
    // Waiting first makes sure that the process can write nothing more when the directories are
    // examined. The result is kept outside the block because it is checked after the engine object
    // is gone.
    result = engine.Wait();
    // Neither the home path of the fixture nor TMPDIR received anything.
    for (const char* directory : {"/home", "/tmp"}) {
      EXPECT_TRUE(std::filesystem::is_empty(root + directory)) << directory;
    }
  }
  // Files opened by a relative path would land in the working directory, so it has to stay empty
  // as well.
  EXPECT_TRUE(std::filesystem::is_empty(workingDirectory));
  // The test made this directory itself, outside the fixture, and so removes it itself.
  std::filesystem::remove_all(workingDirectory);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("The home path is empty: set HOME or XDG_DATA_HOME, or give one with "
                            "-homepath"),
            std::string::npos)
      << result.err;
}

TEST(Startup, WatchdogSettingsAreRegistered) {
  // The watchdog never runs in the client, but its settings exist with their defaults.
  EngineResult result = RunEngine(
      {{"+common.watchdogTime", "+common.watchdogCmd", "+listCvars", "common.watchdog*", "+quit"}});
  EXPECT_EQ(result.status, 0);
  // The first two texts come from naming the cvars, the last two from the listing, where names are
  // padded to one width. An empty default shows as "^*" in the one and as nothing after the
  // underscores in the other.
  for (const char* expected :
       {"\"common.watchdogTime\" - \"60^*\" - int - seconds of server running without a map after "
        "which "
        "common.watchdogCmd is executed",
        "\"common.watchdogCmd\" - \"^*\" - text - the command triggered by the watchdog, empty for "
        "/quit",
        "  common.watchdogCmd  _________ \n", "  common.watchdogTime _________ 60\n"}) {
    EXPECT_NE(result.err.find(expected), std::string::npos) << expected << "\n" << result.err;
  }
}

TEST(Startup, UnknownCommands) {
  // "now" is an argument of the unknown command. "+-frob" must not be reported as a second one,
  // hence the count of 1, and the quit still runs after both.
  EngineResult result = RunEngine({{"+frobnicate", "now", "+-frob", "+quit"}});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(CountOf(result.err, "Unknown command"), 1u) << result.err;
  EXPECT_NE(result.err.find("Unknown command \"frobnicate\""), std::string::npos);
}

}  // namespace
