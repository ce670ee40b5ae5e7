#include "engine/core/Tokenizer.h"

#include <cstring>
#include <string_view>

#include "engine/core/System.h"

namespace {

char token[kMaxTokenChars];
int parseLine = 0;

// Tried in this order; the first one the text begins with is the token.
constexpr const char* kPunctuation[] = {"+=", "-=", "*=", "/=", "&=", "|=", "++",
                                        "--", "&&", "||", "<=", ">=", "==", "!="};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool StartsNumber(const char* text) {
  // Short-circuiting keeps every read at or before the terminator.
  return IsDigit(text[0]) || (text[0] == '.' && IsDigit(text[1])) ||
         (text[0] == '-' && (IsDigit(text[1]) || (text[1] == '.' && IsDigit(text[2]))));
}

bool StartsWord(char c) {
  return IsLetter(c) || c == '_' || c == '/' || c == '$' || c == '\\' || c == '*';
}

bool ContinuesWord(char c) {
  return IsLetter(c) || IsDigit(c) || c == '_' || c == '-' || c == '/' || c == '\\' || c == ':' ||
         c == '.' || c == '$' || c == '*' || c == '@';
}

// Bytes from 0x80 up belong to UTF-8 text, not to white space.
bool IsSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Fills the shared token buffer, keeping the first kMaxTokenChars - 1 characters of a longer one,
// and terminates it when it goes out of scope.
class TokenWriter {
 public:
  TokenWriter() { token[0] = '\0'; }
  ~TokenWriter() { token[stored_] = '\0'; }
  TokenWriter(const TokenWriter&) = delete;
  TokenWriter& operator=(const TokenWriter&) = delete;

  void Put(char c) {
    if (stored_ < kMaxTokenChars - 1) token[stored_++] = c;
  }
  void Discard() { stored_ = 0; }

 private:
  int stored_ = 0;
};

enum class SkipResult { kToken, kEndOfText, kEndOfLine };

// Moves data over white space and comments to the start of the next token.
SkipResult SkipToToken(const char*& data, bool allowLineBreaks) {
  bool sawNewline = false;
  for (;;) {
    while (IsSpace(*data)) {
      if (*data == '\0') return SkipResult::kEndOfText;
      if (*data == '\n') {
        ++parseLine;
        sawNewline = true;
      }
      ++data;
    }
    if (sawNewline && !allowLineBreaks) return SkipResult::kEndOfLine;
    if (data[0] == '/' && data[1] == '/') {
      // The newline stays for the white-space loop, which counts it and ends the line.
      data += 2;
      while (*data != '\0' && *data != '\n') ++data;
    } else if (data[0] == '/' && data[1] == '*') {
      data += 2;
      while (*data != '\0' && !(data[0] == '*' && data[1] == '/')) ++data;
      if (*data != '\0') data += 2;
    } else {
      return SkipResult::kToken;
    }
  }
}

// Runs steps shared by both tokenizers; false when the token is empty and *data_p is final.
bool BeginToken(const char** data_p, bool allowLineBreaks, const char*& data) {
  token[0] = '\0';
  data = *data_p;
  if (data == nullptr) return false;
  switch (SkipToToken(data, allowLineBreaks)) {
    case SkipResult::kEndOfText:
      *data_p = nullptr;
      return false;
    case SkipResult::kEndOfLine:
      *data_p = data;
      return false;
    case SkipResult::kToken:
      break;
  }
  return true;
}

void CountNewline(char c) {
  if (c == '\n') ++parseLine;
}

// A backslash before a double quote is kept and the quote does not end the string.
void ReadEscapedString(const char*& data) {
  TokenWriter out;
  ++data;
  while (*data != '\0') {
    char c = *data++;
    if (c == '"') break;
    if (c == '\\' && *data == '"') {
      out.Put('\\');
      ++data;
      continue;
    }
    CountNewline(c);
    out.Put(c);
  }
}

void ReadNumber(const char*& data) {
  TokenWriter out;
  out.Put(*data++);
  while (IsDigit(*data) || *data == '.') out.Put(*data++);
  if (*data == 'e' || *data == 'E') {
    out.Put(*data++);
    if (*data == '+' || *data == '-') out.Put(*data++);
    while (IsDigit(*data)) out.Put(*data++);
  }
}

void ReadWord(const char*& data) {
  TokenWriter out;
  out.Put(*data++);
  while (ContinuesWord(*data)) out.Put(*data++);
}

void ReadPunctuation(const char*& data) {
  TokenWriter out;
  for (std::string_view punctuation : kPunctuation) {
    // strncmp stops at the text's terminator, which matches no entry.
    if (std::strncmp(data, punctuation.data(), punctuation.size()) == 0) {
      for (char c : punctuation) out.Put(c);
      data += punctuation.size();
      return;
    }
  }
  out.Put(*data++);
}

// A backslash and double quote, which opens or closes a string inside the string, is stored as a
// plain double quote; a plain double quote ends the whole string.
void ReadNestedString(const char*& data) {
  TokenWriter out;
  ++data;
  while (*data != '\0') {
    char c = *data;
    if (c == '"') {
      ++data;
      return;
    }
    if (c == '\\' && data[1] == '"') {
      out.Put('"');
      data += 2;
      continue;
    }
    CountNewline(c);
    out.Put(c);
    ++data;
  }
}

// A word that does not fit the buffer is refused whole rather than cut.
void ReadPlainWord(const char*& data) {
  TokenWriter out;
  int length = 0;
  while (!IsSpace(*data)) {
    out.Put(*data++);
    ++length;
  }
  if (length >= kMaxTokenChars) out.Discard();
}

}  // namespace

int COM_GetCurrentParseLine() { return parseLine; }

void COM_SetCurrentParseLine(int line) { parseLine = line; }

const char* COM_ParseExt(const char** data_p, bool allowLineBreaks) {
  if (data_p == nullptr) Sys::Error("COM_ParseExt: NULL data_p");
  const char* data;
  if (!BeginToken(data_p, allowLineBreaks, data)) return token;
  if (*data == '"') {
    ReadEscapedString(data);
  } else if (StartsNumber(data)) {
    ReadNumber(data);
  } else if (StartsWord(*data)) {
    ReadWord(data);
  } else {
    ReadPunctuation(data);
  }
  *data_p = data;
  return token;
}

const char* COM_ParseWord(const char** data_p, bool allowLineBreaks) {
  const char* data;
  if (!BeginToken(data_p, allowLineBreaks, data)) return token;
  if (*data == '"') {
    ReadNestedString(data);
  } else {
    ReadPlainWord(data);
  }
  *data_p = data;
  return token;
}

void COM_SkipToNextLine(const char** data_p) {
  const char* data = *data_p;
  if (data == nullptr) return;
  while (*data != '\0') {
    if (*data++ == '\n') {
      ++parseLine;
      break;
    }
  }
  *data_p = data;
}

bool COM_SkipBraceBlock(const char** data_p) {
  int depth = 0;
  for (;;) {
    std::string_view word = COM_ParseWord(data_p, true);
    if (*data_p == nullptr) return false;
    if (word == "{") {
      ++depth;
    } else if (word == "}") {
      --depth;
    }
    if (depth == 0) return true;
  }
}
