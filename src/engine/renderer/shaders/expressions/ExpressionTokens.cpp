/*
 * Cuts one expression token at a time out of the script text and moves the caller's cursor past
 * it. ReadExpressionToken skips blanks and comments first, then picks by the first character:
 * word, number, quoted string or punctuation. Characters go through TokenOut, which drops what
 * does not fit while the cursor still advances.
 */
#include "engine/renderer/shaders/expressions/ExpressionTokens.h"

#include <cstring>
#include <string_view>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The cast keeps bytes above 127 from counting as blanks where char is signed.
bool IsBlank(char c) { return c != '\0' && c != '\n' && static_cast<unsigned char>(c) <= ' '; }

// Tried in this order before a single character.
constexpr std::string_view kPunctuation[] = {"&&", "||", "<=", ">=", "==", "!="};

class TokenOut {
 public:
  explicit TokenOut(char (&token)[kMaxTokenChars]) : token_(token) {}
  // Ends the token on each way out of the reader; Put keeps the last element free for this.
  ~TokenOut() { token_[length_] = '\0'; }
  TokenOut(const TokenOut&) = delete;
  TokenOut& operator=(const TokenOut&) = delete;
  void Put(char c) {
    if (length_ < kMaxTokenChars - 1) token_[length_++] = c;
  }

 private:
  char (&token_)[kMaxTokenChars];
  int length_ = 0;
};

// Moves over blanks and comments; false at the end of the line or the text.
bool SkipToToken(const char*& text) {
  for (;;) {
    while (IsBlank(*text)) ++text;
    if (text[0] == '/' && text[1] == '/') {
      text += 2;
      while (*text != '\0' && *text != '\n') ++text;
    } else if (text[0] == '/' && text[1] == '*') {
      text += 2;
      while (*text != '\0' && !(text[0] == '*' && text[1] == '/')) ++text;
      // An unclosed comment stops at the terminator, which must not be stepped over.
      if (*text != '\0') text += 2;
    } else {
      return *text != '\0' && *text != '\n';
    }
  }
}

void ReadNumber(const char*& text, TokenOut& out) {
  while (IsDigit(*text) || *text == '.') out.Put(*text++);
  // A sign is taken only after the exponent letter: "1e-3" is one token, "1-3" is three.
  if (*text == 'e' || *text == 'E') {
    out.Put(*text++);
    if (*text == '+' || *text == '-') out.Put(*text++);
    while (IsDigit(*text)) out.Put(*text++);
  }
}

void ReadString(const char*& text, TokenOut& out) {
  // The opening quote stays in the token, so a quoted word does not match the bare one.
  out.Put(*text++);
  while (*text != '\0' && *text != '\n' && *text != '"') out.Put(*text++);
  if (*text == '"') out.Put(*text++);
}

}  // namespace

bool ReadExpressionToken(const char*& text, char (&token)[kMaxTokenChars]) {
  token[0] = '\0';
  if (!SkipToToken(text)) return false;
  TokenOut out(token);
  char c = *text;
  if (IsLetter(c) || c == '_') {
    while (IsLetter(*text) || IsDigit(*text) || *text == '_') out.Put(*text++);
  } else if (IsDigit(c) || (c == '.' && IsDigit(text[1]))) {
    ReadNumber(text, out);
  } else if (c == '"') {
    ReadString(text, out);
  } else {
    for (std::string_view punctuation : kPunctuation) {
      if (std::strncmp(text, punctuation.data(), punctuation.size()) == 0) {
        for (char p : punctuation) out.Put(p);
        text += punctuation.size();
        return true;
      }
    }
    out.Put(*text++);
  }
  return true;
}
