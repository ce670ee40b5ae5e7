/*
 * Feeds console text through the command buffer and compares the captured log lines, the command
 * map and the cvars with what the aliases in it should have caused. Execute runs the queued text
 * before it returns, so a check can follow directly. Aliases and delays live in engine-wide state,
 * not in the fixture, so the fixture empties both around each test. Echo puts a space after each
 * argument, which is why the expected lines end in one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Delay.h"
#include "engine/core/tests/CvarTestSupport.h"

namespace {

using Strings = std::vector<std::string>;
using TestSupport::Execute;

class AliasTest : public TestSupport::CvarTest {
 protected:
  // The base set-up comes first so that repeat suppression is off before anything prints. The
  // final clear drops whatever the clean-up commands themselves logged.
  void SetUp() override {
    CvarTest::SetUp();
    Execute("clearAliases; undelayAll");
    capture.Clear();
  }
  void TearDown() override {
    Execute("clearAliases; undelayAll");
    CvarTest::TearDown();
  }
};

TEST_F(AliasTest, AliasRunsItsTextWithTheArgumentsAppended) {
  // The quoted semicolon stays inside one argument and does not split the command, so the last
  // call echoes "x;y" whole.
  Execute("alias a echo hi; a there; a \"x;y\"");
  EXPECT_EQ(capture.Lines(), (Strings{"hi there ", "hi x;y "}));
  EXPECT_EQ(Cmd::GetCommandMap().at("a").description, "a user-defined alias command");
  EXPECT_EQ(Cmd::GetCommandMap().at("a").cmd->GetFlags(), Cmd::ALIAS);
}

TEST_F(AliasTest, SeveralCommandsRunInOrderBeforeTheRestOfTheBuffer) {
  // Without the quotes the semicolon would end the alias definition, and "echo two" would run at
  // once.
  Execute("alias both \"echo one; echo two\"");
  Execute("both; echo three");
  EXPECT_EQ(capture.Lines(), (Strings{"one ", "two ", "three "}));
}

TEST_F(AliasTest, DefiningMarksTheConfigurationForSaving) {
  // Earlier commands may have set these bits already; clearing them first makes the check depend
  // on the alias definition alone.
  Cvar::ClearModifiedFlags(Cvar::kArchiveBits);
  Execute("alias saved echo");
  EXPECT_EQ(Cvar::GetModifiedFlags() & Cvar::kArchiveBits, Cvar::kArchiveBits);
}

TEST_F(AliasTest, RedefiningKeepsTheFirstNameAndViewingShowsTheText) {
  // Names match regardless of case, so the second definition replaces the text of "a". Viewing
  // prints the name as typed, "A", while the list keeps the first spelling.
  Execute("alias a first; alias A second; alias A; alias nosuch");
  EXPECT_EQ(capture.Lines(), (Strings{"A \xe2\x87\x92 second", "Alias nosuch does not exist"}));
  capture.Clear();
  Execute("listAliases");
  EXPECT_EQ(capture.Lines(), (Strings{"  a \xe2\x87\x92 second", "1 aliases"}));
}

TEST_F(AliasTest, RefusesBuiltinsCvarsAndInvalidNames) {
  Execute("set test.alias.cvar 1");
  capture.Clear();
  // "set" is a command, the second name is a cvar and "1+1" breaks the name rule. "+fwd" is
  // accepted without a message, and the bare call prints the two usage lines.
  Execute("alias set x; alias test.alias.cvar x; alias 1+1 x; alias +fwd x; alias");
  EXPECT_EQ(capture.Lines(),
            (Strings{"Can't override a builtin function with an alias",
                     "Can't override a builtin function with an alias", "Invalid alias name '1+1'",
                     "usage: alias <name> \xe2\x80\x94 view an alias",
                     "usage: alias <name> <exec> \xe2\x80\x94 create an alias"}));
  EXPECT_EQ(Cvar::GetValue("test.alias.cvar"), "1");
  EXPECT_TRUE(Cmd::CommandExists("+fwd"));
}

TEST_F(AliasTest, UnaliasAndClearAliasesRemoveTheNames) {
  // Removing an unknown alias prints nothing; the one expected line comes from the call without a
  // name.
  Execute("alias gone x; alias kept y; unalias gone; unalias nosuch; unalias");
  EXPECT_EQ(capture.Lines(), Strings{"usage: unalias <name> \xe2\x80\x94 delete an alias"});
  EXPECT_FALSE(Cmd::CommandExists("gone"));
  EXPECT_TRUE(Cmd::CommandExists("kept"));

  capture.Clear();
  Execute("clearAliases; listAliases; listCmds kept");
  EXPECT_EQ(capture.Lines(), (Strings{"0 aliases", "0 commands"}));
  EXPECT_FALSE(Cmd::CommandExists("kept"));
  capture.Clear();
  Execute("alias kept echo again; kept");
  EXPECT_EQ(capture.Lines(), Strings{"again "});
}

TEST_F(AliasTest, ListAliasesFiltersIgnoringCaseAndPadsNames) {
  Execute("alias test.la.short x; alias test.la.longer \"y; z\"; alias other w");
  capture.Clear();
  Execute("listAliases LA.");
  Strings lines = capture.Lines();
  ASSERT_EQ(lines.size(), 3u);
  // The order of the aliases is not part of the check, so they are sorted, leaving the closing
  // count in its place. The size assertion above keeps end() - 1 valid.
  std::sort(lines.begin(), lines.end() - 1);
  EXPECT_EQ(lines, (Strings{"  test.la.longer \xe2\x87\x92 y; z", "  test.la.short  \xe2\x87\x92 x",
                            "2 aliases"}));
}

// An alias that calls itself, directly or through others, would queue itself forever: the run
// ends with a message and what follows in the buffer still runs.
TEST_F(AliasTest, RecursionEndsTheRunAndTheEngineGoesOn) {
  Execute("alias loop \"echo tick; loop\"");
  Execute("loop; echo after");
  EXPECT_EQ(capture.Lines(), (Strings{"tick ", "recursive alias call at alias loop", "after "}));

  capture.Clear();
  // The cycle goes from ping to pong and, through vstr, to PING. It is caught although the case
  // differs and a cvar lies between, and the message shows the name as called.
  Execute("alias ping \"echo ping; pong\"; alias pong \"echo pong; vstr test.alias.back\"");
  Execute("set test.alias.back PING; ping");
  EXPECT_EQ(capture.Lines(), (Strings{"ping ", "pong ", "recursive alias call at alias PING"}));
}

TEST_F(AliasTest, CallsInARowAreNotRecursion) {
  // A second call of a name is fine once the first has finished: four runs twice two times, which
  // makes four jumps.
  Execute("alias jump \"echo j\"; alias twice \"jump; jump\"; alias four \"twice; twice\"");
  Execute("four");
  EXPECT_EQ(capture.Lines(), (Strings{"j ", "j ", "j ", "j "}));
}

TEST_F(AliasTest, AliasesThatRedefineThemselvesKeepWorking) {
  // Each run of flip swaps its own text while that text is still executing, so three calls give
  // on, off, on.
  Execute("alias on \"echo on; alias flip off\"; alias off \"echo off; alias flip on\"");
  Execute("alias flip on; flip; flip; flip");
  Execute("alias once \"echo first; alias once echo later\"; once; once");
  EXPECT_EQ(capture.Lines(), (Strings{"on ", "off ", "on ", "first ", "later "}));
}

TEST_F(AliasTest, ReinvocationThroughDelayKeepsWorking) {
  // One tick is immediate and the four passes bring two more. A delayed call starts after the
  // earlier run has ended, so it does not count as recursion.
  Execute("alias tick \"echo tick; delay 1f tick\"; tick");
  for (int frame = 0; frame < 4; ++frame) {
    Cmd::RunDueDelays();
    Cmd::ExecuteQueuedCommands();
  }
  Execute("undelayAll");
  EXPECT_EQ(capture.Lines(), (Strings{"tick ", "tick ", "tick "}));
}

}  // namespace
