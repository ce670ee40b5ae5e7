/*
 * Checks the text rules of the command language: cutting text into commands, cutting a command
 * into arguments, escaping arguments and replacing $name$ by cvar values. The steps are tested
 * singly and then as round trips, because whatever the escaping and substituting functions write
 * must be read back by the tokeniser as the same arguments. Most tests walk a table and print the
 * input on failure. Two of them touch shared state: one sets cvars, another switches off log
 * suppression for its duration.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/CommandText.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/tests/CaptureTarget.h"

namespace {

using Strings = std::vector<std::string>;

// Splitting only cuts; quotes, backslashes, comments and leading blanks stay in the pieces for the
// tokeniser. A separator ends a command rather than starting one, so "a;" gives one piece and ";;"
// gives two, yet empty text still gives one empty piece.
TEST(CommandText, SplitsTextIntoCommands) {
  struct Case {
    const char* text;
    Strings commands;
  } cases[] = {
      {"a; b\nc", {"a", " b", "c"}},
      {"echo \"a;b\";c", {"echo \"a;b\"", "c"}},
      {"echo a\\;b", {"echo a\\;b"}},
      {"bind x \"say a; say b\"", {"bind x \"say a; say b\""}},
      {"echo \"a\nb\"", {"echo \"a", "b\""}},                 // a newline ends even a quote
      {"echo /* a\nb; */ c;d", {"echo /* a\nb; */ c", "d"}},  // but not a block comment
      {"echo a // b; c\nd", {"echo a // b; c", "d"}},
      {"echo a // \" ; b", {"echo a // \" ; b"}},  // a quote inside a line comment changes nothing
      {"a\\\nb;c", {"a\\\nb", "c"}},               // an escaped newline is inert
      {"a;", {"a"}},
      {"", {""}},
      {";;", {"", ""}},
      {"/* unterminated ; \n", {"/* unterminated ; \n"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cmd::SplitCommands(c.text), c.commands) << c.text;
  }
  std::string text = "x;y";
  // The returned position is past the separator: in "x;y" offset 2 is the "y", where the next
  // command starts.
  EXPECT_EQ(Cmd::FindCommandEnd(text.data(), text.data() + text.size()), text.data() + 2);
}

