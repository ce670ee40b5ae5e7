/*
 * Registers small commands that record, print, queue or drop, then sends text through the command
 * buffer or straight to ExecuteCommandLine and checks what they saw. Results arrive in three
 * places: the ran list, the captured log, and an environment that collects the output of the
 * commands run under it. Queued text does nothing until ExecuteQueuedCommands is called on the
 * test's thread. Commands, handler and log levels are global, so a test that changes them puts
 * them back itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/Cvar.h"
#include "engine/core/System.h"
#include "engine/core/tests/CaptureTarget.h"

namespace {

using Strings = std::vector<std::string>;

// What the test commands saw, in order; written on the main thread only.
Strings ran;

// Records its whole line.
class RecordCmd : public Cmd::StaticCmd {
 public:
  // Constructing the object registers the command, so the constant below is all that is needed to
  // make it callable by name.
  RecordCmd() : StaticCmd("test.record", "records its arguments") {}
  // Joining from argument 1 leaves out the command name: "test.record a" records "a".
  void Run(const Cmd::Args& args) const override { ran.push_back(args.Join(1)); }
};
const RecordCmd recordCmd;

// Prints its arguments through the current environment.
class PrintCmd : public Cmd::StaticCmd {
 public:
  PrintCmd() : StaticCmd("test.print", "prints its arguments") {}
  void Run(const Cmd::Args& args) const override {
    // The count includes the command name, so less than 2 means that no text was given.
    if (args.Argc() < 2) {
      PrintUsage(args, "<text>", "prints <text>");
      return;
    }
    // The text goes in as an argument, so a percent sign typed by the user is not taken as a
    // format directive.
    Print("%s", args.Join(1));
  }
};
const PrintCmd printCmd;

// Queues two texts in front of the buffer: the second runs first.
class AfterCmd : public Cmd::StaticCmd {
 public:
  AfterCmd() : StaticCmd("test.after", "queues follow-up text") {}
  void Run(const Cmd::Args&) const override {
    Cmd::GetEnv().ExecuteAfter("test.record p", false);
    Cmd::GetEnv().ExecuteAfter("test.record q", false);
  }
};
const AfterCmd afterCmd;

class DropCmd : public Cmd::StaticCmd {
 public:
  DropCmd() : StaticCmd("test.drop", "drops the game") {}
  // The exception leaves Run and passes through whatever is executing the command, which lets the
  // tests check the state left behind by an interrupted run.
  void Run(const Cmd::Args&) const override { throw Sys::DropErr(true, "dropped by test.drop"); }
};
const DropCmd dropCmd;

// Collects what is printed to it, as a remote console would.
class CollectingEnvironment : public Cmd::DefaultEnvironment {
 public:
  void Print(const std::string& text) override { printed.push_back(text); }
  Strings printed;
};

void Execute(std::string_view text) {
  Cmd::QueueCommandText(text, true);
  Cmd::ExecuteQueuedCommands();
}

class CommandTest : public ::testing::Test {
 protected:
  // The list is shared by the whole program and needs clearing, whereas GoogleTest builds a new
  // fixture, and with it a new capture, for each test.
  void SetUp() override { ran.clear(); }
  TestSupport::CaptureTarget capture;
};

TEST_F(CommandTest, QueuedTextKeepsItsOrderAtEitherEnd) {
  Cmd::QueueCommandText("test.record x", false);
  // This text goes in front of the waiting x. Its three commands, split at the semicolon and the
  // newline, keep their own order there.
  Cmd::QueueCommandTextAt("test.record a; test.record b\ntest.record c", false, nullptr, false);
  Cmd::QueueCommandText("test.record y;test.record z;", false);
  Cmd::ExecuteQueuedCommands();
  EXPECT_EQ(ran, (Strings{"a", "b", "c", "x", "y", "z"}));
}

TEST_F(CommandTest, ExecuteAfterRunsBeforeTheRestAndLaterCallsFirst) {
  Execute("test.after; test.record rest");
  EXPECT_EQ(ran, (Strings{"q", "p", "rest"}));
}

TEST_F(CommandTest, NamesIgnoreCaseAndDuplicatesKeepTheFirst) {
  // Constructing second tries to register a name that differs from test.record only in case. It is
  // refused with a warning, and the call below still reaches the first command.
  struct Duplicate : public Cmd::StaticCmd {
    Duplicate() : StaticCmd("Test.Record", "a second command of that name") {}
    void Run(const Cmd::Args&) const override { ran.push_back("duplicate"); }
  } second;
  EXPECT_EQ(capture.Lines(), Strings{"^3Warn: Cmd::AddCommand: Test.Record already defined"});
  Execute("TEST.RECORD upper");
  EXPECT_EQ(ran, Strings{"upper"});
  EXPECT_TRUE(Cmd::CommandExists("test.RECORD"));
}

TEST_F(CommandTest, CommandNameRule) {
  // A name may start with one plus or minus; after that come letters, digits, dots and
  // underscores. Nothing has to follow the sign, and even the empty name passes.
  for (const char* name : {"+speed", "-speed", "a.b_c", "+", "", "X9"}) {
    EXPECT_TRUE(Cmd::IsValidCommandName(name)) << name;
  }
  // A sign is refused anywhere but in front, so "a-b", "+-x" and "a+" fail, as do spaces, percent
  // signs and non-ASCII bytes.
  for (const char* name : {"a b", "a-b", "+-x", "%x", "a+", "\xc3\xa9"}) {
    EXPECT_FALSE(Cmd::IsValidCommandName(name)) << name;
  }
  Cmd::AddCommand("bad name", recordCmd, "");
  EXPECT_EQ(capture.Lines(), Strings{"^3Warn: Cmd::AddCommand: Invalid command name 'bad name'"});
  EXPECT_FALSE(Cmd::CommandExists("bad name"));
}

// RecordUnhandled stores copies here, so the arguments can be examined after the run. Tests clear
// the list before they rely on it.
std::vector<Cmd::Args> unhandled;
void RecordUnhandled(const Cmd::Args& args) { unhandled.push_back(args); }

TEST_F(CommandTest, UnregisteredNamesGoToTheHandler) {
  unhandled.clear();
  Execute("test.nosuch a");
  EXPECT_EQ(capture.Lines(), Strings{"Unknown command 'test.nosuch'"});

  Cmd::SetUnhandledCommandHandler(RecordUnhandled);
  // None of these pieces holds a command, so the handler must not be called, not even with an
  // empty name.
  Execute("   ;// only a comment;/* block */");
  Cmd::QueueCommandText("", false);
  Cmd::ExecuteQueuedCommands();
  EXPECT_TRUE(unhandled.empty());
  Execute("test.nosuch \"a b\"");
  // The handler is taken out before the assertion, which would leave the test on failure and keep
  // the handler installed for later ones.
  Cmd::SetUnhandledCommandHandler(nullptr);
  ASSERT_EQ(unhandled.size(), 1u);
  EXPECT_EQ(unhandled[0].ArgVector(), (Strings{"test.nosuch", "a b"}));
}

