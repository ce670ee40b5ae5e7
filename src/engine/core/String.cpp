/*
 * Two families of text helpers share a few ASCII folding and matching routines. The fixed-buffer
 * functions find lengths by scanning for the terminator and funnel their copies through T_strncpyz
 * and their comparisons through CompareUpTo; bad buffers end in a drop or a fatal error. The Str
 * functions work on explicit lengths and report failure by their result. Com_sprintf and va format
 * first and hand the finished text to Str::detail, where it is truncated or placed in a static
 * pool. The UTF-8 code has a lenient single-character reader and a strict whole-string converter.
 */
#include "engine/core/String.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/System.h"

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

unsigned char FoldUpper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

char FoldLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Reads no further than limit, so an unterminated buffer is tolerated; it then yields limit
// itself, which T_strcat uses to detect an overflow.
std::size_t Length(const char* text, int limit) {
  return strnlen(text, limit > 0 ? static_cast<std::size_t>(limit) : 0);
}

// The shared body of the T_ comparisons: at most count characters, null strings first.
int CompareUpTo(const char* s1, const char* s2, std::size_t count, bool foldCase) {
  if (s1 == nullptr) return s2 == nullptr ? 0 : -1;
  if (s2 == nullptr) return 1;
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char c1 = static_cast<unsigned char>(s1[i]);
    unsigned char c2 = static_cast<unsigned char>(s2[i]);
    if (foldCase) {
      c1 = FoldUpper(c1);
      c2 = FoldUpper(c2);
    }
    // A string that ends first supplies 0 here, which is below every other byte, so "ab" sorts
    // before "abc" without a separate length test.
    if (c1 != c2) return c1 < c2 ? -1 : 1;
    if (c1 == 0) return 0;
  }
  return 0;
}

unsigned char WildcardFold(char c, bool caseSensitive) {
  unsigned char u = static_cast<unsigned char>(c);
  return caseSensitive ? u : FoldUpper(u);
}

// The first occurrence of run[0, length) in name, or null.
const char* FindRun(const char* name, const char* run, std::size_t length, bool caseSensitive) {
  for (; *name != '\0'; ++name) {
    std::size_t i = 0;
    // The test for the end of name keeps the inner scan inside the string when the run is longer
    // than what is left.
    while (i < length && name[i] != '\0' &&
           WildcardFold(name[i], caseSensitive) == WildcardFold(run[i], caseSensitive)) {
      ++i;
    }
    if (i == length) return name;
  }
  return nullptr;
}

// Reads one character of a "[...]" set at p: "]]" stands for "]", a lone "]" or the end of the
// pattern closes the set (false).
bool ReadSetChar(const char*& p, unsigned char& c) {
  if (*p == '\0') return false;
  if (*p == ']') {
    if (p[1] != ']') return false;
    c = ']';
    p += 2;
    return true;
  }
  c = static_cast<unsigned char>(*p++);
  return true;
}

// Matches one name character against the set that starts at pattern (after the "["s) and moves
// pattern past the closing "]".
bool MatchSet(const char*& pattern, char nameChar, bool caseSensitive) {
  const unsigned char target = WildcardFold(nameChar, caseSensitive);
  bool found = false;
  unsigned char low;
  while (ReadSetChar(pattern, low)) {
    unsigned char high = low;
    // A "-" forms a range only when a set character follows it. In "[a-]" the "-" stands before
    // the closing bracket and is read as a literal on the next pass; in "[+-]]]" the doubled
    // bracket makes "]" the upper end.
    bool range = pattern[0] == '-' && pattern[1] != '\0' &&
                 (pattern[1] != ']' || pattern[2] == ']');
    if (range) {
      ++pattern;
      ReadSetChar(pattern, high);
    }
    // Both ends are folded like the target, so without case sensitivity "[a-f]" becomes A to F and
    // accepts "C" and "c" alike.
    low = caseSensitive ? low : FoldUpper(low);
    high = caseSensitive ? high : FoldUpper(high);
    if (target >= low && target <= high) found = true;
  }
  if (*pattern == ']') ++pattern;
  // The end of the name fails even if the set was matched, so the caller never steps past the
  // terminator. The set is still read to its end first, which leaves pattern behind the bracket.
  return found && nameChar != '\0';
}

// Masks off the length marker of a lead byte: a two-byte lead 110xxxxx keeps 5 bits, three bytes
// keep 4 and four keep 3.
int LeadPayloadBits(int sequenceLength) {
  switch (sequenceLength) {
    case 2: return 0x1F;
    case 3: return 0x0F;
    case 4: return 0x07;
    default: return 0x7F;
  }
}

// Splits the code point into groups of six bits, highest first. U+20AC gives 0xE0 | 2, 0x80 | 2
// and 0x80 | 0x2C, the bytes E2 82 AC.
void AppendUTF8(std::string& out, char32_t c) {
  auto byte = [&out](std::uint32_t b) { out.push_back(static_cast<char>(b)); };
  if (c >= 0x110000 || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementCharacter;
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | (c >> 6));
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | (c >> 12));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | (c >> 18));
    byte(0x80 | ((c >> 12) & 0x3F));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
}

}  // namespace