TEST(CommandText, TokenisesOneCommand) {
  struct Case {
    const char* text;
    Strings args;
  } cases[] = {
      {"set x \"\"", {"set", "x", ""}},
      {"ab\"c d\"e", {"abc de"}},
      {"a/*x*/b", {"a", "b"}},
      {"echo a // b", {"echo", "a"}},
      {"  \t ", {}},
      {"// only a comment", {}},
      {"/* unterminated", {}},
      {"\"a\\\"b\" c", {"a\"b", "c"}},
      {"a\\ b", {"a b"}},
      {"a\\", {"a\\"}},
      {"\"abc\\", {"abc\\"}},
      {"\"unterminated quote", {"unterminated quote"}},
      {"\"x ; // /* y\"", {"x ; // /* y"}},
      {"a\tb\r\nc", {"a", "b", "c"}},
      {"caf\xc3\xa9 \xe2\x80\x94", {"caf\xc3\xa9", "\xe2\x80\x94"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cmd::SplitArgs(c.text).ArgVector(), c.args) << c.text;
  }
}

// The view is passed by reference and shrinks with each call, which lets a caller loop over a text
// without copying it.
TEST(CommandText, TakeCommandMovesPastTheSeparator) {
  std::string_view text = "a \"b;c\";d\n/* e; */";
  EXPECT_EQ(Cmd::TakeCommand(text), "a \"b;c\"");
  EXPECT_EQ(text, "d\n/* e; */");
  EXPECT_EQ(Cmd::TakeCommand(text), "d");
  EXPECT_EQ(Cmd::TakeCommand(text), "/* e; */");
  EXPECT_TRUE(text.empty());
  // Taking from empty text also gives an empty command, so a loop has to test the remaining text,
  // not the result, to know when to stop.
  EXPECT_EQ(Cmd::TakeCommand(text), "");
}

// Being blank must agree with tokenising to zero arguments, so both are checked for each text. A
// pair of quotes is not blank, because it is one empty argument.
TEST(CommandText, BlankCommandsHoldOnlyBlanksAndComments) {
  for (const char* blank : {"", " \t\r", "/* a */", "// a", " /* a */ // b"}) {
    EXPECT_TRUE(Cmd::IsBlankCommand(blank)) << blank;
    EXPECT_EQ(Cmd::SplitArgs(blank).Argc(), 0) << blank;
  }
  for (const char* command : {"a", "\"\"", " /* a */ b", "\\"}) {
    EXPECT_FALSE(Cmd::IsBlankCommand(command)) << command;
    EXPECT_GT(Cmd::SplitArgs(command).Argc(), 0) << command;
  }
}

// The cursor is moved through the reference, and the result tells whether it moved at all. A line
// comment carries it to the end of the range.
TEST(CommandText, SkipSpacesAndCommentsReportsWhatItPassed) {
  std::string text = " /* c */ // rest";
  const char* cursor = text.data();
  EXPECT_TRUE(Cmd::SkipSpacesAndComments(cursor, text.data() + text.size()));
  EXPECT_EQ(cursor, text.data() + text.size());

  std::string word = "word";
  cursor = word.data();
  EXPECT_FALSE(Cmd::SkipSpacesAndComments(cursor, word.data() + word.size()));
  EXPECT_EQ(cursor, word.data());
}

// Two means are used: quotes around blanks, semicolons and comment starts, and a backslash before
// $, " and \. A single slash needs neither. The empty argument becomes a pair of quotes, as it
// would otherwise disappear when tokenised.
TEST(CommandText, EscapeQuotesOnlyWhatNeedsIt) {
  struct Case {
    const char* argument;
    const char* escaped;
  } cases[] = {
      {"", "\"\""},         {"a b", "\"a b\""},   {"a$b", "a\\$b"},     {"a//b", "\"a//b\""},
      {"a/*b", "\"a/*b\""}, {"a/b", "a/b"},       {"a\"b", "a\\\"b"},   {"a\\b", "a\\\\b"},
      {"a;b", "\"a;b\""},   {"a\tb", "\"a\tb\""}, {"a\rb", "\"a\rb\""}, {"^1red", "^1red"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cmd::Escape(c.argument), c.escaped) << c.argument;
  }
}

TEST(CommandText, EscapeCutsAtANewlineWithAWarning) {
  TestSupport::CaptureTarget capture;
  Log::Suppression().enabled = false;  // the warning repeats on purpose
  // The cut comes before the quoting, so the closing quote is still there; a leading newline
  // leaves an empty argument, not nothing.
  EXPECT_EQ(Cmd::Escape("first line\nsecond"), "\"first line\"");
  EXPECT_EQ(Cmd::Escape("\nall gone"), "\"\"");
  EXPECT_EQ(capture.Lines(), (Strings{"^3Warn: Truncating command with newline",
                                      "^3Warn: Truncating command with newline"}));
  Log::Suppression().enabled = true;
}

// Each value must survive as exactly one command and one argument. The values are picked for
// characters that the splitter or tokeniser would otherwise act on.
TEST(CommandText, EscapedArgumentsTokeniseBackAsOneCommand) {
  const char* values[] = {"",        "plain",  "two words", "say \"hi\"", "$v$",    "a;b",
                          "^1red^7", "back\\", "\\\\",      "//c",        "/*",     "*/",
                          "tab\tx",  "  lead", "trail  ",   "\"",         "a\\\"b", "\xc3\xbc"};
  for (const char* value : values) {
    std::string escaped = Cmd::Escape(value);
    EXPECT_EQ(Cmd::SplitCommands(escaped).size(), 1u) << escaped;
    EXPECT_EQ(Cmd::SplitArgs(escaped).ArgVector(), Strings{value}) << escaped;
  }
  Cmd::Args args(Strings{"cmd", "b c", "", "d\"e"});
  EXPECT_EQ(Cmd::SplitArgs(args.JoinEscaped(0)), args);
}

// Plain joining loses the boundaries: from index 1 it gives "b c", a blank and the empty last
// argument, hence the trailing blank. Indexes outside the list, negative ones included, yield an
// empty string.
TEST(CommandText, ArgsJoinAndBoundedAccess) {
  Cmd::Args args(Strings{"a", "b c", ""});
  EXPECT_EQ(args.Join(1), "b c ");
  EXPECT_EQ(args.Join(0), "a b c ");
  EXPECT_EQ(args.JoinEscaped(0), "a \"b c\" \"\"");
  EXPECT_EQ(args.Join(3), "");
  EXPECT_EQ(args.JoinEscaped(7), "");
  EXPECT_EQ(args.Argv(-1), "");
  EXPECT_EQ(args.Argv(3), "");
  EXPECT_EQ(args.Argc(), 3);
}

// Comment starts are broken up in pairs: in "///" the first two slashes get a backslash and the
// third stays plain. A newline is kept inside the quotes, whereas Cmd::Escape cuts the text there.
TEST(CommandText, QuoteStringForPlainCode) {
  EXPECT_STREQ(Cmd_QuoteString("abc"), "abc");
  EXPECT_STREQ(Cmd_QuoteString("a b"), "\"a b\"");
  EXPECT_STREQ(Cmd_QuoteString("a\"b"), "\"a\\\"b\"");
  EXPECT_STREQ(Cmd_QuoteString(""), "\"\"");
  EXPECT_STREQ(Cmd_QuoteString("a;b"), "\"a;b\"");
  EXPECT_STREQ(Cmd_QuoteString("a$b\\"), "\"a\\$b\\\\\"");
  EXPECT_STREQ(Cmd_QuoteString("a//b"), "\"a\\/\\/b\"");
  EXPECT_STREQ(Cmd_QuoteString("///"), "\"\\/\\//\"");
  EXPECT_STREQ(Cmd_QuoteString("/*x"), "\"\\/\\*x\"");
  EXPECT_STREQ(Cmd_QuoteString("line\nbreak"), "\"line\nbreak\"");
  EXPECT_EQ(Cmd::SplitArgs(Cmd_QuoteString("a//b \"c\" $d")).ArgVector(), Strings{"a//b \"c\" $d"});
}

// The result points into one of a few buffers used in turn, so it holds only until kQuoteBuffers
// further calls have been made; a caller that needs it longer must copy it.
TEST(CommandText, QuoteStringRotatesAndStaysInItsBuffer) {
  const char* first = Cmd_QuoteString("one");
  for (int i = 1; i < Cmd::kQuoteBuffers; ++i) EXPECT_NE(Cmd_QuoteString("other"), first);
  EXPECT_STREQ(first, "one");
  EXPECT_EQ(Cmd_QuoteString("fifth"), first);  // the fifth call reuses the first buffer
  EXPECT_STREQ(first, "fifth");

  std::string huge(20000, 'x');
  // This text needs no quotes, yet room for two quotes and the terminator is held back, which
  // gives the 3.
  EXPECT_EQ(std::strlen(Cmd_QuoteString(huge.c_str())), std::size_t(Cmd::kQuoteBufferSize - 3));

  // An escape pair that would cross the limit is dropped whole, with the rest of the text.
  std::string nearlyFull(Cmd::kQuoteBufferSize - 4, 'a');
  // The filler leaves room for one more character, while the escaped quote needs two. Writing only
  // its backslash would escape the closing quote.
  std::string quoted = Cmd_QuoteString((nearlyFull + "\"tail").c_str());
  EXPECT_EQ(quoted, "\"" + nearlyFull + "\"");
}

TEST(CommandText, SubstitutesCvarsInsideTheirArgument) {
  Cvar::SetValue("test.text.v", "x;y");
  Cvar::SetValue("test.text.w", "$test.text.v$");
  Cvar::SetValue("test.text.q", "a\"b\\c/d");
  struct Case {
    const char* command;
    const char* substituted;
  } cases[] = {
      {"echo $test.text.v$", "echo x\\;y"},
      {"echo \"$test.text.v$\"", "echo \"x;y\""},
      {"echo \\$test.text.v$", "echo \\$test.text.v$"},
      {"echo $test.text.v", "echo $test.text.v"},
      {"echo $$", "echo "},
      {"echo $test.text.w$", "echo \\$test.text.v\\$"},  // a value is never substituted again
      {"echo $test.text.q$", "echo a\\\"b\\\\c\\/d"},
      {"echo \"$test.text.q$\"", "echo \"a\\\"b\\\\c/d\""},
      {"echo /* $test.text.v$ */ $nope$", "echo /* $test.text.v$ */ "},
      {"echo $a b$", "echo $a b$"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cmd::SubstituteCvars(c.command), c.substituted) << c.command;
  }
  // The purpose of the escaping: after tokenising, each value is again one argument, with its
  // separators and quotes unchanged.
  EXPECT_EQ(Cmd::SplitArgs(Cmd::SubstituteCvars("echo $test.text.v$ $test.text.q$")).ArgVector(),
            (Strings{"echo", "x;y", "a\"b\\c/d"}));
}

}  // namespace
