/*
 * Checks the binding table directly, then through the commands that set, show, edit, list and save
 * bindings. The plain tests run without SDL video, and those that change bindings call ResetKeys
 * themselves. The BindCommands tests get video and the reset from their fixture, so "bind" takes
 * effect within Run. The key table, bindingsModified and deferredBindCommands are global, so what
 * one test leaves behind would reach the next without these resets.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/client/console/ClientConsole.h"
#include "engine/client/keys/Bindings.h"
#include "engine/client/keys/KeyNames.h"
#include "engine/client/keys/tests/KeysTestSupport.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/Completion.h"

namespace {

using Keyboard::Key;
using Kind = Keyboard::Key::Kind;
using Lines = std::vector<std::string>;

const Key kA{Kind::SCANCODE, 4};
const Key kB{Kind::SCANCODE, 5};

// Shows the four slots in order, default first, with "-" for an empty one. GetKeyState makes a
// missing entry, so a key never used before gives four dashes.
std::vector<std::string> Bindings(const Key& key) {
  std::vector<std::string> texts;
  for (const auto& binding : Keyboard::GetKeyState(key).binding) {
    texts.push_back(binding ? *binding : "-");
  }
  return texts;
}

TEST(Bindings, SetBindingFollowsTheTeamRules) {
  KeysTest::ResetKeys();
  // The steps build on one another, so their order matters: each row lists the slots after all the
  // changes so far. Team 7 lands in slot 3, -2 changes slot 0 alone, and kAllTeams also empties
  // the team slots.
  const struct {
    int team;
    const char* text;
    std::vector<std::string> after;
  } steps[] = {
      {1, "one", {"-", "one", "-", "-"}},
      {2, "two", {"-", "one", "two", "-"}},
      {7, "three", {"-", "one", "two", "three"}},
      {0, "zero", {"zero", "one", "two", "three"}},
      {-2, "default", {"default", "one", "two", "three"}},
      {2, "", {"default", "one", "-", "three"}},
      {Keyboard::kAllTeams, "all", {"all", "-", "-", "-"}},
      {Keyboard::kAllTeams, "", {"-", "-", "-", "-"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << step.team << " " << step.text);
    // Cleared for each step, so that removals too are shown to set the flag.
    bindingsModified = false;
    Keyboard::SetBinding(kA, step.team, step.text);
    EXPECT_EQ(Bindings(kA), step.after);
    EXPECT_TRUE(bindingsModified);
  }
  // A console key and the invalid key take no binding: the flag stays clear and no entry is made.
  // The entry is looked for with count, since GetKeyState would create it.
  bindingsModified = false;
  Keyboard::SetBinding({Kind::CONSOLE, 1}, 0, "x");
  Keyboard::SetBinding({}, 0, "x");
  EXPECT_FALSE(bindingsModified);
  EXPECT_EQ(Keyboard::GetKeyTable().count(Key{Kind::CONSOLE, 1}), 0u);
}

TEST(Bindings, ParseTeamTakesNumbersAndPrefixes) {
  // Numbers are not clamped here as they are in SetBinding, so "7" gives -1. The empty text gives
  // -1 although it is a prefix of every name, and "alienss" fails for being longer than the name.
  const std::pair<const char*, int> cases[] = {
      {"", -1},  {"0", 0},        {"3", 3},      {"4", -1},         {"-1", -1},
      {"7", -1}, {"a", 1},        {"ALIENS", 1}, {"hum", 2},        {"spec", 3},
      {"d", 0},  {"alienss", -1}, {"x", -1},     {"spectators", 3}, {" 1", -1},
  };
  for (const auto& [text, team] : cases) EXPECT_EQ(Keyboard::ParseTeam(text), team) << text;
}

TEST(Bindings, BindWaitsForVideoAndUnbindallActsAtOnce) {
  KeysTest::ResetKeys();
  // The "bind" lines are deferred only without video, so a test that left it running would break
  // this one.
  ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  // Set through the function, as a "bind" command would only be deferred.
  Keyboard::SetBinding(kB, 0, "stays until unbindall");
  Cmd::ExecuteCommandLine("bind a \"say hi; there\"", false);
  Cmd::ExecuteCommandLine("teambind humans b +forward", false);
  // The lines are kept whole with their quotes, so the semicolon inside them does not split the
  // command when it runs later.
  EXPECT_EQ(deferredBindCommands,
            (Lines{"bind a \"say hi; there\"", "teambind humans b +forward"}));
  EXPECT_FALSE(Keyboard::GetKeyState(kA).binding[0]);
  // Needs no video, unlike the two commands above, and clears the binding of b at once.
  Cmd::ExecuteCommandLine("unbindall", false);
  EXPECT_EQ(Bindings(kB), (Lines{"-", "-", "-", "-"}));
  KeysTest::ResetKeys();
}

class BindCommands : public KeysTest::VideoFixture {};

TEST_F(BindCommands, BindShowsSetsAndReplacesTeamBindings) {
  EXPECT_EQ(Run("bind a"), Lines{"hw:a is not bound"});
  Run("teambind 1 a alien");
  Run("teambind h a human");
  Run("teambind 0 a plain");
  EXPECT_EQ(Bindings(kA), (Lines{"plain", "alien", "human", "-"}));
  EXPECT_EQ(Run("bind a"),
            (Lines{"hw:a [default] → plain", "hw:a [aliens] → alien", "hw:a [humans] → human"}));
  EXPECT_EQ(Run("teambind aliens a"), Lines{"hw:a [aliens] → alien"});
  // Asking for one team shows that team's slot alone; the default binding "plain" is not offered
  // in its place.
  EXPECT_EQ(Run("teambind spec a"), Lines{"hw:a is not bound"});
  // Without a team the three team slots are emptied. The words are joined by single spaces and the
  // inner quotes are lost.
  Run("bind a say \"two words\" $x$");
  EXPECT_EQ(Bindings(kA), (Lines{"say two words $x$", "-", "-", "-"}));
  // Quotes and backslashes are added for printing only; the stored text has neither.
  EXPECT_EQ(Run("bind a"), Lines{"hw:a [default] → \"say two words \\$x\\$\""});
}

TEST_F(BindCommands, BadTeamsAndKeysChangeNothing) {
  Run("bind a keep");
  // The line above set the flag, which must be clear for the check at the end.
  bindingsModified = false;
  // With two arguments "unbind" takes the first as a team, so "9" is reported and not the key; a
  // third argument gives the usage text.
  const std::pair<const char*, const char*> cases[] = {
      {"teambind 7 a x", "\"7\" is not a valid team"},
      {"teambind nobody a x", "\"nobody\" is not a valid team"},
      {"bind nosuchkey x", "\"nosuchkey\" is not a recognized key"},
      {"unbind nosuchkey", "\"nosuchkey\" is not a recognized key"},
      {"unbind 9 a", "\"9\" is not a valid team"},
      {"editbind nosuchkey", "\"nosuchkey\" is not a recognized key"},
      {"unbind 1 a b", "usage: unbind [<team>] <key> — remove commands from a key"},
      {"bind", "usage: bind <key> [<command>] — attach a command to a key"},
      {"teambind 1", "usage: teambind <team> <key> [<command>] — attach a command to a key"},
  };
  for (const auto& [line, message] : cases) {
    SCOPED_TRACE(line);
    Lines printed = Run(line);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], message);
  }
  EXPECT_FALSE(bindingsModified);
  EXPECT_EQ(Bindings(kA), (Lines{"keep", "-", "-", "-"}));
}

TEST_F(BindCommands, UnbindRemovesOneTeamOrAll) {
  Run("teambind 0 a d");
  Run("teambind 1 a one");
  Run("teambind 2 a two");
  // With a team only its slot goes; without one, all four do.
  Run("unbind aliens a");
  EXPECT_EQ(Bindings(kA), (Lines{"d", "-", "two", "-"}));
  Run("unbind a");
  EXPECT_EQ(Bindings(kA), (Lines{"-", "-", "-", "-"}));
}

TEST_F(BindCommands, EditBindFillsTheConsoleField) {
  // No catcher is set, so the console bit seen below comes from "editbind".
  cls.keyCatchers = 0;
  Run("bind a say \"hi there\"");
  Run("editbind a");
  EXPECT_EQ(Con_GetInputLine(), "/bind hw:a \"say hi there\"");
  EXPECT_NE(cls.keyCatchers & KEYCATCH_CONSOLE, 0);
  // Nothing is bound here, so the field ends in a space, ready for the command to be typed.
  Run("editbind humans b");
  EXPECT_EQ(Con_GetInputLine(), "/teambind humans hw:b ");
  EXPECT_NE(cls.keyCatchers & KEYCATCH_CONSOLE, 0) << "an open console stays open";
  // ResetKeys does not cover this global.
  cls.keyCatchers = 0;
}

TEST_F(BindCommands, ListBindsSortsItsGroups) {
  Run("bind b second");
  Run("bind a first");
  Run("teambind 2 c human");
  Run("teambind 1 c alien");
  // Left out of the list because c has team bindings. The key d is missing too, since its binding
  // is removed again.
  Run("teambind 0 c hidden by the teams");
  Run("bind ESCAPE menu");
  Run("bind d x");
  Run("unbind d");
  // Default bindings come before team ones, each group in order of key name and not of binding: b
  // was bound before a.
  EXPECT_EQ(Run("listBinds"), (Lines{"ESCAPE → menu", "hw:a → first", "hw:b → second",
                                     "hw:c [aliens] → alien", "hw:c [humans] → human"}));
}

TEST_F(BindCommands, TheFileBodyIsSortedAndEscaped) {
  Run("bind a +forward");
  Run("teambind 2 a +back");
  Run("bind SPACE say \"a b\"");
  Run("bind ENTER x");
  // The order matters when the file is run: "bind" empties the team slots of its key, so a
  // "teambind" line before it would be lost. Keys are sorted by name, not scancode: SPACE is 44
  // and a is 4, yet SPACE comes first.
  EXPECT_EQ(Keyboard::BindingsFileBody(),
            "unbindall\n"
            "bind       ENTER x\n"
            "bind       hw:SPACE \"say a b\"\n"
            "bind       hw:a +forward\n"
            "teambind 2 hw:a +back\n");
  // Building the text does not count as saving it, so the flag stays set.
  EXPECT_TRUE(bindingsModified);
}

TEST_F(BindCommands, ModCaseScoresTheModifiersHeld) {
  // Sets the down flags directly, without key events. All three modifiers are released first, so
  // nothing carries over from the case before.
  auto held = [](std::initializer_list<int> keys) {
    for (int keynum : {Keyboard::K_SHIFT, Keyboard::K_CTRL, Keyboard::K_ALT}) {
      Keyboard::GetKeyState(Keyboard::KeyFromNum(keynum)).down = false;
    }
    for (int keynum : keys) Keyboard::GetKeyState(Keyboard::KeyFromNum(keynum)).down = true;
  };
  // With both keys held the first two conditions are true and the one naming more keys wins. With
  // ctrl alone neither is, and the last, unpaired command runs.
  const std::string line = "modcase shift,ctrl \"set t both\" shift \"set t shift\" \"set t none\"";
  const struct {
    std::initializer_list<int> keys;
    const char* result;
  } cases[] = {
      {{Keyboard::K_SHIFT, Keyboard::K_CTRL}, "both"},
      {{Keyboard::K_SHIFT}, "shift"},
      {{Keyboard::K_CTRL}, "none"},
      {{}, "none"},
  };
  for (const auto& c : cases) {
    held(c.keys);
    // Shows up as "unset" if no command is run.
    Cmd::ExecuteCommandLine("set t unset", false);
    Run(line);
    // The chosen command is queued, not run at once, so the queue must be emptied before t is
    // read.
    Cmd::ExecuteQueuedCommands();
    EXPECT_EQ(Cvar::GetValue("t"), c.result);
  }
  held({Keyboard::K_ALT});
  Cmd::ExecuteCommandLine("set t unset", false);
  // With alt alone held both conditions fail, so this line sets "none". The three lines after it
  // must run nothing, or t would hold their value at the end.
  Run("modcase \" !alt , shift\" \"set t first\" \"!alt\" \"/set t second\" \"set t none\"");
  Run("modcase \"\" \"set t empty\" \"set t default\"");
  Run("modcase \" bogus\" \"set t bogus\"");
  Run("modcase \"!shift,shift\" \"set t contradiction\"");
  Cmd::ExecuteQueuedCommands();
  EXPECT_EQ(Cvar::GetValue("t"), "none");
  held({});
  // Alt is up now, so the condition holds; the slash before the command is accepted.
  Run("modcase \"!alt\" \"/set t second\"");
  Cmd::ExecuteQueuedCommands();
  EXPECT_EQ(Cvar::GetValue("t"), "second");
}

TEST_F(BindCommands, CompletionOffersKeysTeamsAndCommands) {
  auto candidates = [](const std::string& line) {
    Cmd::Args args = Cmd::SplitArgs(line);
    // The last word is the one being completed, unless the line ends in a space, which starts a
    // new argument.
    int argNum = args.Argc() - (line.back() == ' ' ? 0 : 1);
    Lines names;
    for (const auto& [name, description] : Cmd::CompleteArgument(args, argNum)) {
      names.push_back(name);
    }
    return names;
  };
  // Names come in the order of the name table, not of the alphabet: KP_PGUP is 162 and KP_PGDN
  // 168.
  EXPECT_EQ(candidates("bind kp_pg"), (Lines{"KP_PGUP", "KP_PGDN"}));
  EXPECT_EQ(candidates("bind hw:r"), (Lines{"hw:RALT", "hw:RSHIFT", "hw:RCTRL"}));
  EXPECT_EQ(candidates("teambind h"), Lines{"humans"});
  EXPECT_EQ(candidates("teambind h HOM"), Lines{"HOME"});
  // The first argument may be a team or a key, so both are offered, teams first. SEMICOLON and
  // SPACE are not in the name tables and do not appear.
  EXPECT_EQ(candidates("unbind s"), (Lines{"spectators", "SHIFT", "SYSREQ", "SCROLLLOCK"}));
  // The first word is not a team, so no key is expected after it; in the next line "a" is a prefix
  // of "aliens" and one is.
  EXPECT_EQ(candidates("unbind bogus HOM"), Lines{});
  EXPECT_EQ(candidates("editbind a HOM"), Lines{"HOME"});
  Lines commands = candidates("bind a unbinda");
  EXPECT_EQ(commands, Lines{"unbindall"});
}

}  // namespace
