// The process's character-classification locale and the parsing of locale names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Sys {

// Makes LC_CTYPE a UTF-8 locale: a built-in UTF-8 one when the system has it, else the
// environment's locale with its codeset changed to UTF-8, else "C" with a warning.
void ChooseUtf8Locale();

// The parts of a locale name such as "fr_FR.UTF-8" or "de_DE@euro:en": the leading letters as the
// language (lower case), after one separator the next letters as the country (upper case), and
// what follows up to a ':' as the variant.
struct LocaleName {
  std::string language;
  std::string country;
  std::string variant;
  bool operator==(const LocaleName&) const = default;
};

// Nothing when the name does not start with a letter.
std::optional<LocaleName> ParseLocaleName(std::string_view name);

}  // namespace Sys
