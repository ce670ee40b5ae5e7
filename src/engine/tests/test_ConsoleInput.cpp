/*
 * Feeds lines to the console input of the real executable and looks in its log for what ran.
 * Between them the tests cover the order of lines, lines split over several writes, the difference
 * a leading slash makes, and the end of the input.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/tests/EngineProcess.h"

namespace {

using TestSupport::EngineProcess;
using TestSupport::EngineResult;
using TestSupport::RunEngine;

std::size_t Find(const std::string& log, const std::string& text) { return log.find(text); }

TEST(ConsoleInput, PipedLinesRunInOrder) {
  EngineResult result =
      RunEngine({}, "echo one\necho two; echo three\n/echo four\n\\echo five\nquit\n");
  EXPECT_EQ(result.status, 0) << result.err;
  std::size_t at = 0;
  for (const char* text : {"one", "two", "three", "four", "five", "Quitting"}) {
    // Each search starts at the previous match, so a text logged out of order is not found.
    std::size_t next = result.err.find(std::string("\n") + text, at);
    ASSERT_NE(next, std::string::npos) << text << "\n" << result.err;
    at = next;
  }
}

TEST(ConsoleInput, LinesArriveWholeWhateverTheWritesAre) {
  EngineProcess engine({});
  ASSERT_TRUE(engine.WaitForLog("--- Common Initialization Complete ---"));
  engine.Write("ec");
  engine.Write("ho split-");
  // "ho split-" completes the word "echo" but not the line, so nothing may run within these 300
  // ms.
  ASSERT_FALSE(engine.WaitForLog("split-", 300));
  engine.Write("line\n");
  ASSERT_TRUE(engine.WaitForLog("split-line"));
  // The last line needs no newline: the end of the input delivers it.
  engine.Write("quit");
  engine.CloseInput();
  EngineResult result = engine.Wait();
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST(ConsoleInput, SlashSubstitutesCvarsAndPlainTextGoesToTheDefaultCommand) {
  // With "echo" as the default command, a line without a slash is printed as it stands, while
  // "/echo $test.word$" runs and prints "substituted". Ending the engine therefore takes "/quit".
  EngineResult result =
      RunEngine({{"-set", "com_consoleCommand", "echo", "-set", "test.word", "substituted"}},
                "hi; quit\n/echo $test.word$\necho $test.word$\n/quit\n");
  EXPECT_EQ(result.status, 0) << result.err;
  // Behind a default command the whole line is its argument: "quit" did not run from it.
  EXPECT_NE(Find(result.err, "\nhi; quit"), std::string::npos) << result.err;
  EXPECT_NE(Find(result.err, "\nsubstituted"), std::string::npos);
  EXPECT_NE(Find(result.err, "\necho $test.word$"), std::string::npos);
}

TEST(ConsoleInput, EndOfInputKeepsTheEngineRunning) {
  EngineProcess engine({});
  engine.CloseInput();
  ASSERT_TRUE(engine.WaitForLog("--- Common Initialization Complete ---"));
  EXPECT_FALSE(engine.WaitForLog("Quitting", 500));
  // With the input closed no "quit" can be sent, so a signal ends the engine, and status 0 shows
  // that it shut down normally.
  engine.Signal(SIGTERM);
  EXPECT_EQ(engine.Wait().status, 0);
}

}  // namespace