TEST_F(CommandTest, RemovedCommandsAreGone) {
  // A CmdBase does not register itself, so this one is added by hand. The command map refers to
  // this local object, which therefore has to be removed before the test returns.
  struct Temporary : public Cmd::CmdBase {
    Temporary() : CmdBase(Cmd::SYSTEM) {}
    void Run(const Cmd::Args&) const override { ran.push_back("temporary"); }
  } temporary;
  Cmd::AddCommand("test.temporary", temporary, "for a while");
  EXPECT_EQ(Cmd::GetCommandMap().at("test.temporary").description, "for a while");
  Cmd::ChangeDescription("TEST.temporary", "changed");
  EXPECT_EQ(Cmd::GetCommandMap().at("test.temporary").description, "changed");
  Execute("test.temporary");
  Cmd::RemoveCommand("Test.Temporary");
  // With the handler in place, the second call shows up as an unhandled command and not as a log
  // line.
  Cmd::SetUnhandledCommandHandler(RecordUnhandled);
  unhandled.clear();
  Execute("test.temporary");
  Cmd::SetUnhandledCommandHandler(nullptr);
  EXPECT_EQ(ran, Strings{"temporary"});
  EXPECT_EQ(unhandled.size(), 1u);
}

TEST_F(CommandTest, EnvironmentReceivesOutputOfItsCommandsOnly) {
  CollectingEnvironment remote;
  // The environment belongs to the queued text, not to the whole run: these two commands use
  // remote, while the print queued next goes to the log.
  Cmd::QueueCommandTextAt("test.print to remote; test.after", false, &remote, true);
  Cmd::QueueCommandText("test.print to log", false);
  Cmd::ExecuteQueuedCommands();
  EXPECT_EQ(remote.printed, Strings{"to remote"});
  EXPECT_EQ(capture.Lines(), Strings{"to log"});
  // Text queued through the environment runs with it too.
  EXPECT_EQ(ran, (Strings{"q", "p"}));

  // This runs at once without the buffer. The usage text also goes to remote, and the default
  // environment is current again afterwards.
  Cmd::ExecuteCommandLine("test.print", false, &remote);
  EXPECT_EQ(remote.printed.back(), "usage: test.print <text> \xe2\x80\x94 prints <text>");
  EXPECT_EQ(&Cmd::GetEnv(), &Cmd::GetDefaultEnv());
}

