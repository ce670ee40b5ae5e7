/*
 * Exercises console variables from three sides: commands run as text, the typed C++ objects, and
 * the plain cvar_t view. Most tests register a cvar, change it through Execute or a setter, then
 * compare the typed value, the stored text and the exact lines logged into capture. Registry,
 * flags and cheat state are shared by the process, so tests use names of their own and put global
 * state back where they change it. Tests that end the process or empty the registry run in a child
 * process.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/Cvar.h"
#include "engine/core/System.h"
#include "engine/core/tests/CvarTestSupport.h"

namespace {

using Strings = std::vector<std::string>;
using TestSupport::Execute;
using TestSupport::MakeCvar;
using TestSupport::Record;

// These register themselves while the program starts, before a test runs. The tests then reach
// them by name, as a user at the console would.
Cvar::Cvar<bool> boolCvar("test.type.bool", "a switch", Cvar::NONE, false);
Cvar::Cvar<int> intCvar("test.type.int", "a number", Cvar::NONE, 0);
Cvar::Cvar<unsigned int> uintCvar("test.type.uint", "a count", Cvar::NONE, 0);
Cvar::Cvar<float> floatCvar("test.type.float", "a ratio", Cvar::NONE, 0.0f);
Cvar::Cvar<std::string> textCvar("test.type.text", "a word", Cvar::NONE, "");
Cvar::Cvar<Log::Level> levelCvar("test.type.level", "a level", Cvar::NONE, Log::Level::NOTICE);
Cvar::Cvar<ServerPrivate> privateCvar("test.type.private", "a privacy", Cvar::NONE,
                                      ServerPrivate::NO_ADVERTISE);

using CvarTest = TestSupport::CvarTest;

// Each row is set through the console. An accepted text must be stored without a message, while a
// refused one must leave the old value and log exactly one line naming the type. The strictness
// differs by type: "12abc" is refused for int but accepted for uint, and "1.5x" is accepted for
// float.
TEST_F(CvarTest, EachTypeParsesItsOwnText) {
  struct Case {
    const char* name;
    const char* text;
    const char* typeName;  // null when the text is accepted
  } cases[] = {
      {"test.type.bool", "enable", nullptr},
      {"test.type.bool", "no", nullptr},
      {"test.type.bool", "On", "bool"},
      {"test.type.bool", "2", "bool"},
      {"test.type.int", "-2147483648", nullptr},
      {"test.type.int", "12abc", "int"},
      {"test.type.int", "", "int"},
      {"test.type.int", "4294967296", "int"},
      {"test.type.float", "1.5x", nullptr},
      {"test.type.float", "abc", "float"},
      {"test.type.float", "1e99", "float"},
      {"test.type.uint", "12abc", nullptr},
      {"test.type.uint", "4294967295", nullptr},
      {"test.type.uint", "-1", "uint"},
      {"test.type.uint", "+5", "uint"},
      {"test.type.uint", " 5", "uint"},
      {"test.type.uint", "4294967296", "uint"},
      {"test.type.uint", "99999999999999999999", "uint"},
      {"test.type.private", "2", nullptr},
      {"test.type.private", "3", "server private"},
      {"test.type.private", "-1", "server private"},
      {"test.type.level", "all", nullptr},
      {"test.type.level", "Warning", "log level"},
      {"test.type.text", "any \"thing\"", nullptr},
  };
  for (const Case& c : cases) {
    capture.Clear();
    // Taken before each set, because the value a refusal must preserve is the one left by the
    // previous accepted row.
    std::string before = Cvar::GetValue(c.name);
    // Escaping keeps the empty text, the leading space and the quotes together as one argument of
    // set.
    Execute(Str::Format("set %s %s", c.name, Cmd::Escape(c.text)));
    if (c.typeName == nullptr) {
      // The text is kept as typed and not rewritten from the parsed number, so "12abc" reads back
      // as "12abc".
      EXPECT_EQ(Cvar::GetValue(c.name), c.text);
      EXPECT_TRUE(capture.Lines().empty()) << c.name << " " << c.text;
    } else {
      EXPECT_EQ(Cvar::GetValue(c.name), before);
      EXPECT_EQ(
          capture.Lines(),
          Strings{Str::Format("Value '%s^*' is not valid for cvar %s: value \"%s^*\" is not of "
                              "type '%s' as expected",
                              c.text, c.name, c.text, c.typeName)});
    }
  }
  // The typed values reflect the last accepted row of each type: "no" gives false, "1.5x" gives
  // 1.5, and "all" gives the DEBUG level.
  EXPECT_FALSE(boolCvar.Get());
  EXPECT_EQ(intCvar.Get(), INT_MIN);
  EXPECT_EQ(floatCvar.Get(), 1.5f);
  EXPECT_EQ(uintCvar.Get(), 4294967295u);
  EXPECT_EQ(privateCvar.Get(), ServerPrivate::DIRECT_ONLY);
  EXPECT_EQ(levelCvar.Get(), Log::Level::DEBUG);
  EXPECT_EQ(textCvar.Get(), "any \"thing\"");
}

TEST_F(CvarTest, DefaultsAreWrittenInTheirTypesTextForm) {
  // Static, because a record points at its cvar object and can outlast the body of the test.
  static Cvar::Cvar<bool> on("test.default.bool", "", Cvar::NONE, true);
  static Cvar::Cvar<float> ratio("test.default.float", "", Cvar::NONE, 0.1f);
  static Cvar::Cvar<unsigned int> big("test.default.uint", "", Cvar::NONE, 4000000000u);
  static Cvar::Cvar<Log::Level> level("test.default.level", "", Cvar::NONE, Log::Level::WARNING);
  // The default is turned into text that the same type can parse again: true becomes "on", and
  // 0.1f becomes "0.1" without the digits of its rounding error.
  EXPECT_EQ(Record("test.default.bool").resetValue, "on");
  EXPECT_EQ(Record("test.default.float").resetValue, "0.1");
  EXPECT_EQ(Record("test.default.uint").resetValue, "4000000000");
  EXPECT_EQ(Record("test.default.level").resetValue, "warning");
}

// The arguments after the flags are the default, the lowest and the highest value; both ends are
// allowed.
Cvar::Range<Cvar::Cvar<int>> rangeCvar("test.range", "x", Cvar::NONE, 5, 1, 64);
Cvar::Range<Cvar::Cvar<float>> ratioCvar("test.range.float", "y", Cvar::NONE, 0.5f, 0.0f, 1.0f);
// The upper bound is the largest 32-bit unsigned value, so a number one higher already fails as
// text and never gets as far as the range check.
Cvar::Range<Cvar::Cvar<unsigned int>> lengthCvar("test.range.uint", "z", Cvar::NONE, 8, 1,
                                                 4294967295u);

TEST_F(CvarTest, RangeRefusesValuesOutsideItsBounds) {
  // 0 is just below the range and is refused, 64 is its upper end and is accepted, and the bare
  // name prints the cvar with its bounds.
  Execute("set test.range 0; set test.range 64; test.range");
  EXPECT_EQ(rangeCvar.Get(), 64);
  EXPECT_EQ(
      capture.Lines(),
      (Strings{"Value '0^*' is not valid for cvar test.range: 0 is not between 1 and 64",
               "\"test.range\" - \"64^*\" - int - x - between 1 and 64 ^*- default: \"5^*\""}));
  // A cvar is also listed as a command, and the range appears in that description too.
  EXPECT_EQ(Cmd::GetCommandMap().at("test.range.float").description,
            "cvar - \"0.5^*\" - float - y - between 0 and 1");

  capture.Clear();
  // The type is checked before the range: 4294967296 is reported as not being a uint, while 0
  // parses and is reported as out of bounds.
  Execute("set test.range.float 1.5; set test.range.uint 4294967296; set test.range.uint 0");
  EXPECT_EQ(
      capture.Lines(),
      (Strings{"Value '1.5^*' is not valid for cvar test.range.float: 1.5 is not between 0 and 1",
               "Value '4294967296^*' is not valid for cvar test.range.uint: value "
               "\"4294967296^*\" is not of type 'uint' as expected",
               "Value '0^*' is not valid for cvar test.range.uint: 0 is not between 1 and "
               "4294967295"}));

  // A typed Set that its own range refuses does nothing, and says nothing.
  capture.Clear();
  rangeCvar.Set(100);
  EXPECT_EQ(rangeCvar.Get(), 64);
  // An accepted typed Set updates the stored text as well, so both ways of reading agree.
  rangeCvar.Set(7);
  EXPECT_EQ(rangeCvar.Get(), 7);
  EXPECT_EQ(Cvar::GetValue("test.range"), "7");
  EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(CvarTest, ModifiedReportsEachChangeOnce) {
  auto& flag = MakeCvar<Cvar::Modified<Cvar::Cvar<bool>>>("test.modified", "", Cvar::NONE, false);
  auto& ranged = MakeCvar<Cvar::Modified<Cvar::Range<Cvar::Cvar<int>>>>("test.modified.range", "",
                                                                        Cvar::NONE, 2, 1, 3);
  // A newly registered cvar counts as modified, so the first read delivers the default. Reading
  // also clears the mark, and the second read is empty.
  ASSERT_TRUE(flag.GetModifiedValue().has_value());
  Util::optional<bool> none = flag.GetModifiedValue();
  EXPECT_FALSE(none.has_value());
  try {
    // Reading an empty optional must throw; FAIL is reached only if it does not.
    none.value();
    FAIL() << "value() of an empty optional returned";
  } catch (const Util::bad_optional_access& error) {
    EXPECT_STREQ(error.what(), "optional<T>::value: not engaged");
  }

  // A refused value is not a change and leaves the mark clear.
  Execute("set test.modified maybe");
  EXPECT_FALSE(flag.GetModifiedValue().has_value());
  Execute("set test.modified on");
  EXPECT_EQ(flag.GetModifiedValue().value(), true);
  EXPECT_FALSE(flag.GetModifiedValue().has_value());

  // The initial 2 is read first to clear the mark. Then 4, above the maximum of 3, sets no mark,
  // and 3 does.
  EXPECT_EQ(ranged.GetModifiedValue().value(), 2);
  Execute("set test.modified.range 4");
  EXPECT_FALSE(ranged.GetModifiedValue().has_value());
  Execute("set test.modified.range 3");
  EXPECT_EQ(ranged.GetModifiedValue().value(), 3);
}

TEST_F(CvarTest, CallbackSeesEveryAcceptedValueButNotTheDefault) {
  // A static can be used by the lambda without a capture, and it still exists if the callback runs
  // after the test.
  static std::vector<bool> seen;
  auto& cvar = MakeCvar<Cvar::Callback<Cvar::Cvar<bool>>>(
      "test.callback", "", Cvar::NONE, false, [](bool value) { seen.push_back(value); });
  EXPECT_TRUE(seen.empty());
  // Of four commands three reach the callback: the refused "bogus" does not, the repeated "on"
  // does although nothing changed, and the last one sets the value by the cvar's bare name.
  Execute("set test.callback on; set test.callback bogus; set test.callback on; test.callback off");
  EXPECT_EQ(seen, (std::vector<bool>{true, true, false}));
  EXPECT_FALSE(cvar.Get());
}

TEST_F(CvarTest, TypedRegistrationTakesOverAUserCreatedCvar) {
  // These cvars exist only as user text so far, so "50" and "9" are stored without any check.
  Execute("seta test.late.ok 7; set test.late.bad 50; set test.late.ro 9");
  EXPECT_EQ(Record("test.late.ok").flags, Cvar::USER_CREATED | Cvar::ARCHIVED);

  // The wrapper's own OnValueChanged runs during registration: only the whole object registers.
  static std::vector<int> seen;
  // The stored "7" lies within 1 to 10, so it wins over the default 3 and is passed to the
  // callback once.
  auto& ok = MakeCvar<Cvar::Callback<Cvar::Range<Cvar::Cvar<int>>>>(
      "test.late.ok", "late", Cvar::NONE, 3, 1, 10, [](int value) { seen.push_back(value); });
  EXPECT_EQ(seen, std::vector<int>{7});
  EXPECT_EQ(ok.Get(), 7);
  // Registration drops the user-created mark but keeps the archive flag that seta gave.
  EXPECT_EQ(Record("test.late.ok").flags, Cvar::ARCHIVED);
  EXPECT_EQ(Cmd::GetCommandMap().at("test.late.ok").description,
            "cvar - \"7^*\" - int - late - between 1 and 10");

  // A stored text the cvar refuses gives way to the default, in the record too.
  auto& bad = MakeCvar<Cvar::Range<Cvar::Cvar<int>>>("test.late.bad", "", Cvar::NONE, 3, 1, 10);
  EXPECT_EQ(bad.Get(), 3);
  EXPECT_EQ(Cvar::GetValue("test.late.bad"), "3");

  // A read-only cvar does not take over what the user stored earlier, or setting it before
  // registration would get round the flag.
  auto& readOnly = MakeCvar<Cvar::Cvar<int>>("test.late.ro", "", Cvar::READ_ONLY, 1);
  EXPECT_EQ(readOnly.Get(), 1);
  EXPECT_EQ(Cvar::GetValue("test.late.ro"), "1");

  capture.Clear();
  // Names are compared without regard to case, so this is a second registration. It is refused and
  // the first object stays bound: a later set reaches ok, while twice keeps its own default of 4.
  auto& twice = MakeCvar<Cvar::Cvar<int>>("TEST.LATE.OK", "", Cvar::NONE, 4);
  EXPECT_EQ(capture.Lines(), Strings{"^3Warn: Cvar TEST.LATE.OK cannot be registered twice"});
  Execute("set test.late.ok 8");
  EXPECT_EQ(ok.Get(), 8);
  EXPECT_EQ(twice.Get(), 4);
}

TEST_F(CvarTest, ReadOnlyAndInitOnlyNeedForce) {
  static Cvar::Cvar<int> readOnly("test.ro", "", Cvar::READ_ONLY, 1);
  static Cvar::Cvar<int> initOnly("test.init", "", Cvar::INIT_ONLY, 1);
  static Cvar::Cvar<int> ordinary("test.ordinary", "", Cvar::NONE, 1);
  Execute("set test.ro 2; set test.init 2");
  // The typed setter obeys the same protection as the console, which is where the third logged
  // line comes from.
  readOnly.Set(3);
  EXPECT_EQ(readOnly.Get(), 1);
  EXPECT_EQ(initOnly.Get(), 1);
  // Force gets past both flags. On an ordinary cvar it also works, but it logs a line, because the
  // plain setter would have done.
  Cvar::SetValueForce("test.ro", "4");
  Cvar::SetValueForce("test.init", "4");
  Cvar::SetValueForce("test.ordinary", "4");
  EXPECT_EQ(readOnly.Get(), 4);
  EXPECT_EQ(initOnly.Get(), 4);
  EXPECT_EQ(ordinary.Get(), 4);
  EXPECT_EQ(
      capture.Lines(),
      (Strings{"test.ro is read only.", "test.init can only be set at program initalization.",
               "test.ro is read only.", "SetValueForce called on non-ROM cvar 'test.ordinary'"}));
}

TEST_F(CvarTest, CheatProtectionHoldsEvenAgainstForce) {
  static Cvar::Cvar<int> cheat("test.cheat", "", Cvar::CHEAT, 0);
  // While cheats are allowed, a cheat cvar can be set like any other.
  Execute("set test.cheat 5");
  EXPECT_EQ(cheat.Get(), 5);
  Cvar::SetCheatsAllowed(false);
  EXPECT_EQ(cheat.Get(), 0);  // disallowing cheats resets changed cheat cvars
  EXPECT_EQ(Cvar::GetValue("test.cheat"), "0");
  Execute("set test.cheat 6");
  // Force does not lift cheat protection. The call logs two lines, one because the cvar is not
  // read-only and one for the refusal.
  Cvar::SetValueForce("test.cheat", "7");
  EXPECT_EQ(cheat.Get(), 0);

  // The name has no cheat flag yet, so the set succeeds even with cheats off. Registration then
  // adds the flag and discards the 4 for the default 1, so presetting a value gains nothing.
  Execute("set test.cheat.late 4");
  auto& late = MakeCvar<Cvar::Cvar<int>>("test.cheat.late", "", Cvar::CHEAT, 1);
  EXPECT_EQ(late.Get(), 1);
  // The setting is global, so it is switched back for the tests that follow.
  Cvar::SetCheatsAllowed(true);
  EXPECT_EQ(capture.Lines(), (Strings{"test.cheat is cheat-protected.",
                                      "SetValueForce called on non-ROM cvar "
                                      "'test.cheat'",
                                      "test.cheat is cheat-protected."}));
}

TEST_F(CvarTest, LatchingCvarKeepsItsValueUntilLatched) {
  auto& latched = MakeCvar<Cvar::Cvar<int>>("test.latch", "mode", Cvar::NONE, 1);
  // The first call makes the cvar latching, with nothing pending yet. From here on a set is held
  // back until Latch is called again.
  Cvar::Latch(latched);
  Execute("set test.latch 2");
  EXPECT_EQ(latched.Get(), 1);
  EXPECT_EQ(Cvar::GetValue("test.latch"), "1");
  EXPECT_EQ(capture.Lines(), Strings{"The change to test.latch will take effect after restart."});
  EXPECT_EQ(Record("test.latch").description, "\"1^*\" - int - mode - latched value \"2^*\"");

  Execute("set test.latch 1");  // back to the current value: nothing pending any more
  // With nothing pending this changes nothing; a 2 left over from the earlier set would show up
  // here.
  Cvar::Latch(latched);
  EXPECT_EQ(latched.Get(), 1);

  Execute("set test.latch 3");
  // Makes the pending 3 current and removes the latched value from the description.
  Cvar::Latch(latched);
  EXPECT_EQ(latched.Get(), 3);
  EXPECT_EQ(Record("test.latch").description, "\"3^*\" - int - mode");
}

// NoRegister builds the object without a record, and Latch needs one. The error ends the process
// with code 1, so it is provoked in a child.
TEST(CvarDeathTest, LatchingAnUnregisteredCvarIsFatal) {
  EXPECT_EXIT(
      {
        Cvar::Cvar<int> loose(Cvar::NoRegister{}, "test.loose", "", Cvar::NONE, 0);
        Cvar::Latch(loose);
      },
      ::testing::ExitedWithCode(1), "cvar test.loose not registered");
}

// In a child process: the release empties the registry of every test that follows.
TEST(CvarDeathTest, ReleasingLeavesNoRecordAndAFreshRegistryAfterwards) {
  // The checks are gathered into one flag because a failed expectation in the child would not
  // reach the parent; only the exit code and the error output do. Releasing the registry must also
  // remove the cvars' commands, but not the command that owned its name first, and the typed
  // object keeps its value of 3.
  EXPECT_EXIT(
      {
        static Cvar::Cvar<int> typed("test.release.typed", "", Cvar::NONE, 3);
        Cvar_Get("test.release.plain", "1", Cvar::NONE);
        Cvar::SetValue("test.release.user", "x");
        // A name a command held first keeps its command.
        Cmd_AddCommand("test.release.command", [] {});
        Cvar_Get("test.release.command", "1", Cvar::NONE);
        Cvar::ReleaseCvar("test.release.plain");
        bool released = Cvar_FindVar("test.release.plain") == nullptr &&
                        !Cmd::CommandExists("test.release.plain") &&
                        Cvar_FindVar("test.release.user") != nullptr;
        Cvar::ReleaseRegistry();
        released = released && Cvar::GetCvarMap().empty() &&
                   !Cmd::CommandExists("test.release.typed") &&
                   !Cmd::CommandExists("test.release.user") &&
                   Cmd::CommandExists("test.release.command") && typed.Get() == 3;
        // What is set afterwards lives in a registry of its own.
        Cvar::SetValue("test.release.user", "y");
        released = released && Cvar::GetCvarMap().size() == 1 &&
                   Cvar::GetValue("test.release.user") == "y";
        std::exit(released ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(CvarTest, ArchiveWhenSetArchivesAtTheFirstSetThatPassesProtection) {
  static Cvar::Cvar<int> cvar("test.aws", "", Cvar::ARCHIVE_WHEN_SET, 1);
  // The default alone is not archived; only a set adds the flag.
  EXPECT_EQ(Cvar::SerializeArchivedCvars().find("test.aws"), std::string::npos);
  Execute("set test.aws abc");  // refused by the cvar, archived all the same
  // The archived line holds 1, the value still in force, and not the refused "abc".
  EXPECT_NE(Cvar::SerializeArchivedCvars().find("seta test.aws 1\n"), std::string::npos);
}

TEST_F(CvarTest, PlainViewFollowsTheValue) {
  cvar_t* view = Cvar_Get("test.c", "abc", Cvar::NONE);
  ASSERT_NE(view, nullptr);
  // Lookup ignores case and gives back the same view, so a pointer to it can be kept.
  EXPECT_EQ(Cvar_FindVar("TEST.C"), view);
  EXPECT_STREQ(view->name, "test.c");
  EXPECT_STREQ(view->string, "abc");
  // Text that does not start with a number reads as 0.
  EXPECT_EQ(view->integer, 0);

  // Cleared by hand so that the next real change can be seen; the view does not clear it by being
  // read.
  view->modified = 0;
  Cvar_Set("test.c", "ABC");  // same text ignoring case: the view and its mark stay
  EXPECT_EQ(Cvar::GetValue("test.c"), "ABC");
  EXPECT_STREQ(view->string, "abc");
  EXPECT_EQ(view->modified, 0);

  // The number is cut to 12 for the integer field, while the float field keeps 12.75.
  Cvar_Set("test.c", "12.75");
  EXPECT_STREQ(view->string, "12.75");
  EXPECT_EQ(view->integer, 12);
  EXPECT_FLOAT_EQ(view->value, 12.75f);
  EXPECT_EQ(view->modified, 1);
  // A whole number is written without decimals, giving "3", and any other with six, giving
  // "2.500000".
  Cvar_SetValue("test.c", 3.0f);
  EXPECT_STREQ(Cvar_VariableString("test.c"), "3");
  Cvar_SetValue("test.c", 2.5f);
  EXPECT_STREQ(Cvar_VariableString("test.c"), "2.500000");
  EXPECT_FLOAT_EQ(Cvar_VariableValue("test.c"), 2.5f);
  // The text is kept in full, but the integer field stops at INT_MAX instead of wrapping round.
  Cvar_Set("test.c", "99999999999");
  EXPECT_EQ(view->integer, INT_MAX);
  Execute("test.c");
  EXPECT_EQ(capture.Lines(), Strings{"\"test.c\" - \"99999999999^*\" ^*- default: \"abc^*\""});
  // A null value resets the cvar to its default.
  Cvar_Set("test.c", nullptr);
  EXPECT_STREQ(view->string, "abc");

  // An unknown name gives a null view, an empty string or zero, depending on the call, and none of
  // these creates the cvar.
  EXPECT_EQ(Cvar_FindVar("test.nosuch"), nullptr);
  EXPECT_STREQ(Cvar_VariableString("test.nosuch"), "");
  EXPECT_EQ(Cvar_VariableValue("test.nosuch"), 0.0f);
  // A name with a space could not be typed as one word at the console; registration refuses it and
  // returns null.
  EXPECT_EQ(Cvar_Get("bad name", "", Cvar::NONE), nullptr);
}

TEST_F(CvarTest, LegacyLatchedViewWaitsForTheNextRegistration) {
  cvar_t* view = Cvar_Get("test.legacy", "1", Cvar::LATCH_LEGACY);
  // The new text goes into latchedString, and string keeps the value in force.
  Cvar_Set("test.legacy", "2");
  EXPECT_EQ(capture.Lines(), Strings{"The change to test.legacy will take effect after restart."});
  EXPECT_STREQ(view->string, "1");
  EXPECT_STREQ(view->latchedString, "2");
  EXPECT_EQ(Record("test.legacy").description, "\"1^*\" - latched value \"2^*\"");
  // Registering again is what applies the pending value. The pointer stays the same, string
  // becomes "2" and latchedString is cleared.
  EXPECT_EQ(Cvar_Get("test.legacy", "1", Cvar::LATCH_LEGACY), view);
  EXPECT_STREQ(view->string, "2");
  EXPECT_EQ(view->latchedString, nullptr);
}

TEST_F(CvarTest, PlainRegistrationLeavesATypedCvarBound) {
  static Cvar::Cvar<int> typed("test.bothways", "", Cvar::NONE, 1);
  // The name already belongs to a typed cvar. The plain call adds a view of it without unbinding
  // the object, so the set below must reach both.
  cvar_t* view = Cvar_Get("test.bothways", "5", Cvar::NONE);
  ASSERT_NE(view, nullptr);
  Execute("set test.bothways 8");
  EXPECT_EQ(typed.Get(), 8);
  EXPECT_STREQ(view->string, "8");
}

TEST_F(CvarTest, FlagsAndTheModifiedMask) {
  static Cvar::Cvar<int> userinfo("test.flags.userinfo", "", Cvar::USERINFO, 1);
  static Cvar::Cvar<int> temporary("test.flags.temporary", "", Cvar::TEMPORARY, 1);
  // Empties the mask first, since earlier registrations and sets also leave bits in it.
  Cvar::ClearModifiedFlags(~0);
  Execute("set test.flags.userinfo 2");
  EXPECT_EQ(Cvar::GetModifiedFlags(), Cvar::USERINFO);

  // The call succeeds although only SERVERINFO is added: a temporary cvar refuses the archive flag
  // with a message.
  EXPECT_TRUE(Cvar::AddFlags("test.flags.temporary", Cvar::ARCHIVED | Cvar::SERVERINFO));
  EXPECT_EQ(capture.Lines(), Strings{"Cvar 'test.flags.temporary' is temporary and will not be "
                                     "archived"});
  EXPECT_EQ(Record("test.flags.temporary").flags, Cvar::TEMPORARY | Cvar::SERVERINFO);
  EXPECT_TRUE(Cvar::ClearFlags("test.flags.temporary", Cvar::SERVERINFO));
  EXPECT_EQ(Record("test.flags.temporary").flags, Cvar::TEMPORARY);
  // SERVERINFO is in the mask although no value was set, so changing a cvar's flags counts as a
  // modification too.
  EXPECT_EQ(Cvar::GetModifiedFlags(), Cvar::USERINFO | Cvar::SERVERINFO);
  // Changing flags on an unknown name fails and reports false.
  EXPECT_FALSE(Cvar::AddFlags("test.nosuch", Cvar::ARCHIVED));
  EXPECT_FALSE(Cvar::ClearFlags("test.nosuch", Cvar::ARCHIVED));
}

TEST_F(CvarTest, InfoStringsCollectCvarsByFlag) {
  Cvar_Get("test.info.name", "Bob", Cvar::USERINFO);
  Cvar_Get("test.info.host", "here", Cvar::SERVERINFO);
  std::string userinfo = Cvar_BuildInfoString(Cvar::USERINFO, false);
  // An entry has the form \name\value. The test searches for it instead of comparing the whole
  // string, because other cvars in the shared registry can carry the same flag.
  EXPECT_NE(userinfo.find("\\test.info.name\\Bob"), std::string::npos) << userinfo;
  EXPECT_EQ(userinfo.find("test.info.host"), std::string::npos);
  std::string serverinfo = Cvar_BuildInfoString(Cvar::SERVERINFO, true);
  EXPECT_NE(serverinfo.find("\\test.info.host\\here"), std::string::npos);
}

TEST_F(CvarTest, UnregisteredProxyLeavesAUserCvar) {
  auto& module = MakeCvar<Cvar::Cvar<int>>("test.detached", "", Cvar::NONE, 1);
  Cvar::Unregister("test.detached");
  // With the typed object detached nobody checks the text, so "abc" is accepted where an int was
  // required.
  Execute("set test.detached abc");
  EXPECT_EQ(Cvar::GetValue("test.detached"), "abc");
  // The detached object is no longer updated and keeps its last value.
  EXPECT_EQ(module.Get(), 1);
  EXPECT_TRUE(Record("test.detached").flags & Cvar::USER_CREATED);
  EXPECT_TRUE(capture.Lines().empty());
}

// A module's cvar checks its value by a call into the module, which drops when the module is gone.
class DroppingProxy : public Cvar::CvarProxy {
 public:
  // The base constructor only stores the name, flags and default. Registration is a separate call,
  // so the test can catch what it throws.
  DroppingProxy() : CvarProxy("test.dropping", Cvar::NONE, "1") {}
  // Counts the call and then throws through Sys::Drop, so no result is ever returned.
  Cvar::OnValueChangedResult OnValueChanged(const std::string&) override {
    ++calls;
    Sys::Drop("the module is gone");
  }
  int calls = 0;
};

TEST_F(CvarTest, AProxyWhoseCheckDropsIsNotKept) {
  Sys::ForgetDrops();
  // The user's value exists first, so registration has a stored text to check and enters the check
  // that drops.
  Execute("set test.dropping user");
  {
    // The inner block destroys the proxy before the next set. If the failed registration had left
    // the record pointing at it, that set would call into a dead object.
    DroppingProxy proxy;
    EXPECT_THROW(proxy.Register("a module's cvar"), Sys::DropErr);
    EXPECT_EQ(proxy.calls, 1);
  }
  // The proxy is gone: the cvar is the user's again, and setting it calls nothing.
  Execute("set test.dropping again");
  EXPECT_EQ(Cvar::GetValue("test.dropping"), "again");
  EXPECT_TRUE(Record("test.dropping").flags & Cvar::USER_CREATED);
  // The record must hold no trace of the failed registration: it is user-created again and has no
  // proxy.
  EXPECT_EQ(Record("test.dropping").proxy, nullptr);
}

}  // namespace
