/*
 * Runs script command lines through the command system and compares the console output, captured
 * line by line by the shared fixture, with the expected text. Covered are echo, vstr, if, the
 * listing commands and showfps, including usage messages and scripts that call themselves. The
 * last test calls the config file name helper directly. Cvars, commands and aliases live in global
 * registries, so the tests use distinct names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/FrameRate.h"
#include "engine/core/ScriptCommands.h"
#include "engine/core/tests/CvarTestSupport.h"

namespace {

using Strings = std::vector<std::string>;
using TestSupport::Execute;
using ScriptCommandsTest = TestSupport::CvarTest;

// The escaped bytes are a UTF-8 dash. The trailing newline is part of the captured entry, so it
// must stay.
const char* const kIfUsage =
    "usage: if <number|string> <relation> <number|string> <cmdthen> (<cmdelse>) \xe2\x80\x94 "
    "compares two numbers or two strings and executes <cmdthen> if true, <cmdelse> if false\n";
const char* const kIfCommandsLine = "-- commands are cvar names unless prefixed with / or \\";

TEST_F(ScriptCommandsTest, EchoEndsEveryArgumentWithABlank) {
  // Quotes keep the two inner blanks. An echo without arguments still prints an empty line.
  Execute("echo a \"b  c\"; echo");
  EXPECT_EQ(capture.Lines(), (Strings{"a b  c ", ""}));
}

TEST_F(ScriptCommandsTest, VstrRunsTheTextOfACvar) {
  // Set directly, so that the substitution happens when vstr runs the text.
  Cvar::SetValue("test.vstr.text", "echo one; echo $test.vstr.word$");
  Execute("set test.vstr.word two");
  // An unknown cvar is silently ignored, while a wrong number of arguments prints the usage.
  Execute("vstr test.vstr.text; vstr test.vstr.nosuch; vstr; vstr a b");
  EXPECT_EQ(capture.Lines(),
            (Strings{"one ", "two ",
                     "usage: vstr <variablename> \xe2\x80\x94 executes a variable command",
                     "usage: vstr <variablename> \xe2\x80\x94 executes a variable command"}));
}

TEST_F(ScriptCommandsTest, VstrThatRunsItselfEndsTheRun) {
  Execute("set test.vstr.loop \"echo x; vstr test.vstr.loop\"");
  // The nested call is refused, which ends that run. The second vstr prints x again, which shows
  // that the guard is released afterwards, and the outer line continues to its last echo.
  Execute("vstr test.vstr.loop; vstr test.vstr.loop; echo after");
  EXPECT_EQ(capture.Lines(), (Strings{"x ", "recursive vstr call at cvar test.vstr.loop", "x ",
                                      "recursive vstr call at cvar test.vstr.loop", "after "}));
}

TEST_F(ScriptCommandsTest, IfComparesAndRunsThenOrElse) {
  Execute("set test.if.then \"echo from cvar\"");
  struct Case {
    const char* line;
    Strings printed;
  };
  const Case cases[] = {
      {"if 2 < 10 \"/echo yes\" \"/echo no\"", {"yes "}},
      {"if 10 < 2 \"/echo yes\" \"/echo no\"", {"no "}},
      {"if 10 < 2 \"/echo yes\"", {}},
      {"if abc in xabcx \"/echo y\"", {"y "}},
      {"if ABC in xabcx \"/echo y\" \"/echo n\"", {"n "}},
      {"if abc !in xyz \"\\\\echo backslash\"", {"backslash "}},
      {"if a eq a \"/echo eq\"", {"eq "}},
      {"if a ne a \"/echo ne\" \"/echo same\"", {"same "}},
      {"if 1 = 1 test.if.then", {"from cvar "}},
      {"if 1 == 2 /x test.if.then", {"from cvar "}},
      {"if 1 != 2 \"/echo ne\"", {"ne "}},
      {"if 1 \xe2\x89\xa0 1 \"/echo ne\" \"/echo eq\"", {"eq "}},
      {"if -3 <= -3 \"/echo le\"", {"le "}},
      {"if 3 \xe2\x89\xa4 2 \"/echo le\" \"/echo gt\"", {"gt "}},
      {"if 3 > 2 \"/echo gt\"", {"gt "}},
      {"if 3 >= 4 \"/echo ge\" \"/echo lt\"", {"lt "}},
      {"if 2 \xe2\x89\xa5 2 \"/echo ge\"", {"ge "}},
      {"if 1 = 1 test.if.nosuch", {}},
      {"if 2 < x a b", {kIfUsage, kIfCommandsLine}},
      {"if 1 = 1", {kIfUsage, kIfCommandsLine}},
      {"if 1 = 1 a b c", {kIfUsage, kIfCommandsLine}},
      {"if 1 % 1 a",
       {"invalid relation operator in if command. valid relation operators are = != \xe2\x89\xa0 "
        "< > \xe2\x89\xa5 >= \xe2\x89\xa4 <= eq ne in !in",
        kIfUsage, kIfCommandsLine}},
  };
  for (const Case& c : cases) {
    // Output accumulates in the fixture, so it is cleared before each case.
    capture.Clear();
    Execute(c.line);
    EXPECT_EQ(capture.Lines(), c.printed) << c.line;
  }
}

TEST_F(ScriptCommandsTest, IfThatRunsItsOwnCvarEndsTheRun) {
  // The quotes keep the inner semicolon inside the cvar. The outer if starts the first run, and
  // the if inside it is refused.
  Execute("set test.if.loop \"echo again; if 1 = 1 test.if.loop\"; if 1 = 1 test.if.loop");
  EXPECT_EQ(capture.Lines(), (Strings{"again ", "recursive if call at cvar test.if.loop"}));
}

class CategoryCmd : public Cmd::CmdBase {
 public:
  explicit CategoryCmd(int flags) : CmdBase(flags) {}
  void Run(const Cmd::Args&) const override {}
};

TEST_F(ScriptCommandsTest, ListCommandsSelectByCategoryAndPrefix) {
  // Static storage keeps the objects alive after the test body ends, since the commands are not
  // removed here.
  static const CategoryCmd sgame(Cmd::SGAME_VM);
  static const CategoryCmd system(Cmd::SYSTEM);
  static const CategoryCmd none(0);
  Cmd::AddCommand("test.listing.sg", sgame, "from the sgame");
  Cmd::AddCommand("test.listing.sgLonger", sgame, "also from the sgame");
  Cmd::AddCommand("test.listing.sys", system, "a system command");
  Cmd::AddCommand("test.listing.none", none, "no category");
  Execute("set test.listing.cvar 1; alias test.listing.alias x");
  capture.Clear();

  // The list commands carry their own category as well, so a prefix keeps them out.
  Execute("listSGameCmds test.");
  Strings lines = capture.Lines();
  ASSERT_EQ(lines.size(), 3u);
  // The test does not depend on the listing order. The count stays last because the sort leaves it
  // out.
  std::sort(lines.begin(), lines.end() - 1);
  // Names are padded to the longest one listed, so the descriptions line up.
  EXPECT_EQ(lines, (Strings{"  test.listing.sg       from the sgame",
                            "  test.listing.sgLonger also from the sgame", "2 commands"}));

  // Neither cvar names nor aliases nor commands without a category.
  capture.Clear();
  // The upper-case prefix shows that matching ignores case. Four lines are the three commands that
  // have a category plus the count.
  Execute("listCmds TEST.LISTING.");
  lines = capture.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines.back(), "3 commands");
  for (const char* absent : {"cvar", "alias", "none"}) {
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find(std::string("test.listing.") + absent), std::string::npos) << line;
    }
  }

  capture.Clear();
  Execute("listSystemCmds test.listing; listOldStyleCmds test.listing; listBaseCmds echo");
  EXPECT_EQ(capture.Lines(), (Strings{"  test.listing.sys a system command", "1 commands",
                                      "0 commands", "  echo prints to the console", "1 commands"}));
  // Aliases are global, so this one must not leak into later tests.
  Execute("clearAliases");
}

TEST_F(ScriptCommandsTest, ShowFpsPrintsTheApplicationsFrameRate) {
  Application::SetFps(59.94f);
  Execute("showfps");
  // The frame rate is shared state, so it is reset before the output is checked.
  Application::SetFps(0.0f);
  // 59.94 is shown with one decimal.
  EXPECT_EQ(capture.Lines(), Strings{"FPS: 59.9"});
  EXPECT_EQ(Cmd::GetCommandMap().at("showfps").cmd->GetFlags(), 0);
}

TEST_F(ScriptCommandsTest, DefaultCfgExtensionAddsCfgUnlessTheLastComponentHasOne) {
  // With 62 characters, the buffer has room for just the dot of ".cfg" and the terminator.
  const std::string longName(62, 'n');
  struct Case {
    std::string name;
    std::string expected;
  };
  // A dot in a directory name does not count as an extension. A leading dot counts after a slash
  // but not at the very start of the name.
  const Case cases[] = {
      {"autogen", "autogen.cfg"},
      {"keys.cfg", "keys.cfg"},
      {"my.dir/keys", "my.dir/keys.cfg"},
      {"dir/.hidden", "dir/.hidden"},
      {".x", ".x.cfg"},
      {"a.", "a."},
      {"", ".cfg"},
      {longName, longName + "."},
  };
  for (const Case& c : cases) {
    // The zero fill supplies the terminator, which the copy below leaves out.
    char buffer[kCfgNameSize] = {};
    std::memcpy(buffer, c.name.data(), c.name.size());
    Cmd_DefaultCfgExtension(buffer);
    EXPECT_EQ(std::string(buffer), c.expected) << c.name;
  }
}

}  // namespace
