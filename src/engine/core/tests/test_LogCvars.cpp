/*
 * Checks the console variables that control logging, along with two common switches. Tests run
 * command text through Execute and then look at the state behind it: a logger's level setting,
 * Log::Suppression() or the log-file switch. Refused values are checked twice, by the message they
 * print and by the state they leave alone.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/core/CommonCvars.h"
#include "engine/core/LogCvars.h"
#include "engine/core/System.h"
#include "engine/core/tests/CvarTestSupport.h"

namespace {

using Strings = std::vector<std::string>;
using TestSupport::Execute;
using TestSupport::Record;
using LogCvarsTest = TestSupport::CvarTest;

TEST_F(LogCvarsTest, EveryLoggerHasALevelCvar) {
  Log::Logger logger("test.bound", "", Log::Level::WARNING);
  // The variable's name is a fixed prefix plus the logger's name, and its default is the level
  // given to the constructor.
  EXPECT_EQ(Cvar::GetValue("logs.level.test.bound"), "warning");
  EXPECT_EQ(
      Cmd::GetCommandMap().at("logs.level.test.bound").description,
      "cvar - \"warning^*\" - log level - Log::Level - logs from 'test.bound' below the level "
      "specified are filtered");
  EXPECT_EQ(Record("logs.level.test.bound").flags, Cvar::NONE);

  Execute("set logs.level.test.bound all");
  EXPECT_EQ(logger.Setting()->value, int(Log::Level::DEBUG));
  logger.Debug("now visible");
  // Level words are case-sensitive, so this is refused and the level stays at DEBUG.
  Execute("set logs.level.test.bound Warning");
  EXPECT_EQ(logger.Setting()->value, int(Log::Level::DEBUG));
  EXPECT_EQ(capture.Lines(),
            (Strings{"^5Debug: now visible",
                     "Value 'Warning^*' is not valid for cvar logs.level.test.bound: value "
                     "\"Warning^*\" is not of type 'log level' as expected"}));

  // The cvar outlives the logger, and a later logger of that name shares it.
  Log::Logger later("test.bound");
  EXPECT_EQ(later.Setting(), logger.Setting());
}

TEST_F(LogCvarsTest, ALevelSetBeforeItsLoggerExistsApplies) {
  Execute("set logs.level.test.early verbose");
  Log::Logger logger("test.early", "", Log::Level::WARNING);
  // The value set by the user wins over the constructor's level, which survives as the value that
  // a reset returns to.
  EXPECT_EQ(logger.Setting()->value, int(Log::Level::VERBOSE));
  EXPECT_EQ(Record("logs.level.test.early").resetValue, "warning");
}

TEST_F(LogCvarsTest, LoggersMadeOnOtherThreadsGetTheirCvarOnTheMainThread) {
  // Joining first makes sure the logger was built before the check. Its variable is still absent
  // then, and appears when this thread runs the queued commands.
  std::thread([] { Log::Logger logger("test.threaded"); }).join();
  EXPECT_FALSE(Cmd::CommandExists("logs.level.test.threaded"));
  Cmd::ExecuteQueuedCommands();
  EXPECT_EQ(Cvar::GetValue("logs.level.test.threaded"), "notice");
}

TEST_F(LogCvarsTest, SuppressionSettingsDriveTheLogSystem) {
  Execute(
      "set logs.suppression.count 3; set logs.suppression.interval 100; "
      "set logs.suppression.bufferSize 7; set logs.suppression.count 0");
  // The last command asked for 0, outside 1 to 1000000, so the 3 set before it stays.
  EXPECT_EQ(Log::Suppression().count, 3);
  EXPECT_EQ(Log::Suppression().interval, 100);
  EXPECT_EQ(Log::Suppression().bufferSize, 7);
  EXPECT_EQ(capture.Lines(), Strings{"Value '0^*' is not valid for cvar logs.suppression.count: 0 "
                                     "is not between 1 and 1000000"});

  Execute("set logs.suppression.enabled on");
  // Removes the refusal message above, so that the comparison sees just the repeated lines.
  capture.Clear();
  for (int i = 0; i < 5; ++i) Log::Notice("repeated %d", i);
  // With the count at 3 the third line carries the note and the last two are dropped.
  EXPECT_EQ(capture.Lines(),
            (Strings{"repeated 0", "repeated 1",
                     "repeated 2 [further messages like this will be suppressed]"}));

  Execute("set logs.suppression.enabled off");
  EXPECT_FALSE(Log::Suppression().enabled);
  // The reset has to reach the log system itself, not just the variables, so the checks read
  // Log::Suppression() directly.
  Execute("reset logs.suppression.count logs.suppression.interval logs.suppression.bufferSize");
  EXPECT_EQ(Log::Suppression().count, 10);
  EXPECT_EQ(Log::Suppression().interval, 2000);
  EXPECT_EQ(Log::Suppression().bufferSize, 50);
}

TEST_F(LogCvarsTest, LogFileSettings) {
  Execute("set logs.logFile.active off");
  EXPECT_FALSE(Log::LogFileActive());
  // The two commands are independent: the switch takes effect although the file name after it is
  // refused.
  Execute("set logs.logFile.active on; set logs.logFile.filename other.log");
  EXPECT_TRUE(Log::LogFileActive());
  // The file name can't change once the program is running, so the default remains.
  EXPECT_EQ(Log::logFileName.Get(), "corvex.log");
  EXPECT_TRUE(Log::logFileOverwrite.Get());
  EXPECT_FALSE(Log::logFileForceFlush.Get());
  EXPECT_EQ(Record("logs.logFile.forceFlush").flags, Cvar::TEMPORARY | Cvar::INIT_ONLY);
  EXPECT_EQ(capture.Lines(),
            Strings{"logs.logFile.filename can only be set at program initalization."});
}

TEST_F(LogCvarsTest, CommonSwitches) {
  EXPECT_FALSE(Sys::PedanticShutdown());
  Execute("set common.pedanticShutdown on");
  EXPECT_TRUE(Sys::PedanticShutdown());
  // Switching back shows that the function follows the variable in both directions rather than
  // remembering the first change.
  Execute("set common.pedanticShutdown off");
  EXPECT_FALSE(Sys::PedanticShutdown());

  EXPECT_FALSE(Sys::shutdownOnDrop.Get());
  // A boolean variable takes 1 as well as the word "on" used above.
  Execute("set common.shutdownOnDrop 1");
  EXPECT_TRUE(Sys::shutdownOnDrop.Get());
  EXPECT_EQ(Record("common.shutdownOnDrop").flags, Cvar::TEMPORARY);
}

}  // namespace
