/*
 * Checks the commands that compute a new cvar value: toggle, cycle, math, concat and random. Most
 * cases are table rows run by ValueTable::Check, which gives test.value.v a start value, executes
 * one line and compares both the result and the printed text. Rows that expect an error also
 * expect the start value to survive. The last test writes to registered cvars instead, where the
 * registry may refuse the result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Cvar.h"
#include "engine/core/tests/CvarTestSupport.h"

namespace {

using Strings = std::vector<std::string>;
using TestSupport::Execute;
using CvarValueCommandsTest = TestSupport::CvarTest;

// Sets v, runs the line, and checks the value and what was printed.
struct Case {
  const char* start;
  const char* line;
  const char* expected;
  // Left out in a row, this is empty and the command must print nothing.
  Strings printed = {};
};

class ValueTable : public CvarValueCommandsTest {
 protected:
  // Each row sets its own start value, so rows do not depend on one another. Capture is cleared
  // after that write, which leaves just the output of the tested line.
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      Cvar::SetValue("test.value.v", c.start);
      capture.Clear();
      Execute(c.line);
      EXPECT_EQ(Cvar::GetValue("test.value.v"), c.expected) << c.line << " from " << c.start;
      EXPECT_EQ(capture.Lines(), c.printed) << c.line << " from " << c.start;
    }
  }
};

// Without a list, on becomes 0, while 0 and maybe become 1. With a list the value moves to its
// neighbour and wraps at the ends: from a, the - form goes to c. A value that is not in the list,
// such as z, moves to the first entry.
TEST_F(ValueTable, Toggle) {
  const Strings usage{"usage: toggle [+|-] <variable> [<value>\xe2\x80\xa6]"};
  Check({
      {"on", "toggle test.value.v", "0"},
      {"0", "toggle test.value.v", "1"},
      {"maybe", "toggle test.value.v", "1"},
      {"b", "toggle test.value.v a b c", "c"},
      {"c", "toggle test.value.v a b c", "a"},
      {"z", "toggle test.value.v a b c", "a"},
      {"a", "toggle - test.value.v a b c", "c"},
      {"b", "toggle - test.value.v a b c", "a"},
      {"c", "toggle + test.value.v a b c", "a"},
      {"x", "toggle", "x", usage},
      {"x", "toggle -", "x", usage},
  });
}

// Both ends belong to the range, so 0 to 10 has 11 values: 8 with step 4 gives 12, and 12 - 11 is
// 1. A start above the end counts down. A step that is not a number counts as 1, but a current
// value or a bound that is not a number gives the usage text. In the last row the sum is
// 4294967294, and taking off the 2147483648 values of the range leaves 2147483646.
TEST_F(ValueTable, Cycle) {
  const Strings usage{"usage: cycle <variable> <start> <end> [<step>]"};
  Check({
      {"0", "cycle test.value.v 0 3", "1"},
      {"2", "cycle test.value.v 0 3", "3"},
      {"3", "cycle test.value.v 0 3", "0"},
      {"8", "cycle test.value.v 0 10 4", "1"},
      {"3", "cycle test.value.v 3 0", "2"},
      {"0", "cycle test.value.v 3 0", "3"},
      {"1", "cycle test.value.v 0 3 9", "2"},
      {"1", "cycle test.value.v 0 3 x", "2"},
      {"7", "cycle test.value.v 0 3", "4"},  // moved once, wrapped at most once
      {"abc", "cycle test.value.v 0 3", "abc", usage},
      {"1", "cycle test.value.v 0", "1", usage},
      {"1", "cycle test.value.v 0 3 1 1", "1", usage},
      {"1", "cycle test.value.v a 3", "1", usage},
      // The sums and distances of extreme numbers do not overflow.
      {"2147483647", "cycle test.value.v -2147483648 2147483647", "-2147483648"},
      {"2147483647", "cycle test.value.v 0 2147483647 2147483647", "2147483646"},
  });
}

// The current value is read leniently, so text counts as 0 and -- gives -1, while a number typed
// as an argument must parse or is reported by name. In the long form the word in the place of = is
// not checked, which is why anything 7 - 2 gives 5. The byte pairs are the UTF-8 signs for
// multiplication and division. As for range, 3e38 * 10 exceeds the largest float, about 3.4e38,
// and inf * 0 is not a number.
TEST_F(ValueTable, Math) {
  const Strings usage{"usage: math <variableToSet> = <number> <operator> <number>",
                      "usage: math <variableToSet> <operator> <number>",
                      "usage: math <variableToSet> (++|--)",
                      "valid operators: + - \xc3\x97 * \xc3\xb7 /"};
  Check({
      {"", "math test.value.v ++", "1"},
      {"text", "math test.value.v --", "-1"},
      {"2.5", "math test.value.v + 1", "3.5"},
      {"2", "math test.value.v - 3", "-1"},
      {"2", "math test.value.v * 4", "8"},
      {"2", "math test.value.v \xc3\x97 4", "8"},
      {"1", "math test.value.v \xc3\xb7 4", "0.25"},
      {"1", "math test.value.v / 0", "1", {"Error: Cannot divide by 0!"}},
      {"", "math test.value.v = 2 \xc3\x97 3", "6"},
      {"", "math test.value.v = 1 / 3", "0.333333"},
      {"", "math test.value.v anything 7 - 2", "5"},
      {"5", "math test.value.v = 1 / 0", "5", {"Error: Cannot divide by 0!"}},
      {"5", "math test.value.v % 2", "5", usage},
      {"5", "math test.value.v ^", "5", usage},
      {"5", "math test.value.v", "5", usage},
      {"5", "math test.value.v = 1 +", "5", usage},
      {"5", "math test.value.v + x", "5", {"Invalid number format: x"}},
      {"5",
       "math test.value.v = x + y",
       "5",
       {"Invalid number format: x", "Invalid number format: y"}},
      // Numbers beyond the float range, infinities and non-numbers are refused; so are results
      // that leave the range.
      {"5", "math test.value.v + 1e99", "5", {"Invalid number format: 1e99"}},
      {"5", "math test.value.v = inf - 1", "5", {"Invalid number format: inf"}},
      {"5", "math test.value.v * nan", "5", {"Invalid number format: nan"}},
      {"5", "math test.value.v = 3e38 * 10", "5", {"Error: The result is out of range!"}},
      {"1e99", "math test.value.v ++", "1e99", {"Error: The result is out of range!"}},
      {"inf", "math test.value.v * 0", "inf", {"Error: The result is out of range!"}},
  });
}

// A name that does not exist adds nothing to concat, so x and z give xz. The target may also be a
// source, as its old value is read before the result is written. For random the upper bound is
// excluded: 0 1 can give just 0, and equal bounds leave nothing to choose and are refused.
TEST_F(ValueTable, ConcatAndRandom) {
  const Strings concatUsage{
      "usage: concat <variableToSet> <variable1> \xe2\x80\xa6 <variableN> \xe2\x80\x94 "
      "concatenates variable1 to variableN and sets the result to variableToSet"};
  const Strings randomUsage{
      "usage: random <variableToSet> <minNumber> <maxNumber> \xe2\x80\x94 sets a variable to a "
      "random integer between minNumber and maxNumber"};
  Execute("set test.value.a x; set test.value.c z");
  Check({
      {"", "concat test.value.v test.value.a test.value.nosuch test.value.c", "xz"},
      {"old", "concat test.value.v test.value.v test.value.a", "oldx"},
      {"old", "concat test.value.v", "old", concatUsage},
      {"", "random test.value.v 0 1", "0"},
      {"", "random test.value.v -7 -6", "-7"},
      {"1", "random test.value.v 5 5", "1", randomUsage},
      {"1", "random test.value.v 6 5", "1", randomUsage},
      {"1", "random test.value.v 0 x", "1", randomUsage},
      {"1", "random test.value.v 0 1 2", "1", randomUsage},
  });
  // The distance between these bounds is 4294967295, more than a 32-bit int holds. Repeated draws
  // must still parse as an int and stay below the upper bound.
  for (int i = 0; i < 50; ++i) {
    Execute("random test.value.v -2147483648 2147483647");
    int value = 0;
    ASSERT_TRUE(Str::ParseInt(Cvar::GetValue("test.value.v"), value));
    EXPECT_LT(value, 2147483647);
  }
}

// The commands get no special access: toggle cannot change a read-only cvar, and math's 0.25 is
// refused by an int cvar. Each refusal prints one line.
TEST_F(CvarValueCommandsTest, WritesPassTheRegistrysChecks) {
  static Cvar::Cvar<int> readOnly("test.value.ro", "", Cvar::READ_ONLY, 1);
  static Cvar::Cvar<int> typed("test.value.int", "", Cvar::NONE, 1);
  Execute("toggle test.value.ro; math test.value.int = 1 / 4");
  EXPECT_EQ(readOnly.Get(), 1);
  EXPECT_EQ(typed.Get(), 1);
  Strings lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "test.value.ro is read only.");
}

}  // namespace