// The source is measured only up to destSize - 1, so it need not be terminated beyond that point.
// memmove lets the two buffers overlap.
void T_strncpyz(char* dest, const char* src, int destSize) {
  if (dest == nullptr) Sys::Drop("T_strncpyz: NULL dest");
  if (src == nullptr) Sys::Drop("T_strncpyz: NULL src");
  if (destSize < 1) Sys::Drop("T_strncpyz: destsize < 1");
  std::size_t length = Length(src, destSize - 1);
  std::memmove(dest, src, length);
  dest[length] = '\0';
}

void T_strcat(char* dest, int destSize, const char* src) {
  if (dest == nullptr) T_strncpyz(dest, src, destSize);  // drops with its message
  std::size_t length = Length(dest, destSize);
  if (destSize < 1 || length >= static_cast<std::size_t>(destSize)) {
    Sys::Error("T_strcat: already overflowed");
  }
  // The rest of the buffer is passed as its own size: with destSize 8 and "abc" in dest, 5 bytes
  // remain, which hold 4 characters and the terminator.
  T_strncpyz(dest + length, src, destSize - static_cast<int>(length));
}

int T_stricmp(const char* s1, const char* s2) {
  return CompareUpTo(s1, s2, SIZE_MAX, true);
}

// A count of zero or less compares nothing and gives 0, except that null strings are still ordered
// first.
int T_stricmpn(const char* s1, const char* s2, int n) {
  return CompareUpTo(s1, s2, n > 0 ? static_cast<std::size_t>(n) : 0, true);
}

int T_strncmp(const char* s1, const char* s2, int n) {
  return CompareUpTo(s1, s2, n > 0 ? static_cast<std::size_t>(n) : 0, false);
}

void T_strlwr(char* text) {
  if (text == nullptr) return;
  for (; *text != '\0'; ++text) *text = FoldLower(*text);
}

const char* T_stristr(const char* text, const char* needle) {
  if (text == nullptr) return nullptr;
  if (needle == nullptr || *needle == '\0') return text;
  std::size_t length = std::strlen(needle);
  for (; *text != '\0'; ++text) {
    // Near the end of text the comparison meets the terminator, differs from needle there and
    // stops, so it never reads beyond it.
    if (CompareUpTo(text, needle, length, true) == 0) return text;
  }
  return nullptr;
}

namespace Str::detail {

int StoreTruncated(char* dest, int destSize, const std::string& text) {
  // The cap keeps needed + 1 in the message below from overflowing an int.
  const int needed = text.size() > INT_MAX - 1 ? INT_MAX - 1 : static_cast<int>(text.size());
  if (dest != nullptr && destSize >= 1) {
    std::size_t copied = std::min(text.size(), static_cast<std::size_t>(destSize - 1));
    std::memcpy(dest, text.data(), copied);
    dest[copied] = '\0';
  }
  if (needed >= destSize) {
    Log::Notice("Com_sprintf: Output length %d too short, %d bytes required.", destSize,
                needed + 1);
  }
  return needed;
}

const char* StoreInVaPool(const std::string& text) {
  // Main thread only, like every va caller.
  static char pool[kVaPoolSize];
  static std::size_t offset = 0;
  if (text.size() >= static_cast<std::size_t>(kVaPoolSize)) {
    Sys::Drop("Attempted to overrun string in call to va()");
  }
  const std::size_t length = text.size();
  // Wraps to the start when the text does not fit behind the last one, overwriting the oldest
  // results. At offset 31990, 8 characters still fit (31998 is not above the limit) and 9 wrap to
  // 0.
  if (offset + length > static_cast<std::size_t>(kVaPoolSize) - 2) offset = 0;
  char* result = pool + offset;
  std::memcpy(result, text.data(), length);
  result[length] = '\0';
  offset += length + 1;
  return result;
}

}  // namespace Str::detail

void COM_StripExtension(const char* path, char* dest, int destSize) {
  T_strncpyz(dest, path, destSize);
  char* dot = std::strrchr(dest, '.');
  // The search for a slash after the dot protects directory names: "a.b/c" stays whole, while
  // "a.b/c.d" becomes "a.b/c".
  if (dot != nullptr && dot != dest && std::strchr(dot, '/') == nullptr) *dot = '\0';
}

const char* COM_FileExtension(const char* path) {
  if (path == nullptr || path[0] == '\0' || path[1] == '\0') return "";
  const char* dot = std::strrchr(path, '.');
  const char* slash = std::strrchr(path, '/');
  if (dot == nullptr || dot == path || (slash != nullptr && slash > dot)) return "";
  return dot + 1;
}

