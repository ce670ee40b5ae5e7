/*
 * Checks the engine's text helpers: bounded copies and formatting, comparisons, wildcards, number
 * parsing, UTF-8 conversion and release of strings. Many tests loop over a table of inputs and
 * exact results, so a new edge case is usually one more row. Misuse that raises a drop is checked
 * through DropMessage, which gives the drop's text, while misuse that ends the process runs in an
 * EXPECT_EXIT child. Two pieces of state outlast a call: the pool behind va and the log
 * suppression switch, which the test that turns it off must turn on again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/core/tests/DropMessage.h"

namespace {

using TestSupport::DropMessage;

// The size counts the terminator: size 4 keeps "abc" of "abcdef", and size 1 leaves room for the
// terminator alone.
TEST(String, StrncpyzTruncatesAndTerminates) {
  char buffer[8];
  // Filling the buffer with a visible character makes a missing terminator show up in the
  // comparison.
  std::memset(buffer, 'x', sizeof(buffer));
  T_strncpyz(buffer, "abcdef", 4);
  EXPECT_STREQ(buffer, "abc");
  T_strncpyz(buffer, "abcdefg", sizeof(buffer));
  EXPECT_STREQ(buffer, "abcdefg");
  T_strncpyz(buffer, "abc", 1);
  EXPECT_STREQ(buffer, "");

  // A null pointer or a size of 0 raises a drop, which the caller can catch, instead of ending the
  // process.
  EXPECT_EQ(DropMessage([] { T_strncpyz(nullptr, "a", 4); }), "T_strncpyz: NULL dest");
  EXPECT_EQ(DropMessage([&] { T_strncpyz(buffer, nullptr, 4); }), "T_strncpyz: NULL src");
  EXPECT_EQ(DropMessage([&] { T_strncpyz(buffer, "a", 0); }), "T_strncpyz: destsize < 1");
}

// Three of the 8 bytes hold text and one is kept for the terminator, so four characters fit: "abc"
// becomes "abcdefg" and the rest is cut off without an error.
TEST(String, StrcatAppendsIntoTheRoomLeft) {
  char buffer[8] = "abc";
  T_strcat(buffer, sizeof(buffer), "defghij");
  EXPECT_STREQ(buffer, "abcdefg");
}

TEST(String, StrcatIntoAFullBufferIsFatal) {
  // No terminator inside the given size: the length check must not read past it.
  char buffer[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EXIT(T_strcat(buffer, sizeof(buffer), "x"), ::testing::ExitedWithCode(1),
              "T_strcat: already overflowed");
}

// Results are exactly -1, 0 or 1, and null sorts before the empty string. Letters compare as upper
// case: "_" is 0x5F, above "A" at 0x41 but below "a" at 0x61, so folding to lower case would turn
// the first row around.
TEST(String, CaseInsensitiveComparisons) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"_", "a", 1},          // the underscore sorts after A
      {"abc", "ABCD", -1},    // the shorter string is smaller
      {"Hello", "hELLO", 0},  //
      {nullptr, nullptr, 0},  //
      {nullptr, "", -1},      //
      {"", nullptr, 1},       //
      {"\xe9", "a", 1},       // high bytes compare unsigned
      {"\xc9", "\xe9", -1},   // and are never folded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(T_stricmp(c.a, c.b), c.expected) << (c.a ? c.a : "null") << " / "
                                               << (c.b ? c.b : "null");
  }
  // The count limits the comparison: the first three characters are equal without case, and the
  // fourth, X against Y, decides the next line.
  EXPECT_EQ(T_stricmpn("abcX", "ABCy", 3), 0);
  EXPECT_EQ(T_stricmpn("abcX", "ABCy", 4), -1);
  EXPECT_EQ(T_stricmpn(nullptr, "a", 2), -1);
  EXPECT_EQ(T_strncmp("abc", "abd", 2), 0);
  // This one respects case: "a" is 97 and "A" is 65, so the result is 1.
  EXPECT_EQ(T_strncmp("abc", "ABC", 3), 1);
  EXPECT_EQ(T_strncmp("a", nullptr, 1), 1);
}

// Lowering happens in place and changes ASCII letters, while the byte 0xC9 stays as it is.
TEST(String, StrlwrAndStristr) {
  char text[] = "MiXeD \xc9";
  T_strlwr(text);
  EXPECT_STREQ(text, "mixed \xc9");

  const char* hay = "Hello World";
  // The pointers themselves are compared, so the result must point into the searched text. An
  // empty search text is found at the start, and one that runs past the end is not found.
  EXPECT_EQ(T_stristr(hay, "WORLD"), hay + 6);
  EXPECT_EQ(T_stristr(hay, ""), hay);
  EXPECT_EQ(T_stristr(hay, "worlds"), nullptr);
  EXPECT_EQ(T_stristr("", "a"), nullptr);
}

TEST(String, ComSprintfReportsTruncation) {
  // With suppression off, the expected warning reaches the capture target.
  Log::Suppression().enabled = false;
  TestSupport::CaptureTarget capture;
  char buffer[4];
  // Three characters and the terminator fill the 4 bytes exactly, which is no truncation and logs
  // nothing.
  EXPECT_EQ(Com_sprintf(buffer, sizeof(buffer), "%d", 123), 3);
  EXPECT_STREQ(buffer, "123");
  EXPECT_TRUE(capture.Lines().empty());

  // The full text "ab-1234" has 7 characters, and that length is returned although 3 were kept.
  // The warning counts the terminator too, hence 8.
  EXPECT_EQ(Com_sprintf(buffer, sizeof(buffer), "%s-%d", "ab", 1234), 7);
  EXPECT_STREQ(buffer, "ab-");
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{
                                 "Com_sprintf: Output length 4 too short, 8 bytes required."});
  // The switch is shared by the whole process, so later tests need it back on.
  Log::Suppression().enabled = true;
}

// A result stays valid while later calls put theirs elsewhere in the pool, so the first text must
// survive the second call.
TEST(String, VaResultsRotateThroughThePool) {
  const char* first = va("%d-%s", 1, "one");
  const char* second = va("%d-%s", 2, "two");
  EXPECT_STREQ(first, "1-one");
  EXPECT_STREQ(second, "2-two");

  // The longest text va takes fills the pool from its start; a later one still comes out whole.
  const std::string longest(kVaPoolSize - 1, 'x');
  const char* big = va("%s", longest);
  EXPECT_EQ(std::strlen(big), longest.size());
  EXPECT_EQ(big, longest);
  EXPECT_STREQ(va("%s", "after"), "after");
  // Each text takes 6 bytes with its terminator, 30000 in total. Each result is compared before
  // the next call is made.
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(std::string(va("%05d", i)), Str::Format("%05d", i));
}

// A text of kVaPoolSize characters is one too long, since the terminator needs a byte as well. The
// second call exceeds the pool with two arguments together.
TEST(String, VaDropsOnTextsThatFillThePool) {
  const std::string full(kVaPoolSize, 'x');
  EXPECT_EQ(DropMessage([&] { va("%s", full); }), "Attempted to overrun string in call to va()");
  EXPECT_EQ(DropMessage([&] { va("%s%s", full, full); }),
            "Attempted to overrun string in call to va()");
}

// The extension starts at the last dot of the last path component: "maps/a.b/c" has none because
// its dot comes before the slash. A name that is just a dot and a suffix, such as ".tga", is kept
// whole.
TEST(String, FileNameHelpers) {
  struct Case {
    const char* path;
    const char* stripped;
    const char* extension;
  };
  const Case cases[] = {
      {"x.tga", "x", "tga"},
      {"x.jpeg", "x", "jpeg"},
      {"maps/a.b/c", "maps/a.b/c", ""},
      {"a.b/c", "a.b/c", ""},
      {".tga", ".tga", ""},
      {"dir/file.tar.gz", "dir/file.tar", "gz"},
      {"noext", "noext", ""},
      {"a", "a", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    char out[64];
    COM_StripExtension(c.path, out, sizeof(out));
    EXPECT_STREQ(out, c.stripped) << c.path;
    EXPECT_STREQ(COM_FileExtension(c.path), c.extension) << c.path;
  }
  EXPECT_STREQ(COM_FileExtension(nullptr), "");
  // The output size limits the result like a bounded copy: "abcdef" is cut to 3 characters and the
  // terminator.
  char small[4];
  COM_StripExtension("abcdef.tga", small, sizeof(small));
  EXPECT_STREQ(small, "abc");
}

// A pattern need not cover the whole name, but it must be used up itself: "abc" matches "abcdef"
// and not "ab". "*" also matches nothing at all, while "?" and a set need a character.
TEST(String, MatchWildcard) {
  struct Case {
    const char* pattern;
    const char* name;
    bool caseSensitive;
    bool matches;
  };
  // Ranges go by character code. In the case-sensitive row "[Z-a]", Z is 0x5A, "_" is 0x5F and a
  // is 0x61, so "_" lies inside.
  const Case cases[] = {
      {"cl_*", "cl_run", false, true},
      {"cl_*", "CL_RUN", false, true},
      {"cl_*", "CL_RUN", true, false},
      {"abc", "abcdef", false, true},  // a pattern matches what it is a prefix of
      {"abc", "ab", false, false},
      {"*a?c", "abxac", false, false},  // no backtracking to the later "a"
      {"*a?c", "xxabc", false, true},
      {"*", "", false, true},
      {"**", "anything", false, true},
      {"a*c*e", "abcde", false, true},
      {"a*z", "abc", false, false},
      {"?", "", false, false},
      {"?b", "ab", false, true},
      {"[a-c]x", "bx", false, true},
      {"[a-c]x", "dx", false, false},
      {"[a-c]x", "Bx", false, true},
      {"[a-c]x", "Bx", true, false},
      {"[[[xy]z", "yz", false, true},   // several "[" count as one
      {"[]]]x", "]x", false, true},     // "]]" inside a set is "]"
      {"[a-]x", "-x", false, true},     // "-" before the closing "]" is a character
      {"[a-]]]", "]", true, false},     // "-" then "]]" is a range a..]: ']' < 'a'
      {"[Z-a]", "_", true, true},       //
      {"[ab", "b", false, true},        // an unclosed set ends with the pattern
      {"[ab]", "", false, false},
      {"[]", "a", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Com_MatchWildcard(c.pattern, c.name, c.caseSensitive), c.matches)
        << c.pattern << " vs " << c.name;
  }
}

TEST(String, PrefixSuffixAndEquality) {
  using namespace std::string_literals;
  EXPECT_TRUE(Str::IsPrefix("ab", "abc"));
  EXPECT_FALSE(Str::IsPrefix("abc", "ab"));  // a short text never reads past its end
  EXPECT_FALSE(Str::IsPrefix("Ab", "abc"));
  // The s suffix keeps the length of the literal; without it the text would end at the zero byte.
  // The next line would wrongly succeed if the comparison stopped there.
  EXPECT_TRUE(Str::IsPrefix("a\0b"s, "a\0bc"s));
  EXPECT_FALSE(Str::IsPrefix("a\0b"s, "a\0c"s));
  EXPECT_TRUE(Str::IsSuffix(".cfg", "autoexec.cfg"));
  EXPECT_FALSE(Str::IsSuffix("autoexec.cfg", ".cfg"));
  EXPECT_TRUE(Str::IsIPrefix("CL_", "cl_run"));
  EXPECT_FALSE(Str::IsIPrefix("cl_run", "CL_"));
  EXPECT_TRUE(Str::IsISuffix(".CFG", "a.cfg"));
  EXPECT_TRUE(Str::IsIEqual("Sv_Hostname", "sv_hostname"));
  EXPECT_FALSE(Str::IsIEqual("abc", "abcd"));
  EXPECT_FALSE(Str::IsIEqual("\xc9", "\xe9"));
  EXPECT_TRUE(Str::IEqualChar('Q', 'q'));
  // "[" is 0x5B and "{" is 0x7B, the same distance of 0x20 as between the cases of a letter.
  // Folding must check for a letter first.
  EXPECT_FALSE(Str::IEqualChar('[', '{'));
  EXPECT_EQ(Str::ToLower("MiXeD_1\xc9"), "mixed_1\xc9");
}

// The whole text has to be a number: one optional sign, then digits, with no spaces or trailing
// characters. INT_MIN must be accepted although 2147483648 without the sign is out of range.
TEST(String, ParseInt) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"+17", true, 17},
      {"-42", true, -42},
      {"2147483647", true, INT_MAX},
      {"-2147483648", true, INT_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"", false, 0},
      {"12a", false, 0},
      {" 12", false, 0},
      {"1-2", false, 0},
  };
  for (const Case& c : cases) {
    // A failed parse must leave the output untouched, which this starting value shows.
    int value = 12345;
    EXPECT_EQ(Str::ParseInt(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 12345) << c.text;
  }
}

// Unlike ParseInt, this accepts a number followed by other text: "1.5x" gives 1.5.
TEST(String, ToFloat) {
  float value = 0;
  EXPECT_TRUE(Str::ToFloat("1.5x", value));
  EXPECT_EQ(value, 1.5f);
  EXPECT_TRUE(Str::ToFloat("-2e3", value));
  EXPECT_EQ(value, -2000.0f);
  // None of the three failures, the last of them a value too large for a float, may overwrite this
  // 7.
  value = 7;
  EXPECT_FALSE(Str::ToFloat("x", value));
  EXPECT_FALSE(Str::ToFloat("", value));
  EXPECT_FALSE(Str::ToFloat("1e999", value));
  EXPECT_EQ(value, 7.0f);
  // The view need not be terminated: only its own characters are read.
  std::string_view part = std::string_view("2.25999").substr(0, 4);
  EXPECT_TRUE(Str::ToFloat(part, value));
  EXPECT_EQ(value, 2.25f);
}

TEST(String, HexDigits) {
  const std::string digits = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(Str::HexDigitToChar(i), digits[static_cast<std::size_t>(i)]);
    EXPECT_EQ(Str::HexCharToDigit(digits[static_cast<std::size_t>(i)]), i);
  }
  // Reading accepts upper case, although HexDigitToChar writes lower case. Characters that are no
  // hex digits give -1.
  EXPECT_EQ(Str::HexCharToDigit('F'), 15);
  EXPECT_EQ(Str::HexCharToDigit('g'), -1);
  EXPECT_EQ(Str::HexCharToDigit('\0'), -1);
}

// Malformed input becomes U+FFFD and decoding goes on. A valid one for comparison: E2 82 AC gives
// 0x2000 + 0x80 + 0x2C = 0x20AC. An overlong sequence gives one replacement as a whole, not one
// per byte.
TEST(String, UTF8To32) {
  struct Case {
    std::string input;
    std::u32string expected;
  };
  const Case cases[] = {
      {"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", U"a\u00e9\u20ac\U0001F600"},
      {"\xc3\x28", U"\uFFFD("},            // the bad byte is read again
      {"\xe2\x82", U"\uFFFD"},             // cut off by the end
      {"\xc0\x80", U"\uFFFD"},             // overlong
      {"\xe0\x80\xaf", U"\uFFFD"},         // overlong
      {"\xf4\x90\x80\x80", U"\uFFFD"},     // above U+10FFFF
      {"\x80z\xff", U"\uFFFDz\uFFFD"},     // bytes that cannot start a sequence
      {std::string("\xed\xa0\x80", 3), std::u32string(1, char32_t(0xD800))},  // surrogates stay
      {std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(Str::UTF8To32(c.input), c.expected);
}

TEST(String, UTF32To8) {
  EXPECT_EQ(Str::UTF32To8(U"a\u00e9\u20ac\U0001F600"), "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  // Surrogates are replaced in this direction, though UTF8To32 lets them through, so the two
  // functions are not exact inverses for them. The expected bytes are U+FFFD in UTF-8.
  const char32_t invalid[] = {0xD800, 0xDFFF, 0x110000, 0xFFFFFFFF};
  for (char32_t c : invalid) EXPECT_EQ(Str::UTF32To8(std::u32string(1, c)), "\xef\xbf\xbd");
  // Values on both sides of the points where the encoding grows: up to 0x7F one byte, up to 0x7FF
  // two, up to 0xFFFF three, and four up to 0x10FFFF.
  const std::u32string edges = {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF};
  EXPECT_EQ(Str::UTF8To32(Str::UTF32To8(edges)), edges);
}

// These functions trust the lead byte and stop at the terminator. Overlong forms are decoded too:
// C1 81 gives 0x40 + 1 = 0x41. For C3 28 the result is 0xC0 + 0x28 = 0xE8. Null has length 0, but
// the empty string has length 1.
TEST(String, UTF8SequenceLengthAndCodePoint) {
  struct Case {
    const char* text;
    int length;
    int codePoint;
  };
  const Case cases[] = {
      {nullptr, 0, 0},
      {"", 1, 0},
      {"a", 1, 'a'},
      {"\xe2", 1, 0x62},  // cut by the terminator: the lead byte's low 7 bits
      {"\xe2\x82", 2, 0x82},
      {"\xe2\x82\xac", 3, 0x20AC},
      {"\xf0\x9f\x98\x80", 4, 0x1F600},
      {"\x80", 1, 0},
      {"\xc1\x81", 1, 0x41},
      {"\xf5\x80", 1, 0x75},
      {"\xc3\x28", 2, 0xE8},  // following bytes are not checked
  };
  for (const Case& c : cases) {
    EXPECT_EQ(T_UTF8_SequenceLength(c.text), c.length) << (c.text ? c.text : "null");
    EXPECT_EQ(T_UTF8_DecodeCodePoint(c.text), c.codePoint) << (c.text ? c.text : "null");
  }
}

TEST(String, OptionalThrowsTheEngineException) {
  Util::optional<int> engaged = 5;
  EXPECT_EQ(engaged.value(), 5);
  Util::optional<std::string> empty;
  try {
    (void)empty.value();
    FAIL() << "no throw";
  } catch (const Util::bad_optional_access& err) {
    EXPECT_STREQ(err.what(), "optional<T>::value: not engaged");
  }
  // The overload for temporaries must throw as well, and code that catches the standard exception
  // type must catch the engine's.
  EXPECT_THROW((void)std::move(empty).value(), std::bad_optional_access);
  empty = "now set";
  EXPECT_EQ(empty.value(), "now set");
}

// The helpers take ownership of memory from new[]. A list ends at its null entry, and its strings
// are released together with the array, so nothing here may be freed again. Null is accepted by
// both.
TEST(String, ReleaseHelpers) {
  auto copy = [](const char* text) {
    char* result = new char[std::strlen(text) + 1];
    std::strcpy(result, text);
    return result;
  };
  char** list = new char*[3]{copy("one"), copy("two"), nullptr};
  T_FreeStringArray(list);
  T_FreeString(copy("single"));
  T_FreeStringArray(nullptr);
  T_FreeString(nullptr);
}

}  // namespace
