/*
 * Checks the two tokenizers, COM_ParseExt and COM_ParseWord, and the helpers that skip lines and
 * brace blocks. They share a protocol: the caller's cursor moves past what was read and becomes
 * null once the text is used up, which tells the end from an empty token. A line counter kept
 * between calls goes up with consumed newlines, so tests reset it before they check it. Where both
 * tokenizers must agree, a test loops over them; where they differ, it names one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Tokenizer.h"

namespace {

using ParseFunction = const char* (*)(const char**, bool);

// A heap copy sized to the text, so that AddressSanitizer sees any read past the terminator.
class Text {
 public:
  explicit Text(const std::string& text) : bytes_(new char[text.size() + 1]) {
    text.copy(bytes_.get(), text.size());
    bytes_[text.size()] = '\0';
    cursor_ = bytes_.get();
  }
  const char** Cursor() { return &cursor_; }
  const char* Start() const { return bytes_.get(); }

 private:
  std::unique_ptr<char[]> bytes_;
  // Moved by the parser and set to null at the end, while bytes_ keeps owning the text.
  const char* cursor_;
};

std::vector<std::string> ParseAll(const std::string& source, ParseFunction parse) {
  Text text(source);
  std::vector<std::string> tokens;
  for (;;) {
    std::string token = parse(text.Cursor(), true);
    // The cursor decides, not the token: an empty quoted string also returns "" but leaves the
    // cursor set, and so counts as a token.
    if (*text.Cursor() == nullptr) {
      EXPECT_EQ(token, "");
      return tokens;
    }
    tokens.push_back(token);
  }
}

using Tokens = std::vector<std::string>;

// Word characters include "-", "*", "/" and ":", so "a-=b" splits into "a-", "=" and "b". A "-"
// before a digit or a decimal point belongs to the number, but before a letter it stands alone.
TEST(Tokenizer, ParseExtSplitsNumbersWordsAndPunctuation) {
  struct Case {
    std::string text;
    Tokens tokens;
  };
  const Case cases[] = {
      {"a+=1", {"a", "+=", "1"}},
      {"x*=2", {"x*", "=", "2"}},  // a word may contain "*"
      {"-.5e-3", {"-.5e-3"}},
      {"-x", {"-", "x"}},
      {"1.5E+10 .5 -7", {"1.5E+10", ".5", "-7"}},
      {"3e", {"3e"}},
      {"2e+", {"2e+"}},
      {"textures/base_wall/a-b:c.tga@x $y \\z", {"textures/base_wall/a-b:c.tga@x", "$y", "\\z"}},
      {"a-=b&&c||d<=e>=f==g!=h++--",
       {"a-", "=", "b", "&&", "c", "||", "d", "<=", "e", ">=", "f", "==", "g", "!=", "h", "++",
        "--"}},
      {"&=|=/=", {"&=", "|=", "/", "="}},  // "/" starts a word before punctuation is tried
      {"{ } ( ; ,", {"{", "}", "(", ";", ","}},
      {"a // comment\n b /* block\n */ c", {"a", "b", "c"}},
      {"/* unterminated", {}},
      {"", {}},
      {" \t\r\n ", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseAll(c.text, COM_ParseExt), c.tokens) << c.text;
  }
}

// Bytes above 0x7F are negative where char is signed, so a plain comparison with the space would
// skip them. COM_ParseWord keeps them in a word; COM_ParseExt returns one as a token of its own.
TEST(Tokenizer, HighBytesAreNotWhiteSpace) {
  EXPECT_EQ(ParseAll("caf\xC3\xA9 x", COM_ParseWord), (Tokens{"caf\xC3\xA9", "x"}));
  EXPECT_EQ(ParseAll("a\xC3", COM_ParseExt), (Tokens{"a", "\xC3"}));
}

TEST(Tokenizer, LineBreaksEndTheLineWhenNotAllowed) {
  for (ParseFunction parse : {COM_ParseExt, COM_ParseWord}) {
    Text text("a\n// note\n b");
    COM_SetCurrentParseLine(0);
    EXPECT_STREQ(parse(text.Cursor(), false), "a");
    // The newline ends the line and is consumed, so the cursor stands at the start of the next
    // line and not before the break.
    EXPECT_STREQ(parse(text.Cursor(), false), "");
    ASSERT_NE(*text.Cursor(), nullptr);
    EXPECT_STREQ(*text.Cursor(), "// note\n b");
    // With line breaks allowed, the comment is skipped too. Its newline is the second one counted.
    EXPECT_STREQ(parse(text.Cursor(), true), "b");
    EXPECT_EQ(COM_GetCurrentParseLine(), 2);
    EXPECT_STREQ(parse(text.Cursor(), false), "");
    EXPECT_EQ(*text.Cursor(), nullptr);
    EXPECT_STREQ(parse(text.Cursor(), true), "") << "a used-up cursor stays empty";
  }
}

TEST(Tokenizer, QuotedStrings) {
  // The tokenizers treat an escaped quote differently: COM_ParseExt keeps the backslash and loses
  // the quote, while COM_ParseWord gives the plain quote.
  EXPECT_EQ(ParseAll("\"a\\\"b\"", COM_ParseExt), Tokens{"a\\b"});
  EXPECT_EQ(ParseAll("\"a\\\"b\"", COM_ParseWord), Tokens{"a\"b"});
  EXPECT_EQ(ParseAll("\"say \\\"hi there\\\" now\" x", COM_ParseWord),
            (Tokens{"say \"hi there\" now", "x"}));
  EXPECT_EQ(ParseAll("\"two words\"next", COM_ParseExt), (Tokens{"two words", "next"}));
  EXPECT_EQ(ParseAll("\"\"", COM_ParseExt), Tokens{""});
}

