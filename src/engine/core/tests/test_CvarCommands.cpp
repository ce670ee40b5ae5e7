/*
 * Runs console text through Execute and checks what the cvar commands did: the stored value, the
 * flags on the record, the archive text and the lines caught by the fixture's capture. Cvars
 * declared static in a test outlive its body, while a name first used with a set command is
 * created on the spot. Output piles up in capture across Execute calls, so tests with several
 * steps clear it in between. The later tests follow secret values through listings, error
 * messages, log targets and command text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Cvar.h"
#include "engine/core/CvarSecrets.h"
#include "engine/core/LogTargets.h"
#include "engine/core/tests/CvarTestSupport.h"

namespace {

using Strings = std::vector<std::string>;
using TestSupport::Execute;
using TestSupport::MakeCvar;
using TestSupport::Record;
using CvarCommandsTest = TestSupport::CvarTest;

// The value is made of the arguments after the name, joined by single spaces, so b   c is stored
// as b c. A set without a value prints its usage and leaves the earlier value in place.
TEST_F(CvarCommandsTest, SetJoinsItsValueAndChecksTheName) {
  Execute("set test.set.a b   c; set test.set.a; set \"a b\" x");
  EXPECT_EQ(Cvar::GetValue("test.set.a"), "b c");
  EXPECT_EQ(capture.Lines(), (Strings{"usage: set <variable> <value>", "Invalid cvar name 'a b'"}));
  // Created by the set: user created, described by its quoted value.
  EXPECT_EQ(Record("test.set.a").flags, Cvar::USER_CREATED);
  EXPECT_EQ(Record("test.set.a").description, "\"b c^*\"");
  EXPECT_EQ(Cmd::GetCommandMap().at("test.set.a").cmd->GetFlags(), Cmd::CVAR);
}

// The value and the flag are decided separately. On a temporary cvar seta stores 5 but the archive
// flag is refused; on a read-only cvar sets leaves the value at 1 and still adds SERVERINFO.
TEST_F(CvarCommandsTest, SetVariantsAddTheirFlagsEvenWhenRefused) {
  static Cvar::Cvar<int> temporary("test.set.temporary", "", Cvar::TEMPORARY, 1);
  static Cvar::Cvar<int> readOnly("test.set.ro", "", Cvar::READ_ONLY, 1);
  Execute(
      "seta test.set.temporary 5; sets test.set.ro 5; setu test.set.user x; seta test.set.kept y");
  EXPECT_EQ(temporary.Get(), 5);
  EXPECT_EQ(readOnly.Get(), 1);
  EXPECT_EQ(capture.Lines(),
            (Strings{"Cvar 'test.set.temporary' is temporary and will not be archived",
                     "test.set.ro is read only."}));
  EXPECT_EQ(Record("test.set.temporary").flags, Cvar::TEMPORARY);
  EXPECT_EQ(Record("test.set.ro").flags, Cvar::READ_ONLY | Cvar::SERVERINFO);
  EXPECT_EQ(Record("test.set.user").flags, Cvar::USER_CREATED | Cvar::USERINFO);
  std::string archive = Cvar::SerializeArchivedCvars();
  // The newline in the searched text pins the end of the entry, so a longer value starting with y
  // would not match.
  EXPECT_NE(archive.find("seta test.set.kept y\n"), std::string::npos);
  EXPECT_EQ(archive.find("test.set.temporary"), std::string::npos);
}

// One reset takes several names, and an unknown one is reported without undoing the others.
// Besides going from 5 back to 1, the cvar loses the ARCHIVED flag that seta gave it.
TEST_F(CvarCommandsTest, ResetRestoresDefaultsAndForgetsArchiving) {
  static Cvar::Cvar<int> cvar("test.reset.x", "", Cvar::NONE, 1);
  Execute("seta test.reset.x 5; reset test.reset.x test.reset.y; reset");
  EXPECT_EQ(cvar.Get(), 1);
  EXPECT_EQ(Record("test.reset.x").flags & Cvar::ARCHIVED, 0);
  EXPECT_EQ(capture.Lines(),
            (Strings{"Cvar 'test.reset.y' doesn't exist", "usage: reset <variable>\xe2\x80\xa6"}));
}

// Names match in any case, and the reply repeats the spelling that was typed. When setting this
// way the first argument is the value: 3 4 stores 3.
TEST_F(CvarCommandsTest, CvarNameAsCommandShowsOrSets) {
  static Cvar::Cvar<int> cvar("test.shown", "shown here", Cvar::NONE, 1);
  Execute("TEST.SHOWN 3 4; Test.Shown");
  EXPECT_EQ(cvar.Get(), 3);
  EXPECT_EQ(capture.Lines(),
            Strings{"\"Test.Shown\" - \"3^*\" - int - shown here ^*- default: \"1^*\""});
}

TEST_F(CvarCommandsTest, ListCvarsShowsFlagsAlignedAndRawOnRequest) {
  static Cvar::Cvar<int> longer("test.list.longer", "", Cvar::CHEAT | Cvar::SERVERINFO, 2);
  Execute("set test.list.a ^1red; seta test.list.longer 2");
  Execute("listCvars test.list.*");
  Strings lines = capture.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines.back(), "2 cvars");
  Strings rows(lines.begin(), lines.end() - 1);
  // Sorted so that the check does not depend on the order in which cvars are listed.
  std::sort(rows.begin(), rows.end());
  // The shorter name is padded to the longest one listed, which keeps the flag columns aligned.
  // Here S is SERVERINFO, A is ARCHIVED, C is CHEAT and the closing question mark is USER_CREATED.
  EXPECT_EQ(rows,
            (Strings{"  test.list.a      ________? ^1red", "  test.list.longer S____A_C_ 2"}));

  // Both spellings select raw output, where the caret is doubled so that ^1 reads as text instead
  // of switching the colour.
  for (const char* raw : {"listCvars -raw test.list.a", "listCvars -R test.list.a"}) {
    capture.Clear();
    Execute(raw);
    EXPECT_EQ(capture.Lines(), (Strings{"  test.list.a ________? ^^1red", "1 cvars"})) << raw;
  }
  capture.Clear();
  Execute("listCvars -x");
  EXPECT_EQ(capture.Lines(), Strings{"0 cvars"});
}

// Covers the letters the previous test leaves out. TEMPORARY and ARCHIVED share the sixth
// position, and T is shown when a cvar is declared with both.
TEST_F(CvarCommandsTest, ListCvarsFlagColumnCoversEveryFlag) {
  static Cvar::Cvar<int> all("test.flagcolumn", "",
                             Cvar::SYSTEMINFO | Cvar::USERINFO | Cvar::READ_ONLY | Cvar::INIT_ONLY |
                                 Cvar::TEMPORARY | Cvar::ARCHIVED | Cvar::LATCH_LEGACY,
                             0);
  Execute("listCvars test.flagcolumn");
  EXPECT_EQ(capture.Lines(), (Strings{"  test.flagcolumn _sURITL__ 0", "1 cvars"}));
}

// Round trip: store awkward values, serialize them, overwrite them, then run the archive text and
// compare. The values hold quotes, comment markers, separators, backslashes and $name$ references,
// which the parser would otherwise act on.
TEST_F(CvarCommandsTest, ArchiveTextReadsBackToTheSameValues) {
  const Strings values = {
      "plain",    "a b",  "say \"hi\" now", "$test.archive.0$", "a;b",       "^1red^7",
      "back\\",   "//c",  "/* x */",        "tab\tx",           "  lead",    "",
      "\xc3\xbc", "100%", "a\\\"b",         "x $y z$",          "semi;\"q\""};
  for (std::size_t i = 0; i < values.size(); ++i) {
    Execute(Str::Format("seta test.archive.%d %s", int(i), Cmd::Escape(values[i])));
  }
  // Checked before serializing, so that a failure here points to Cmd::Escape or seta and a later
  // one to the archive text.
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(Cvar::GetValue(Str::Format("test.archive.%d", int(i))), values[i]) << i;
  }

  std::string archive;
  std::istringstream lines(Cvar::SerializeArchivedCvars());
  for (std::string line; std::getline(lines, line);) {
    // Keeps the entries of this test alone, since the archive covers the whole registry. Calling
    // rfind with position 0 is a test for the prefix.
    if (line.rfind("seta test.archive.", 0) == 0) archive += line + "\n";
  }
  EXPECT_NE(archive.find("seta test.archive.1 \"a b\"\n"), std::string::npos) << archive;

  // Without this overwrite the final comparison would pass even if running the archive did
  // nothing.
  for (std::size_t i = 0; i < values.size(); ++i)
    Execute(Str::Format("set test.archive.%d x", int(i)));
  Execute(archive);  // as "exec" runs a configuration file: with $name$ substitution
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(Cvar::GetValue(Str::Format("test.archive.%d", int(i))), values[i]) << i;
  }
  EXPECT_TRUE(capture.Lines().empty());
}