// Walks pattern and name together and returns false at the first mismatch; leftover name
// characters do not matter. For "a*c" and "abcd", the star jumps to "c", the pattern ends and the
// match succeeds.
bool Com_MatchWildcard(const char* pattern, const char* name, bool caseSensitive) {
  if (pattern == nullptr) return true;
  if (name == nullptr) name = "";
  while (*pattern != '\0') {
    if (*pattern == '*') {
      ++pattern;
      // The literal run ends at "*" or "?" but not at "[", so a bracket directly after a star is
      // searched for as plain text. An empty run, as in a trailing "*" or in "*?", accepts
      // whatever is left.
      std::size_t runLength = std::strcspn(pattern, "*?");
      if (runLength == 0) return true;
      const char* found = FindRun(name, pattern, runLength, caseSensitive);
      if (found == nullptr) return false;
      name = found + runLength;
      pattern += runLength;
    } else if (*pattern == '?') {
      if (*name == '\0') return false;
      ++pattern;
      ++name;
    } else if (*pattern == '[') {
      while (*pattern == '[') ++pattern;
      if (!MatchSet(pattern, *name, caseSensitive)) return false;
      ++name;
    } else {
      if (*name == '\0' ||
          WildcardFold(*pattern, caseSensitive) != WildcardFold(*name, caseSensitive)) {
        return false;
      }
      ++pattern;
      ++name;
    }
  }
  return true;
}

// C0 and C1 could only begin overlong forms, and F5 and up would exceed U+10FFFF, so they count as
// single bytes.
int T_UTF8_SequenceLength(const char* text) {
  if (text == nullptr) return 0;
  unsigned char lead = static_cast<unsigned char>(text[0]);
  int expected = 1;
  if (lead >= 0xC2 && lead <= 0xDF) expected = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) expected = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) expected = 4;
  int length = 1;
  while (length < expected && text[length] != '\0') ++length;
  return length;
}

// Each further byte shifts in six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
int T_UTF8_DecodeCodePoint(const char* text) {
  int length = T_UTF8_SequenceLength(text);
  if (length == 0) return 0;
  int codePoint = static_cast<unsigned char>(text[0]) & LeadPayloadBits(length);
  for (int i = 1; i < length; ++i) {
    codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  return codePoint;
}

void T_FreeStringArray(char** array) {
  if (array == nullptr) return;
  for (char** entry = array; *entry != nullptr; ++entry) delete[] *entry;
  delete[] array;
}

void T_FreeString(char* text) {
  delete[] text;
}

namespace Str {

bool IsPrefix(std::string_view prefix, std::string_view text) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool IsSuffix(std::string_view suffix, std::string_view text) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool IsIPrefix(std::string_view prefix, std::string_view text) {
  return text.size() >= prefix.size() && IsIEqual(prefix, text.substr(0, prefix.size()));
}

bool IsISuffix(std::string_view suffix, std::string_view text) {
  return text.size() >= suffix.size() &&
         IsIEqual(suffix, text.substr(text.size() - suffix.size()));
}

bool IsIEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!IEqualChar(a[i], b[i])) return false;
  }
  return true;
}

bool IEqualChar(char a, char b) {
  return FoldLower(a) == FoldLower(b);
}

// Works byte by byte, so UTF-8 sequences pass through unchanged.
std::string ToLower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = FoldLower(c);
  return result;
}

bool ParseInt(std::string_view text, int& value) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return false;
  // The negative range reaches one further, so "-2147483648" is accepted and "2147483648" is not.
  // INT_MIN is widened before it is negated, since its negation does not fit an int.
  const std::int64_t limit = negative ? -std::int64_t(INT_MIN) : std::int64_t(INT_MAX);
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    magnitude = magnitude * 10 + (text[i] - '0');
    // Checking after every digit keeps magnitude far below the 64-bit limit however long the text
    // is. value is left untouched on failure.
    if (magnitude > limit) return false;
  }
  value = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

bool ToFloat(std::string_view text, float& value) {
  // strtof needs a terminator, which a string_view does not promise.
  const std::string terminated(text);
  char* end = nullptr;
  // strtof sets errno on a range error but does not clear it, so an earlier value would look like
  // a failure.
  errno = 0;
  float result = std::strtof(terminated.c_str(), &end);
  if (end == terminated.c_str() || errno == ERANGE) return false;
  value = result;
  return true;
}

char HexDigitToChar(int digit) {
  return "0123456789abcdef"[digit & 0xF];
}

int HexCharToDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Each lead byte sets how many continuation bytes must follow and the smallest value that length
// may encode. A broken sequence yields one U+FFFD for the bytes consumed so far.
std::u32string UTF8To32(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    int continuation;
    char32_t value;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
      continuation = 1, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      continuation = 2, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      continuation = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
      out.push_back(kReplacementCharacter);
      ++i;
      continue;
    }
    ++i;
    bool complete = true;
    for (int k = 0; k < continuation; ++k, ++i) {
      if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
        complete = false;  // decoding resumes at this byte
        break;
      }
      value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80, and becomes a single
    // U+FFFD. In E2 82 41 the third byte is no continuation, so the result is U+FFFD followed by
    // "A".
    if (!complete || value < minimum || value > kMaxCodePoint) {
      out.push_back(kReplacementCharacter);
    } else {
      out.push_back(value);
    }
  }
  return out;
}

std::string UTF32To8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) AppendUTF8(out, c);
  return out;
}

}  // namespace Str
