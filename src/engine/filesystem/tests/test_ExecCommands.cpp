/*
 * Drives exec and preset the way a console user would and compares the exact lines they print. A
 * test writes scripts under config/ in the home path, or into a package, then passes command text
 * to Run, which queues it, executes the queue and returns the output. The captured log and the
 * arg_ cvars are shared state: Run empties the log first, while the cvars stay readable
 * afterwards. Candidates covers name completion separately and prints nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/Completion.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Format.h"
#include "engine/filesystem/ExecCommands.h"
#include "engine/filesystem/tests/FsTestSupport.h"

namespace {

using Strings = std::vector<std::string>;
using FsTest::WriteFile;
using FsTest::WriteZip;

class ExecTest : public FsTest::FilesystemTest {
 protected:
  void SetUp() override {
    FilesystemTest::SetUp();
    Cvar::SetValue("logs.level.fs", "warning");
    Cvar::SetValue("logs.level.default", "notice");
    capture_.Clear();
  }

  void Config(const std::string& name, const std::string& text) {
    WriteFile(home_ / ("config/" + name), text);
  }
  // Only output of this call is returned, because the capture is emptied before the text is
  // queued.
  Strings Run(const std::string& text) {
    capture_.Clear();
    Cmd::QueueCommandText(text, true);
    Cmd::ExecuteQueuedCommands();
    return capture_.Lines();
  }
  // A trailing space means a new argument is being started, so "preset " completes argument 1,
  // while "preset -q d" completes argument 2, the "d". The line must not be empty, since back()
  // reads its last character. Sorting keeps the expectations independent of candidate order.
  static Strings Candidates(const std::string& line) {
    Cmd::Args args = Cmd::SplitArgs(line);
    int argNum = line.back() == ' ' ? args.Argc() : args.Argc() - 1;
    Strings names;
    for (const auto& candidate : Cmd::CompleteArgument(args, argNum)) {
      names.push_back(candidate.first);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ExecTest, RunsAHomeConfigFileWithItsArgumentsSetFirst) {
  // Counting starts after the option and the file name: "1" is arg_0 and "two words" is arg_1,
  // giving a count of 2. The quotes are gone from arg_all.
  Config("my.cfg", "echo $arg_count$: $arg_all$ / $arg_0$ / $arg_1$\necho done");
  EXPECT_EQ(Run("exec -q my.cfg 1 \"two words\"; echo after"),
            (Strings{"2: 1 two words / 1 / two words ", "done ", "after "}));
  Config("count.cfg", "echo $arg_count$");
  // Without arguments the count goes back to 0 instead of keeping the 2 of the run before.
  EXPECT_EQ(Run("exec count.cfg"), (Strings{"execing 'count.cfg'", "0 "}));
  // "-quiet" is read by its second character; an unknown option does nothing.
  EXPECT_EQ(Run("exec -quiet count.cfg x"), Strings{"1 "});
  EXPECT_EQ(Run("exec -z count.cfg"), (Strings{"execing 'count.cfg'", "0 "}));
}

TEST_F(ExecTest, ArgumentsStayWithinTheirCvars) {
  Config("args.cfg", "echo $arg_0$");
  // The semicolon arrives through a cvar value, so it must be echoed as text and not split the
  // line into a second command.
  EXPECT_EQ(Run("exec -s args.cfg \"a;echo injected\" b"), Strings{"a;echo injected "});
  EXPECT_EQ(Cvar::GetValue("arg_all"), "a;echo injected b");
}

TEST_F(ExecTest, ReportsFilesItCannotRead) {
  Config("sub/deeper.cfg", "echo deeper");
  // This file exists just above config/, so the failure of "../outside.cfg" below comes from the
  // name and not from a missing file.
  WriteFile(home_ / "outside.cfg", "echo outside");
  EXPECT_EQ(Run("exec missing.cfg a"), Strings{"couldn't exec 'missing.cfg'"});
  // The argument cvars are set all the same.
  EXPECT_EQ(Cvar::GetValue("arg_count"), "1");
  // Both -f and -s silence the failure, while -q alone does not. The "execing" line is also absent
  // when the file cannot be read.
  EXPECT_EQ(Run("exec -f missing.cfg; exec -s missing.cfg"), Strings{});
  EXPECT_EQ(Run("exec -q missing.cfg"), Strings{"couldn't exec 'missing.cfg'"});
  // Alone, an option is the file name.
  EXPECT_EQ(Run("exec -q"), Strings{"couldn't exec '-q'"});
  // No extension is added, and the name cannot leave config/.
  EXPECT_EQ(Run("exec sub/deeper"), Strings{"couldn't exec 'sub/deeper'"});
  EXPECT_EQ(Run("exec ../outside.cfg"), Strings{"couldn't exec '../outside.cfg'"});
  EXPECT_EQ(Run("exec -q sub/deeper.cfg"), Strings{"deeper "});
  EXPECT_EQ(Run("exec"),
            Strings{"usage: exec [-q|-f|-s] <filename> [<arguments>\xe2\x80\xa6] \xe2\x80\x94 "
                    "execute a user script file from config/ (-q = skip \"execing ...\" message, "
                    "-f = skip fail message, -s = -q -f)."});
}

TEST_F(ExecTest, AFileThatExecsItselfEndsTheRun) {
  // The second call is stopped before "again" is echoed, yet text queued behind the first exec
  // still runs.
  Config("loop.cfg", "echo in $arg_0$; exec -q loop.cfg again");
  Config("a.cfg", "echo a; exec -q b.cfg");
  Config("b.cfg", "echo b; exec -q a.cfg");
  // Two calls one after the other are no recursion: once.cfg has ended before it is started again.
  Config("twice.cfg", "exec -q once.cfg; exec -q once.cfg");
  Config("once.cfg", "echo once");
  EXPECT_EQ(Run("exec -q loop.cfg first; echo after"),
            (Strings{"in first ", "recursive exec call at file loop.cfg", "after "}));
  EXPECT_EQ(Run("exec -q a.cfg"), (Strings{"a ", "b ", "recursive exec call at file a.cfg"}));
  EXPECT_EQ(Run("exec -q twice.cfg"), (Strings{"once ", "once "}));
}

TEST_F(ExecTest, PresetReadsFromThePackages) {
  // The self.cfg script calls itself in other letter case, and the recursion must still be
  // noticed. The message repeats the name as it was typed.
  WriteZip(HomePak("base_1.cvk"), {{"default.cfg", "echo from pak $arg_0$"},
                                   {"self.cfg", "preset -q SELF.cfg"},
                                   {"notcfg.txt", ""}});
  // The same name with different text shows which source was read: preset takes the package's
  // copy, exec the home path's.
  Config("default.cfg", "echo from home");
  FS::RefreshPaks();
  std::error_code err;
  Load("base", err);
  ASSERT_FALSE(err) << err.message();

  EXPECT_EQ(Run("preset -q default.cfg x"), Strings{"from pak x "});
  EXPECT_EQ(Run("exec -q default.cfg"), Strings{"from home "});
  EXPECT_EQ(Run("preset home.cfg"), Strings{"couldn't exec 'home.cfg'"});
  EXPECT_EQ(Run("preset self.cfg"),
            (Strings{"execing 'self.cfg'", "recursive preset call at file SELF.cfg"}));
  EXPECT_EQ(Candidates("preset "), (Strings{"default.cfg", "self.cfg"}));
  EXPECT_EQ(Candidates("preset -q d"), Strings{"default.cfg"});
}

TEST_F(ExecTest, RefusesFilesOverTheLimitEvenWhenToldToFailSilently) {
  const std::size_t limit = std::size_t(Cmd::kMaxCommandFileSize);
  const std::string edge = "echo edge //";
  // Padded to exactly the limit. The x's follow "//", so they are a comment and the echo prints
  // just "edge ".
  Config("edge.cfg", edge + std::string(limit - edge.size(), 'x'));
  Config("over.cfg", std::string(limit + 1, ';'));
  WriteZip(HomePak("big_1.cvk"),
           {{"over.cfg", std::string(limit + 1, '\0'), FsTest::kRegularMode, true}});
  FS::RefreshPaks();
  std::error_code err;
  Load("big", err);
  ASSERT_FALSE(err) << err.message();

  EXPECT_EQ(Run("exec -q edge.cfg"), Strings{"edge "});
  const std::string refused = Str::Format(
      "^3Warn: couldn't exec 'over.cfg': command files may hold at most %d bytes", limit);
  // Neither -f nor -s hides this warning, and the argument cvars are set before the refusal: "a b"
  // leaves a count of 2.
  EXPECT_EQ(Run("exec -f over.cfg a b"), Strings{refused});
  EXPECT_EQ(Cvar::GetValue("arg_count"), "2");
  EXPECT_EQ(Run("preset -s over.cfg"), Strings{refused});
}

TEST_F(ExecTest, CommandTextEndsAtTheFirstNulByte) {
  // The explicit length keeps the embedded NUL, where a plain literal would stop: 11 bytes, the
  // NUL, then 11 more including the newline make 23.
  Config("nul.cfg", std::string("echo before\0echo after\n", 23));
  EXPECT_EQ(Run("exec -q nul.cfg; echo next"),
            (Strings{"^3Warn: 'nul.cfg' holds a NUL byte after 11 bytes: the rest of it is ignored",
                     "before ", "next "}));
}

TEST_F(ExecTest, CompletesConfigFileNames) {
  Config("autoexec.cfg", "");
  Config("notes.txt", "");
  Config("sub/deeper.cfg", "");
  // Names without .cfg are left out, and a sub-directory is offered with a slash so that typing
  // can go on into it.
  EXPECT_EQ(Candidates("exec "), (Strings{"autoexec.cfg", "sub/"}));
  EXPECT_EQ(Candidates("exec -q au"), Strings{"autoexec.cfg"});
  EXPECT_EQ(Candidates("exec sub/"), Strings{"sub/deeper.cfg"});
  // The trailing space moves completion past the file name, where there is nothing to offer.
  EXPECT_EQ(Candidates("exec autoexec.cfg "), Strings{});
}

}  // namespace
