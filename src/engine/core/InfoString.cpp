/*
 * Searches and edits key/value text in plain character buffers and converts it to and from a map.
 * The buffer functions walk the pairs with ReadField, which stops at a backslash that the caller
 * must step over. Info_SetValueForKey removes the old pair through Info_RemoveKey and appends the
 * new one at the end, so a changed key moves to the back. The map functions do their own
 * splitting.
 */
#include "engine/core/InfoString.h"

#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"

namespace {

constexpr std::size_t kPrintKeyWidth = 20;

bool Contains(const char* text, char c) {
  return text != nullptr && std::strchr(text, c) != nullptr;
}

// Looks at no more than limit characters, so a buffer without a terminator is not read past it; a
// limit of 0 or less counts as reached.
bool AtLeast(const char* info, int limit) {
  std::size_t bound = limit > 0 ? static_cast<std::size_t>(limit) : 0;
  return strnlen(info, bound) >= bound;
}

// Moves text past the run of characters up to the next backslash or the end and returns the run.
std::string_view ReadField(const char*& text) {
  const char* start = text;
  while (*text != '\0' && *text != '\\') ++text;
  return {start, static_cast<std::size_t>(text - start)};
}

}  // namespace

const char* Info_ValueForKey(const char* info, const char* key) {
  static char results[2][kBigInfoString];
  static int next = 0;
  if (info == nullptr || key == nullptr) return "";
  if (AtLeast(info, kBigInfoString)) {
    Sys::Drop("Info_ValueForKey: oversize infostring [%s] [%s]", info, key);
  }

  const char* s = info;
  if (*s == '\\') ++s;
  while (true) {
    std::string_view pairKey = ReadField(s);
    if (*s == '\0') return "";
    ++s;
    std::string_view value = ReadField(s);
    if (Str::IsIEqual(pairKey, key)) {
      // The value is shorter than the info string, which fits a result buffer.
      char* result = results[next];
      // Flips between 0 and 1, so a third successful lookup overwrites the first result.
      next ^= 1;
      std::memcpy(result, value.data(), value.size());
      result[value.size()] = '\0';
      return result;
    }
    if (*s == '\0') return "";
    ++s;
  }
}

void Info_RemoveKey(char* info, const char* key, int limit) {
  if (info == nullptr || key == nullptr) return;
  if (AtLeast(info, limit)) Sys::Drop("Info_RemoveKey: oversize infostring [%s] [%s]", info, key);
  // A field read from info holds no backslash, so such a key could match nothing.
  if (Contains(key, '\\')) return;

  char* s = info;
  while (true) {
    // Includes the pair's leading backslash, so removing a from \a\1\b\2 leaves \b\2.
    char* pairStart = s;
    const char* cursor = *s == '\\' ? s + 1 : s;
    std::string_view pairKey = ReadField(cursor);
    if (*cursor == '\0') return;
    ReadField(++cursor);
    s = pairStart + (cursor - pairStart);
    if (Str::IsIEqual(pairKey, key)) {
      // The ranges can overlap, hence memmove; the + 1 takes the terminator along.
      std::memmove(pairStart, s, std::strlen(s) + 1);
      return;
    }
    if (*s == '\0') return;
  }
}

void Info_SetValueForKey(char* info, const char* key, const char* value, bool big) {
  if (info == nullptr || key == nullptr) return;
  const int limit = big ? kBigInfoString : kMaxInfoString;
  if (AtLeast(info, limit)) {
    Sys::Drop("Info_SetValueForKey: oversize infostring [%s] [%s] [%s]", info, key, value);
  }

  // The refusals come before the removal, so a refused call leaves the old pair in place.
  if (Contains(key, '\\') || Contains(value, '\\')) {
    Log::Notice("Can't use keys or values with a \\");
    return;
  }
  if (Contains(key, ';') || Contains(value, ';')) {
    Log::Notice("Can't use keys or values with a semicolon");
    return;
  }
  if (Contains(key, '"') || Contains(value, '"')) {
    Log::Notice("Can't use keys or values with a \"");
    return;
  }

  // Removing first gives the old pair's room to the new one; if the new pair still does not fit,
  // the key ends up absent.
  Info_RemoveKey(info, key, limit);
  if (value == nullptr || *value == '\0') return;

  // The whole pair must fit: a cut pair would store a wrong value.
  const std::string pair = Str::Format("\\%s\\%s", key, value);
  const std::size_t length = std::strlen(info);
  // Equality is refused too, as the terminator needs a byte: with a limit of 1024 and 1000
  // characters present, a pair of 23 fits and one of 24 does not.
  if (length + pair.size() >= static_cast<std::size_t>(limit)) {
    Log::Notice("Info string length exceeded");
    return;
  }
  std::memcpy(info + length, pair.c_str(), pair.size() + 1);
}

void Info_Print(const char* info) {
  if (info == nullptr) return;
  const char* s = info;
  if (*s == '\\') ++s;
  while (*s != '\0') {
    std::string key(ReadField(s));
    // Only short keys are resized, since resizing a longer one would cut it.
    if (key.size() < kPrintKeyWidth) key.resize(kPrintKeyWidth, ' ');
    // Logged as plain text: the pairs come from peers and are no format strings.
    Log::Notice(key);
    if (*s == '\0') {
      Log::Notice("MISSING VALUE");
      return;
    }
    ++s;
    Log::Notice(ReadField(s));
    if (*s != '\0') ++s;
  }
}

InfoMap InfoStringToMap(std::string_view info) {
  InfoMap map;
  if (info.empty()) return map;
  std::string_view rest = info.substr(1);
  bool more = true;
  while (more) {
    std::size_t keyEnd = rest.find('\\');
    std::string_view key = rest.substr(0, keyEnd);
    std::string_view value;
    more = false;
    // A last key without a value is stored with an empty one: \a\1\b gives a = 1 and b empty.
    if (keyEnd != std::string_view::npos) {
      rest.remove_prefix(keyEnd + 1);
      std::size_t valueEnd = rest.find('\\');
      value = rest.substr(0, valueEnd);
      if (valueEnd != std::string_view::npos) {
        rest.remove_prefix(valueEnd + 1);
        more = true;
      }
    }
    // The last duplicate wins here, whereas Info_ValueForKey returns the first.
    if (!key.empty()) map.insert_or_assign(std::string(key), std::string(value));
  }
  return map;
}

std::string InfoMapToString(const InfoMap& map) {
  std::string result;
  for (const auto& [key, value] : map) {
    if (key.find('\\') != std::string::npos || value.find('\\') != std::string::npos) {
      Log::Notice("Can't use keys or values with a \\");
      continue;
    }
    if (value.empty()) continue;
    result.append(1, '\\').append(key).append(1, '\\').append(value);
  }
  return result;
}