TEST_F(CommandTest, ADropLeavesTheDefaultEnvironmentInPlace) {
  CollectingEnvironment remote;
  // The exception skips the normal return, so the earlier environment has to be restored while the
  // stack unwinds; otherwise later commands would print to remote.
  EXPECT_THROW(Cmd::ExecuteCommandLine("test.drop", false, &remote), Sys::DropErr);
  EXPECT_EQ(&Cmd::GetEnv(), &Cmd::GetDefaultEnv());

  // The drop ends the buffer run. What an environment left queued goes away with it: it never runs
  // with the local console's trust.
  {
    // The inner block destroys this environment before the final run, so a command still queued
    // for it would then have nothing valid to print through.
    CollectingEnvironment shortLived;
    Cmd::QueueCommandTextAt("test.drop; test.print after the drop", false, &shortLived, true);
    EXPECT_THROW(Cmd::ExecuteQueuedCommands(), Sys::DropErr);
    EXPECT_EQ(&Cmd::GetEnv(), &Cmd::GetDefaultEnv());
  }
  Cmd::ExecuteQueuedCommands();
  EXPECT_TRUE(capture.Lines().empty());
}

std::vector<Strings> plainCalls;
void PlainCommand() {
  Strings call;
  // The loop goes one step past both ends on purpose. A call with three arguments, the name
  // included, gives five entries, and argument n sits at index n + 1.
  for (int i = -1; i <= Cmd_Argc(); ++i) call.push_back(Cmd_Argv(i));
  plainCalls.push_back(call);
}

TEST_F(CommandTest, PlainFunctionCommandsReadTheirArgumentsFromSlots) {
  plainCalls.clear();
  Cmd_AddCommand("test.plain", PlainCommand);
  EXPECT_EQ(Cmd::GetCommandMap().at("test.plain").cmd->GetFlags(), Cmd::OLD_STYLE);
  Execute("TEST.PLAIN one \"two words\"");
  ASSERT_EQ(plainCalls.size(), 1u);
  // Argument -1 and the one past the end are empty; argument 0 is the name as typed.
  EXPECT_EQ(plainCalls[0], (Strings{"", "TEST.PLAIN", "one", "two words", ""}));

  Execute("test.plain " + std::string(2000, 'x'));
  // Index 2 holds argument 1. It is cut to one less than the slot size, which leaves room for the
  // terminator.
  EXPECT_EQ(plainCalls[1][2], std::string(kArgvSlotSize - 1, 'x'));

  // Past the last slot the arguments still exist but have no slot to be copied into.
  std::string many = "test.plain";
  for (int i = 0; i < 150; ++i) many += " a";
  Cmd::ExecuteCommandLine(many, false);
  // The arguments stay readable after the command has returned. The name and 150 words make 151,
  // though those from kArgvSlots on read as empty.
  EXPECT_EQ(Cmd_Argc(), 151);
  EXPECT_STREQ(Cmd_Argv(99), "a");
  EXPECT_STREQ(Cmd_Argv(kArgvSlots), "");
  EXPECT_STREQ(Cmd_Argv(150), "");

  // The usage line takes its name from the last command run, which is still test.plain.
  Cmd_PrintUsage("<something>");
  EXPECT_EQ(capture.Lines().back(), "usage: test.plain <something>");

  Cmd_RemoveCommand("test.plain");
  EXPECT_FALSE(Cmd::CommandExists("test.plain"));
}