TEST(Tokenizer, StringCutOffByTheEndLeavesTheCursorOnTheTerminator) {
  for (const char* source : {"\"abc", "\"abc\\\"", "\"a\\\"inner"}) {
    for (ParseFunction parse : {COM_ParseExt, COM_ParseWord}) {
      Text text(source);
      EXPECT_NE(std::string(parse(text.Cursor(), true)), "");
      // The cut-off string still counts as a token, so the end is reported by the following call.
      // Moving beyond the terminator here would make that call read outside the text.
      ASSERT_NE(*text.Cursor(), nullptr);
      EXPECT_EQ(**text.Cursor(), '\0') << source;
      EXPECT_STREQ(parse(text.Cursor(), true), "");
      EXPECT_EQ(*text.Cursor(), nullptr);
    }
  }
}

// The limit includes the terminator, so kMaxTokenChars - 1 characters fit. For a longer unquoted
// word COM_ParseExt returns the part that fits and COM_ParseWord an empty token. Both shorten
// quoted strings, and in each case parsing resumes after the whole token.
TEST(Tokenizer, LongTokensAreBounded) {
  const std::string letters(2000, 'w');
  const std::string fits(kMaxTokenChars - 1, 'w');
  EXPECT_EQ(ParseAll(letters + " next", COM_ParseExt), (Tokens{fits, "next"}));
  EXPECT_EQ(ParseAll(letters + " next", COM_ParseWord), (Tokens{"", "next"}));
  EXPECT_EQ(ParseAll(fits, COM_ParseWord), Tokens{fits});
  EXPECT_EQ(ParseAll(fits + "w", COM_ParseWord), Tokens{""});
  EXPECT_EQ(ParseAll(std::string(2000, '7') + " 8", COM_ParseExt),
            (Tokens{std::string(kMaxTokenChars - 1, '7'), "8"}));
  for (ParseFunction parse : {COM_ParseExt, COM_ParseWord}) {
    EXPECT_EQ(ParseAll("\"" + letters + "\" next", parse), (Tokens{fits, "next"}));
  }
}

TEST(Tokenizer, CountsEachConsumedNewlineOnce) {
  struct Case {
    std::string text;
    int lines;
  };
  // Newlines inside block comments are not counted.
  const Case cases[] = {
      {"a\nb\n\nc\n", 4}, {"\"x\ny\"\nz", 2}, {"a // c\nb", 1}, {"/* \n\n */ a", 0}, {"a\n", 1}};
  for (ParseFunction parse : {COM_ParseExt, COM_ParseWord}) {
    for (const Case& c : cases) {
      // The counter goes on from its last value, so each run needs a fresh start.
      COM_SetCurrentParseLine(0);
      ParseAll(c.text, parse);
      EXPECT_EQ(COM_GetCurrentParseLine(), c.lines) << c.text;
    }
  }
}

TEST(Tokenizer, SkipToNextLine) {
  COM_SetCurrentParseLine(0);
  Text text("rest of line\nnext\nlast");
  COM_SkipToNextLine(text.Cursor());
  EXPECT_STREQ(*text.Cursor(), "next\nlast");
  COM_SkipToNextLine(text.Cursor());
  COM_SkipToNextLine(text.Cursor());
  ASSERT_NE(*text.Cursor(), nullptr);
  // The first two lines take 13 and 5 characters with their newlines, and "last" takes 4, which
  // makes 22. The third call finds no newline, so the count stays at 2.
  EXPECT_EQ(*text.Cursor(), text.Start() + 22) << "stops on the terminator";
  EXPECT_EQ(COM_GetCurrentParseLine(), 2);

  // A cursor that is already used up is left null.
  const char* used = nullptr;
  COM_SkipToNextLine(&used);
  EXPECT_EQ(used, nullptr);
}

// The block ends when the braces balance, and the cursor then stands right after the closing one.
// Running out of text first gives false.
TEST(Tokenizer, SkipBraceBlock) {
  Text nested("{ a { b } c } d");
  EXPECT_TRUE(COM_SkipBraceBlock(nested.Cursor()));
  EXPECT_STREQ(*nested.Cursor(), " d");

  Text unbalanced("{ a { b }");
  EXPECT_FALSE(COM_SkipBraceBlock(unbalanced.Cursor()));

  // Without an opening brace the depth is zero after the first token, so just "x" is consumed and
  // the result is still true.
  Text noBrace("x { y }");
  EXPECT_TRUE(COM_SkipBraceBlock(noBrace.Cursor()));
  EXPECT_STREQ(*noBrace.Cursor(), " { y }");

  Text glued("{ a{ } }");  // "a{" is one word, not a brace
  EXPECT_TRUE(COM_SkipBraceBlock(glued.Cursor()));
  EXPECT_STREQ(*glued.Cursor(), " }");

  Text empty("");
  EXPECT_FALSE(COM_SkipBraceBlock(empty.Cursor()));
}

// A null cursor means the end of the text, but a null pointer to the cursor is an error by the
// caller and ends the process.
TEST(TokenizerDeathTest, NullCursorReferenceIsFatal) {
  EXPECT_EXIT(COM_ParseExt(nullptr, true), ::testing::ExitedWithCode(1),
              "COM_ParseExt: NULL data_p");
}

}  // namespace
