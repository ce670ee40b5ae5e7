/*
 * Checks what the console offers when a word is completed. Candidates are pairs of name and
 * description; one test covers sorting and folding them, the others follow a line through the
 * lookup, where the first word completes to command names and later words are handed to the
 * command named first. Two test commands, created before the tests run, show what is handed over.
 * A fixture then sets up cvars, aliases and a delayed command under test.comp., and the expected
 * lists are exact, so another name under that prefix changes them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Completion.h"
#include "engine/core/Cvar.h"
#include "engine/core/CvarSecrets.h"
#include "engine/core/tests/CvarTestSupport.h"

namespace {

using Strings = std::vector<std::string>;
using TestSupport::Execute;
using Candidates = Cmd::CompletionResult;

// Drops the descriptions, for tests where only the names and their order matter.
Strings Names(const Candidates& candidates) {
  Strings names;
  for (const auto& candidate : candidates) names.push_back(candidate.first);
  return names;
}

// Completes the last argument of a line as the console does: a line ending in a blank completes
// a new, empty argument.
Candidates Complete(const std::string& line) {
  Cmd::Args args = Cmd::SplitArgs(line);
  int argNum = args.Argc() - 1;
  // Tokenising drops the trailing blank, so it is looked up in the line itself: "x a " has two
  // arguments, and the index becomes 2, one past the last.
  if (!line.empty() && line.back() == ' ') argNum = args.Argc();
  return Cmd::CompleteArgument(args, argNum);
}

// The beginning shared by all candidates is set aside first. After "logs." two names continue with
// "level." and two with "logFile.", so each pair folds into one entry with an empty description,
// while the single "suppression" name is kept whole. Both "." and "_" end a segment: r_gl_minor
// and r_gl_major fold to "r_gl_".
TEST(SortAndFold, FoldsSharedSegmentsBeyondTheCommonBeginning) {
  struct Case {
    Candidates input;
    Candidates expected;
  };
  const Case cases[] = {
      {{{"logs.suppression.enabled", "on"},
        {"logs.level.fs", "debug"},
        {"logs.logFile.active", "on"},
        {"logs.level.audio", "warn"},
        {"logs.logFile.filename", "log"}},
       {{"logs.level.", ""}, {"logs.logFile.", ""}, {"logs.suppression.enabled", "on"}}},
      {{{"setu", "u"}, {"set", ""}, {"sets", "s"}, {"seta", "a"}},
       {{"set", ""}, {"seta", "a"}, {"sets", "s"}, {"setu", "u"}}},
      {{{"r_mode", "3"}, {"r_gl_minor", "1"}, {"r_gl_major", "4"}},
       {{"r_gl_", ""}, {"r_mode", "3"}}},
      // Byte order: capitals before lower case, a shorter name before its continuations, equal
      // names by description.
      {{{"b", "2"}, {"B", ""}, {"b", "1"}, {"ba", ""}},
       {{"B", ""}, {"b", "1"}, {"b", "2"}, {"ba", ""}}},
      // The only candidate is kept whole; a lone segment is not folded.
      {{{"cg_draw_fps", "1"}}, {{"cg_draw_fps", "1"}}},
      {{{"a.x", ""}, {"b_y", "1"}, {"b_z", "2"}}, {{"a.x", ""}, {"b_", ""}}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    // Sorting and folding change the list in place, so the constant table row is copied first.
    Candidates result = c.input;
    Cmd::SortAndFoldCandidates(result);
    EXPECT_EQ(result, c.expected) << (c.input.empty() ? "" : c.input.front().first);
  }
}

TEST(Completion, CommandNamesIgnoreCaseAndComeSorted) {
  Strings names = Names(Complete("LIST"));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Only presence is checked, since other commands may begin with the same letters.
  for (const char* name : {"listAliases", "listCmds", "listCvars", "listBaseCmds", "listSGameCmds",
                           "listKeyBindingCmds", "listOldStyleCmds"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  Candidates echo = Complete("ech");
  ASSERT_EQ(echo.size(), 1u);
  EXPECT_EQ(echo[0], (std::pair<std::string, std::string>{"echo", "prints to the console"}));
  // With no words at all the result is empty, not the list of every command.
  EXPECT_TRUE(Cmd::CompleteArgument(Cmd::Args(), 0).empty());
}

// Records the argument number and prefix it is asked for.
class RecordingCmd : public Cmd::StaticCmd {
 public:
  RecordingCmd() : StaticCmd("test.comp.recording", "records its completion requests") {}
  void Run(const Cmd::Args&) const override {}
  Cmd::CompletionResult Complete(int argNum, const Cmd::Args&,
                                 const std::string& prefix) const override {
    // The request itself is returned as the only candidate, so a test can read the index and
    // prefix from the result.
    return {{std::to_string(argNum), prefix}};
  }
};
// Constructing the object is what makes the command known by name; at namespace scope that happens
// before the tests look it up.
const RecordingCmd recordingCmd;

// Leaves completion to the base class, which is expected to offer nothing.
class SilentCmd : public Cmd::StaticCmd {
 public:
  SilentCmd() : StaticCmd("test.comp.silent", "completes nothing") {}
  void Run(const Cmd::Args&) const override {}
};
const SilentCmd silentCmd;

// Indexes count the command name as 0, so "b" is argument 2, and the name is found in any case. An
// index beyond the words given, such as 5, is passed on unchanged with an empty prefix.
TEST(Completion, LaterArgumentsGoToTheCommand) {
  EXPECT_EQ(Complete("test.comp.recording a b"), (Candidates{{"2", "b"}}));
  EXPECT_EQ(Complete("TEST.COMP.RECORDING a b "), (Candidates{{"3", ""}}));
  EXPECT_EQ(Cmd::CompleteArgument(Cmd::SplitArgs("test.comp.recording a"), 5),
            (Candidates{{"5", ""}}));
  for (const char* line : {"test.comp.silent ", "test.comp.silent x", "test.comp.nosuch ", "echo ",
                           "undelayAll ", "clearAliases ", "listAliases ", "showfps "}) {
    EXPECT_TRUE(Complete(line).empty()) << line;
  }
}

class CommandCompletion : public TestSupport::CvarTest {
 protected:
  // Leftover aliases and delayed commands are cleared before new ones are made, because the tables
  // expect exact lists. The delay of an hour keeps its command pending while the tests run.
  void SetUp() override {
    CvarTest::SetUp();
    Execute("set test.comp.alpha 1; set test.comp.beta 2; clearAliases; undelayAll");
    Execute("alias test.comp.al x; alias test.comp.other y; delay test.comp.d 1h x");
  }
  void TearDown() override {
    Execute("clearAliases; undelayAll");
    CvarTest::TearDown();
  }
};

// Each command decides which positions take a name: set only its first argument, reset every one,
// toggle also after a leading sign, if only after its comparison. An alias completes its body as a
// command of its own, so index 4 of the whole line reaches the recording command as 2. The body of
// a delay gets no candidates.
TEST_F(CommandCompletion, EachCommandCompletesItsArguments) {
  const Strings cvars{"test.comp.alpha", "test.comp.beta"};
  const Strings aliases{"test.comp.al"};
  struct Case {
    const char* line;
    Strings expected;
  };
  const Case cases[] = {
      {"vstr test.comp.", cvars},
      {"vstr test.comp.alpha ", {}},
      {"set TEST.COMP.", cvars},
      {"seta test.comp.a", {"test.comp.alpha"}},
      {"set test.comp.alpha test.comp.", {}},
      {"reset test.comp.alpha test.comp.", cvars},
      {"random test.comp.", cvars},
      {"cycle test.comp.", cvars},
      {"math test.comp.", cvars},
      {"math test.comp.alpha = test.comp.", {}},
      {"toggle test.comp.", cvars},
      {"toggle + test.comp.", cvars},
      {"toggle + test.comp.alpha test.comp.", {}},
      {"concat test.comp.alpha test.comp.beta test.comp.", cvars},
      {"if 1 = test.comp.", {}},
      {"if 1 = 1 test.comp.", cvars},
      {"if 1 = 1 /x test.comp.", cvars},
      {"listCvars test.comp.", cvars},
      {"listCvars -r", {"-raw"}},
      {"listCvars -raw test.comp.", cvars},
      {"listCvars test.comp.alpha test.comp.", {}},
      {"listCmds test.comp.re", {"test.comp.recording"}},
      {"listSGameCmds test.comp.s", {"test.comp.silent"}},
      {"alias test.comp.A", aliases},
      {"alias TEST.COMP.o", {"test.comp.other"}},
      {"unalias test.comp.a", aliases},
      {"alias x vstr test.comp.", cvars},
      {"alias x test.comp.recording a ", {"2"}},
      {"delay test.comp.", {"test.comp.d"}},
      {"undelay TEST.", {"test.comp.d"}},
      {"delay test.comp.d 1h vstr ", {}},
      {"test.comp.alpha ", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Names(Complete(c.line)), c.expected) << c.line;
  }
}

TEST_F(CommandCompletion, CvarCandidatesShowTheirValueButNeverASecret) {
  // A static cvar outlives this test. Its name continues with "_secret" and not with a dot, so it
  // stays out of the lists for "test.comp." in the other tests.
  static Cvar::Cvar<std::string> secret("test.comp_secret.pw", "a password", Cvar::SECRET,
                                        "hunter2");
  EXPECT_EQ(Complete("vstr test.comp_secret."), (Candidates{{"test.comp_secret.pw", "********"}}));
  EXPECT_EQ(Complete("set test.comp.b"), (Candidates{{"test.comp.beta", "2"}}));
  EXPECT_EQ(Complete("listCvars -"), (Candidates{{"-raw", "display colour controls"}}));
}

}  // namespace
