/*
 * Checks the strings that Str::Format returns, from ordinary printf conversions to arguments that
 * don't match their conversions, null pointers and long results. Each case is one call compared
 * with a literal or a length, so the cases share no state. Streamed exists to show that a type
 * with its own stream operator can be an argument.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Format.h"

namespace {

struct Streamed {
  int v;
};
std::ostream& operator<<(std::ostream& os, const Streamed& s) {
  return os << "S(" << s.v << ")";
}

TEST(Format, PrintfConversions) {
  EXPECT_EQ(Str::Format("%d %i %u", 1, -2, 3u), "1 -2 3");
  EXPECT_EQ(Str::Format("%5d|%-5d|%05d|%+d|% d", 42, 42, 42, 42, 42), "   42|42   |00042|+42| 42");
  EXPECT_EQ(Str::Format("%x %X %o %#x", 255, 255, 8, 255), "ff FF 10 0xff");
  EXPECT_EQ(Str::Format("%x", -1), "ffffffff");
  EXPECT_EQ(Str::Format("%.2f %e %g", 3.14159, 1.5, 0.0001), "3.14 1.500000e+00 0.0001");
  // 2.25 is exact in binary, so this is a true tie and rounds to the even digit, 2.2 rather than
  // 2.3.
  EXPECT_EQ(Str::Format("%3.1f", 2.25f), "2.2");
  EXPECT_EQ(Str::Format("%c%c", 'h', 105), "hi");
  EXPECT_EQ(Str::Format("%s and %s", std::string("this"), "that"), "this and that");
  EXPECT_EQ(Str::Format("[%6s][%-6s][%.2s]", "ab", "ab", "abcdef"), "[    ab][ab    ][ab]");
  EXPECT_EQ(Str::Format("%lld %lu %zu %hd", 5LL, 6UL, std::size_t(7), short(8)), "5 6 7 8");
  EXPECT_EQ(Str::Format("100%%"), "100%");
  EXPECT_EQ(Str::Format("%d%%", 5), "5%");
}

// The argument's type picks the text where printf would have undefined behaviour. A char is the
// exception where the letter matters: 65 under %d, A under %s.
TEST(Format, ArgumentTypeDecidesHowItPrints) {
  EXPECT_EQ(Str::Format("%s", 12), "12");
  EXPECT_EQ(Str::Format("%d", "text"), "text");
  EXPECT_EQ(Str::Format("%d", 'A'), "65");
  EXPECT_EQ(Str::Format("%s", 'A'), "A");
  EXPECT_EQ(Str::Format("%d", 1.5), "1.5");
  EXPECT_EQ(Str::Format("%f", 3), "3");
  EXPECT_EQ(Str::Format("%s", true), "1");
  EXPECT_EQ(Str::Format("%s", Streamed{4}), "S(4)");
  EXPECT_EQ(Str::Format("%n %a", 1, 2), "1 2");
}

TEST(Format, MismatchedArgumentCounts) {
  // Output ends at the first conversion without an argument.
  EXPECT_EQ(Str::Format("%d then %d after", 1), "1 then ");
  EXPECT_EQ(Str::Format("start %s"), "start ");
  // Surplus arguments are ignored.
  EXPECT_EQ(Str::Format("%s %s", "a", "b", "c"), "a b");
  EXPECT_EQ(Str::Format("plain", 1, 2), "plain");
  // A format that ends inside a conversion ends the output there.
  EXPECT_EQ(Str::Format("abc %5", 1), "abc ");
  EXPECT_EQ(Str::Format("abc %"), "abc ");
}

TEST(Format, NullStringsAndPointers) {
  const char* null = nullptr;
  EXPECT_EQ(Str::Format("%s", null), "<nullptr>");
  // Precision cuts the placeholder like any other string, leaving its first three characters.
  EXPECT_EQ(Str::Format("%.3s", null), "<nu");
  int x = 0;
  std::string pointer = Str::Format("%p", &x);
  EXPECT_EQ(pointer.substr(0, 2), "0x");
  // Under %p a null char pointer prints as an address, not as the <nullptr> placeholder.
  EXPECT_EQ(Str::Format("%p", null), "0x0");
  EXPECT_EQ(Str::Format("%p", static_cast<void*>(nullptr)), "0x0");
}

TEST(Format, StarWidthsAndPositionalArguments) {
  EXPECT_EQ(Str::Format("[%*d]", 4, 7), "[   7]");
  EXPECT_EQ(Str::Format("[%-*d]", 4, 7), "[7   ]");
  // A negative star width means left-justify in the absolute width: -3 pads 7 to three columns.
  EXPECT_EQ(Str::Format("[%*d]", -3, 7), "[7  ]");
  EXPECT_EQ(Str::Format("[%.*f]", 2, 1.23456), "[1.23]");
  // A "*" whose argument is not an integer counts as 0.
  EXPECT_EQ(Str::Format("[%*d]", "wide", 7), "[7]");
  EXPECT_EQ(Str::Format("%2$s %1$s", "world", "hello"), "hello world");
  EXPECT_EQ(Str::Format("%1$s %1$s", "again"), "again again");
  // Position 3 of two arguments has nothing to print, so the output ends there, empty.
  EXPECT_EQ(Str::Format("%3$s", "a", "b"), "");
}

TEST(Format, LongOutputs) {
  std::string big(5000, 'x');
  EXPECT_EQ(Str::Format("<%s>", big), "<" + big + ">");
  EXPECT_EQ(Str::Format("%300d", 1).size(), 300u);
}

}  // namespace