TEST_F(CommandTest, PlainFunctionDoesNotReplaceACommandObject) {
  plainCalls.clear();
  // The name is already taken by a command object, so the function is not installed and the call
  // below still records.
  Cmd_AddCommand("test.record", PlainCommand);
  Execute("test.record object");
  EXPECT_TRUE(plainCalls.empty());
  EXPECT_EQ(ran, Strings{"object"});
}

TEST_F(CommandTest, ExecutedLinesAreEchoedAtDebugLevelWithSecretsMasked) {
  // It is static because the cvar registry keeps pointing at it after the test has ended.
  static Cvar::Cvar<std::string> secret("test.command.secret", "a password", Cvar::SECRET, "");
  Execute("set logs.level.common.commands debug");
  // Masking has to cover both ways of setting the value, through set and through the cvar's own
  // name. The third command is echoed as typed, with its leading space and with $x$ not replaced.
  Execute("set test.command.secret hunter2; test.command.secret hunter3; test.record $x$");
  // The echo comes before the command takes effect, so this line is still logged at debug level,
  // while the one that turned debug on is not.
  Execute("set logs.level.common.commands warning");
  Strings lines = capture.Lines();
  EXPECT_EQ(lines, (Strings{"^5Debug: Execing command 'set test.command.secret ********'",
                            "^5Debug: Execing command 'test.command.secret ********'",
                            "^5Debug: Execing command ' test.record $x$'",
                            "^5Debug: Execing command 'set logs.level.common.commands warning'"}));
  EXPECT_EQ(secret.Get(), "hunter3");
}

TEST_F(CommandTest, BlankCommandsAreNeverQueued) {
  Execute("set logs.level.common.commands debug");
  capture.Clear();
  // Empty pieces, spaces and comments are dropped, and the semicolon inside the block comment does
  // not split anything. The debug echo would reveal any blank command that did get executed, even
  // among the 100000 semicolons.
  Execute(";; test.record a ;\n; /* b; */ ;// c\n" + std::string(100000, ';') +
          "test.record d;;  ");
  Execute(std::string(100000, ';'));
  Execute("set logs.level.common.commands warning");
  EXPECT_EQ(ran, (Strings{"a", "d"}));
  EXPECT_EQ(capture.Lines(),
            (Strings{"^5Debug: Execing command ' test.record a '",
                     "^5Debug: Execing command 'test.record d'",
                     "^5Debug: Execing command 'set logs.level.common.commands warning'"}));
}

TEST_F(CommandTest, QueueingFromSeveralThreadsLosesNothing) {
  constexpr int kThreads = 4;
  constexpr int kCommands = 300;
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The threads only queue; the commands run on the test's thread, so ran needs no lock.
    threads.emplace_back([t, &finished] {
      for (int i = 0; i < kCommands; ++i) {
        Cmd::QueueCommandText(Str::Format("test.record %d %d", t, i), false);
      }
      // Counted after the thread's last command is queued, so the main loop cannot stop while a
      // thread still has text to add.
      ++finished;
    });
  }
  while (finished < kThreads) Cmd::ExecuteQueuedCommands();
  for (std::thread& thread : threads) thread.join();
  // Commands queued after the loop's last pass began may still be waiting, so one more run is
  // needed before counting.
  Cmd::ExecuteQueuedCommands();

  ASSERT_EQ(ran.size(), std::size_t(kThreads * kCommands));
  // Holds the number expected next from each thread. Lines of different threads may mix freely,
  // but those of one thread must come in the order it queued them.
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : ran) {
    Cmd::Args args = Cmd::SplitArgs(line);
    // The recorded line has no command name, so argument 0 is the thread and argument 1 its
    // running number.
    int thread = std::stoi(args.Argv(0));
    EXPECT_EQ(std::stoi(args.Argv(1)), next[std::size_t(thread)]++) << line;
  }
}

}  // namespace
