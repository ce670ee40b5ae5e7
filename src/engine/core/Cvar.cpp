/*
 * Holds the conversions between text and value that are too long for the header; a text that is
 * refused leaves the caller's value as it was.
 */
#include "engine/core/Cvar.h"

#include <charconv>

namespace Cvar {

bool ParseBool(const std::string& text, bool& value) {
  if (text == "1" || text == "on" || text == "yes" || text == "true" || text == "enable") {
    value = true;
  } else if (text == "0" || text == "off" || text == "no" || text == "false" || text == "disable") {
    value = false;
  } else {
    return false;
  }
  return true;
}

bool CvarType<unsigned int>::Parse(const std::string& text, unsigned int& value) {
  // The text must open with a digit, so a sign or a leading space is refused, while "12abc" gives
  // 12.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  // from_chars reports digits beyond the type's range on every platform, where strtoul would
  // quietly accept them wherever long is 64 bits.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  return error == std::errc();
}

std::string CvarType<Log::Level>::Serialize(Log::Level value) {
  switch (value) {
    case Log::Level::DEBUG:
      return "debug";
    case Log::Level::VERBOSE:
      return "verbose";
    case Log::Level::NOTICE:
      return "notice";
    case Log::Level::WARNING:
      return "warning";
  }
  return "notice";
}

bool CvarType<ServerPrivate>::Parse(const std::string& text, ServerPrivate& value) {
  int number = 0;
  // The range is checked before the cast, so "3" and "-1" never become a ServerPrivate without an
  // enumerator.
  if (!Str::ParseInt(text, number) || number < 0 || number > 2) return false;
  value = static_cast<ServerPrivate>(number);
  return true;
}

}  // namespace Cvar