// Latch has to come before the seta: the new value 2 then stays pending while Get still returns 1.
// The archive must hold the pending value, or the change would be lost at the next start.
TEST_F(CvarCommandsTest, ArchiveKeepsAPendingLatchedValue) {
  auto& mode = MakeCvar<Cvar::Cvar<int>>("test.latcharchive", "", Cvar::NONE, 1);
  Cvar::Latch(mode);
  Execute("seta test.latcharchive 2");
  EXPECT_EQ(mode.Get(), 1);
  EXPECT_NE(Cvar::SerializeArchivedCvars().find("seta test.latcharchive 2\n"), std::string::npos);
}

// Collects what is printed to it, as a remote console would.
class RemoteEnvironment : public Cmd::DefaultEnvironment {
 public:
  void Print(const std::string& text) override { printed.push_back(text); }
  Strings printed;
};

bool AnyContains(const Strings& lines, std::string_view text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST_F(CvarCommandsTest, SecretValuesStayOutOfListingsAndTheLogFile) {
  static Cvar::Cvar<std::string> password("test.secret.pw", "the password", Cvar::SECRET, "");
  // The two bad values take different paths: 12345 is an int outside 0 to 9999, while hunter2
  // fails to parse as an int. Both messages must mask the refused input.
  static Cvar::Range<Cvar::Cvar<int>> pin("test.secret.pin", "", Cvar::SECRET, 1, 0, 9999);
  {
    // Stands in for the log file inside this block, so that its lines can be compared with those
    // in capture.
    TestSupport::CaptureTarget logFile(Log::LOGFILE);

    Execute("set test.secret.pw hunter2; listCvars test.secret.pw; set test.secret.pin 12345");
    Execute("set test.secret.pin hunter2");
    EXPECT_EQ(password.Get(), "hunter2");
    EXPECT_EQ(
        capture.Lines(),
        (Strings{"  test.secret.pw _________ ********", "1 cvars",
                 "Value '********^*' is not valid for cvar test.secret.pin: ******** is not "
                 "between 0 and 9999",
                 "Value '********^*' is not valid for cvar test.secret.pin: value \"********^*\" "
                 "is not of type 'int' as expected"}));
    // A description can carry the value, as the quoted one that set creates does, so the record
    // and the command map are both searched.
    EXPECT_FALSE(AnyContains({Record("test.secret.pw").description,
                              Cmd::GetCommandMap().at("test.secret.pw").description},
                             "hunter2"));

    // Asked for by name at the local console, it shows on the console targets only.
    capture.Clear();
    logFile.Clear();
    Execute("test.secret.pw");
    EXPECT_EQ(
        capture.Lines(),
        Strings{"\"test.secret.pw\" - \"hunter2^*\" - text - the password ^*- default: \"^*\""});
    EXPECT_TRUE(logFile.Lines().empty());

    RemoteEnvironment remote;
    // The same command run from another environment masks the default as well as the current
    // value.
    Cmd::ExecuteCommandLine("test.secret.pw", false, &remote);
    EXPECT_EQ(remote.printed, Strings{"\"test.secret.pw\" - \"********^*\" - text - the password "
                                      "^*- default: \"********^*\""});
    EXPECT_FALSE(AnyContains(logFile.Lines(), "hunter2"));
  }
  // Runs after the block has ended and logFile is gone, giving the LOGFILE slot back to the real
  // target.
  Log::RegisterTarget(Log::LOGFILE, &Log::LogFileTarget::Instance());
}

// Text is masked where a secret's name is the command itself or the target of a set command, and a
// value follows. All the arguments of that command become one mask, so a b gives a single
// ********, and commands after the semicolon stay as they were.
TEST_F(CvarCommandsTest, MaskSecretsHidesOnlyValuesOfSecrets) {
  static Cvar::Cvar<std::string> password("test.mask.pw", "", Cvar::SECRET, "");
  struct Case {
    const char* text;
    const char* masked;
  } cases[] = {
      {"seta test.mask.pw x; echo y", "seta test.mask.pw ********; echo y"},
      {"TEST.MASK.PW \"a b\"", "TEST.MASK.PW ********"},
      {"setu \"test.mask.pw\" a b", "setu test.mask.pw ********"},
      {"echo test.mask.pw x", "echo test.mask.pw x"},
      {"set test.mask.other x", "set test.mask.other x"},
      {"test.mask.pw", "test.mask.pw"},
      {"reset test.mask.pw", "reset test.mask.pw"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cvar::MaskSecrets(c.text), c.masked) << c.text;
  }
  EXPECT_TRUE(Cvar::IsSecret("Test.Mask.Pw"));
  EXPECT_FALSE(Cvar::IsSecret("test.mask.other"));
}

}  // namespace
