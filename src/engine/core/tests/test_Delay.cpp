/*
 * Tests commands that are put off by a time or a number of frames. The delay command only records
 * its text; RunDueDelays later queues what has come due, and ExecuteQueuedCommands runs it, so a
 * test calls Frame for each simulated frame. Pending delays are shared by the whole program, which
 * is why the fixture clears them around each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Delay.h"
#include "engine/core/tests/CvarTestSupport.h"

namespace {

using Strings = std::vector<std::string>;
using TestSupport::Execute;

class DelayTest : public TestSupport::CvarTest {
 protected:
  // The base fixture is set up first and torn down last, so undelayAll runs while it is in place.
  void SetUp() override {
    CvarTest::SetUp();
    Execute("undelayAll");
  }
  void TearDown() override {
    Execute("undelayAll");
    CvarTest::TearDown();
  }
  // The order matters: due commands are queued by the first call and run by the second, within the
  // same frame.
  static void Frame() {
    Cmd::RunDueDelays();
    Cmd::ExecuteQueuedCommands();
  }
  // The empty prefix matches every name. Unnamed delays are not listed, so tests observe those by
  // running frames and looking at the output.
  static Strings Pending() {
    Strings names;
    for (const auto& candidate : Cmd::CompleteDelayNames("")) names.push_back(candidate.first);
    return names;
  }
};

// A first argument that starts with a digit is read as the delay; otherwise it is a name and the
// delay must follow, so in f x the delay is x. The large cases fail after conversion to
// milliseconds: 2147484s is 2147484000, just above the limit of 2147483647.
TEST_F(DelayTest, RefusesBadDelays) {
  const char* const kPositive = "delay: the delay must be a positive integer";
  const char* const kUnit =
      "delay: optional unit suffixes are ms (millisecond), s (second), m (minute), h (hour), f "
      "(frame)";
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"delay 1.5s echo x", kPositive},
      {"delay 0 x", kPositive},
      {"delay -5 x", kUnit},  // a name, then a delay that is not one
      {"delay 10x echo", kUnit},
      {"delay 5mm x", kUnit},
      {"delay f x", kUnit},
      {"delay n s x", kUnit},
      {"delay n \"\" x", "delay: missing delay"},
      {"delay 2147483648 x", kPositive},
      // Milliseconds past 32 bits have no target.
      {"delay 3000h x", kPositive},
      {"delay 2147484s x", kPositive},
      {"delay 35792m x", kPositive},
  };
  for (const Case& c : cases) {
    capture.Clear();
    Execute(c.line);
    EXPECT_EQ(capture.Lines(), Strings{c.message}) << c.line;
  }
  EXPECT_TRUE(Pending().empty());
  capture.Clear();

  Execute("delay 1; delay");
  Strings lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  // Giving a delay without a command is answered just like giving nothing at all.
  EXPECT_EQ(lines[0], lines[1]);
  EXPECT_EQ(lines[0],
            "usage: delay (name) <delay>(unit) <command>\n"
            "  executes <command> after the delay,\n"
            "  no unit means a time in millisecond,\n"
            "  unit can be ms (millisecond), s (second), m (minute), h (hour), f (frame)");
}

// The largest whole amounts that still fit: 2147483s is 2147483000 ms, 35791m is 2147460000 and
// 596h is 2145600000, all below 2147483647. Frame counts are not converted, so they may use the
// full range.
TEST_F(DelayTest, AcceptsEveryUnitWithinRange) {
  Execute("delay a 2147483647 x; delay b 2147483s x; delay c 35791m x; delay d 596h x");
  Execute("delay e 2147483647f x; delay f 5ms x");
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_EQ(Pending(), (Strings{"a", "b", "c", "d", "e", "f"}));
}

// The first check does not yet run a 1f delay, so it prints in the second Frame and 2f in the
// third. The space at the end of the expected lines comes from echo.
TEST_F(DelayTest, FrameDelaysRunAtTheSecondCheckAndKeepTheirArguments) {
  Execute("delay 1f echo \"a b\"; delay 2f echo later");
  Frame();
  EXPECT_TRUE(capture.Lines().empty());
  Frame();
  EXPECT_EQ(capture.Lines(), Strings{"a b "});
  Frame();
  EXPECT_EQ(capture.Lines(), (Strings{"a b ", "later "}));
}

// Collects what runs in it, as a module's or a remote console's environment would.
class CollectingEnvironment : public Cmd::DefaultEnvironment {
 public:
  void Print(const std::string& text) override { printed.push_back(text); }
  Strings printed;
};

TEST_F(DelayTest, DelayedTextRunsInTheEnvironmentThatQueuedIt) {
  {
    CollectingEnvironment outside;
    Cmd::QueueCommandTextAt("delay 1f echo from outside", false, &outside, true);
    // This runs the delay command itself; the echo it holds then needs two more frames.
    Cmd::ExecuteQueuedCommands();
    Frame();
    Frame();
    EXPECT_EQ(outside.printed, Strings{"from outside "});
    EXPECT_TRUE(capture.Lines().empty());

    // What is still pending when the environment goes away goes with it, never to the console.
    Cmd::QueueCommandTextAt("delay 1f echo too late", false, &outside, true);
    Cmd::ExecuteQueuedCommands();
    Cmd::QueueCommandTextAt("echo never run", false, &outside, true);
  }
  Frame();
  Frame();
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_TRUE(Pending().empty());
}

// The first Frame comes before 300 ms have passed, and the sleep leaves 50 ms to spare. A number
// without a unit means milliseconds. The hour-long delay stays pending until TearDown removes it.
TEST_F(DelayTest, TimeDelaysWaitTheirTime) {
  Execute("delay 300ms echo ms; delay 300 echo plain; delay 1h echo hour");
  Frame();
  EXPECT_TRUE(capture.Lines().empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  Frame();
  // Due commands are queued in the order the delays were made; the others stay.
  EXPECT_EQ(capture.Lines(), (Strings{"ms ", "plain "}));
}

TEST_F(DelayTest, UndelayMatchesNameAndCommandIgnoringCase) {
  Execute("delay greet 2s echo hi; delay 1f echo unnamed");
  // None of these removes anything: greet matches but its command lacks hello, no name contains x,
  // and u occurs in the unnamed delay's command but not in a name.
  Execute("undelay greet hello; undelay x; undelay u");
  EXPECT_EQ(Pending(), Strings{"greet"});
  // Parts of the name and of the command are enough, in any case.
  Execute("undelay GRE ECHO");
  EXPECT_TRUE(Pending().empty());
  Frame();
  Frame();
  EXPECT_EQ(capture.Lines(), Strings{"unnamed "});

  // Only an empty name removes an unnamed delay.
  capture.Clear();
  // The first undelay finds no command containing other, so kept survives; the second removes just
  // the delay whose command contains removed.
  Execute("delay 1f echo kept; undelay \"\" other; delay 1f echo removed; undelay \"\" REMOVED");
  Frame();
  Frame();
  EXPECT_EQ(capture.Lines(), Strings{"kept "});
  capture.Clear();
  Execute("delay 1f echo all; delay n 1f echo named; undelayAll ignored");
  Frame();
  Frame();
  EXPECT_TRUE(capture.Lines().empty());

  Execute("undelay");
  EXPECT_EQ(capture.Lines(),
            Strings{"usage: undelay <name> (command) \xe2\x80\x94 removes all commands with "
                    "<name> in them.\nif (command) is specified, the removal will be limited "
                    "only to delays whose commands contain (command)."});
}

}  // namespace
