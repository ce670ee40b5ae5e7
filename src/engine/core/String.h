// String helpers: the fixed-buffer family (zero-terminated character buffers) and the Str family
// (lengths explicit, embedded zero bytes are ordinary characters).
//
// Case-insensitive operations fold ASCII letters only; bytes from 0x80 up compare as unsigned
// values and are never folded. va and Com_sprintf are main thread only (va keeps a shared pool,
// Com_sprintf logs); the Str functions are pure and safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/Format.h"

// Size of the pool that va results rotate through.
constexpr int kVaPoolSize = 32000;

// Copies at most destSize - 1 characters and always terminates. A null buffer or a size below 1
// drops the game.
void T_strncpyz(char* dest, const char* src, int destSize);
// Appends src into the room left in dest. A dest whose length already reaches destSize is fatal.
void T_strcat(char* dest, int destSize, const char* src);

// -1, 0 or 1 after folding a-z to A-Z; a null string sorts before any other, a string that ends
// first is smaller.
int T_stricmp(const char* s1, const char* s2);
int T_stricmpn(const char* s1, const char* s2, int n);
int T_strncmp(const char* s1, const char* s2, int n);
// Lower-cases A-Z in place.
void T_strlwr(char* text);
// The first case-insensitive occurrence of needle in text, or null; an empty needle gives text.
const char* T_stristr(const char* text, const char* needle);

namespace Str::detail {
int StoreTruncated(char* dest, int destSize, const std::string& text);
const char* StoreInVaPool(const std::string& text);
}  // namespace Str::detail

// Formats into dest (truncating, always terminated when destSize >= 1) and returns the length the
// whole text needs without its terminator. A text that does not fit is logged as a notice.
template <typename... Args>
int Com_sprintf(char* dest, int destSize, std::string_view format, const Args&... args) {
  return Str::detail::StoreTruncated(dest, destSize, Str::Format(format, args...));
}

// Formatted text in a rotating pool: valid until about kVaPoolSize bytes of later va results have
// been made, so use it at once. A text of kVaPoolSize characters or more drops the game.
template <typename... Args>
const char* va(std::string_view format, const Args&... args) {
  return Str::detail::StoreInVaPool(Str::Format(format, args...));
}

// Copies path into dest and cuts it at its last "." unless a "/" follows that dot or the dot is the
// first character.
void COM_StripExtension(const char* path, char* dest, int destSize);
// The text after the last "." of the last path component ("" when there is none, for a leading
// dot, and for paths shorter than two characters). Points into path.
const char* COM_FileExtension(const char* path);

// Matches name against a pattern of literals, "*", "?" and "[...]" sets. The match succeeds once
// the pattern is used up (a pattern matches every name it is a prefix of), and "*" takes the first
// occurrence of the literal run after it without backtracking.
bool Com_MatchWildcard(const char* pattern, const char* name, bool caseSensitive);

// Bytes of the UTF-8 character at text: 0 for null; 1 for ASCII, the terminator and bytes that
// cannot start a sequence; 2 to 4 for lead bytes, cut short at a zero byte.
int T_UTF8_SequenceLength(const char* text);
// The code point of the UTF-8 character at text, without checking the continuation bytes.
int T_UTF8_DecodeCodePoint(const char* text);

// Releases an array of new[]-allocated strings ended by a null entry, then the array (new[]).
void T_FreeStringArray(char** array);
// Releases one new[]-allocated string.
void T_FreeString(char* text);

namespace Str {

bool IsPrefix(std::string_view prefix, std::string_view text);
bool IsSuffix(std::string_view suffix, std::string_view text);
bool IsIPrefix(std::string_view prefix, std::string_view text);
bool IsISuffix(std::string_view suffix, std::string_view text);
bool IsIEqual(std::string_view a, std::string_view b);
bool IEqualChar(char a, char b);
std::string ToLower(std::string_view text);

// An optional sign and decimal digits filling the whole text, within the 32-bit signed range.
bool ParseInt(std::string_view text, int& value);
// strtof: fails when nothing was read or the value is out of range; trailing text is allowed.
bool ToFloat(std::string_view text, float& value);

// 0-15 to "0"-"9", "a"-"f" (only the low 4 bits are used).
char HexDigitToChar(int digit);
// "0"-"9", "A"-"F", "a"-"f" to 0-15; -1 for any other character.
int HexCharToDigit(char c);

// Malformed input decodes to U+FFFD; surrogate values of a well-formed sequence are kept.
std::u32string UTF8To32(std::string_view text);
// Surrogates and values from 0x110000 up encode as U+FFFD.
std::string UTF32To8(std::u32string_view text);

}  // namespace Str

namespace Util {

class bad_optional_access : public std::bad_optional_access {
 public:
  const char* what() const noexcept override { return "optional<T>::value: not engaged"; }
};

// std::optional whose value() throws the engine's bad_optional_access.
template <typename T>
class optional : public std::optional<T> {
 public:
  using std::optional<T>::optional;
  using std::optional<T>::operator=;

  T& value() & {
    CheckEngaged();
    return **this;
  }
  const T& value() const& {
    CheckEngaged();
    return **this;
  }
  T&& value() && {
    CheckEngaged();
    return std::move(**this);
  }
  const T&& value() const&& {
    CheckEngaged();
    return std::move(**this);
  }

 private:
  void CheckEngaged() const {
    if (!this->has_value()) throw bad_optional_access();
  }
};

}  // namespace Util
