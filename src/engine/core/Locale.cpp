/*
 * Tries a list of UTF-8 locales before turning to the environment, and splits locale names by
 * scanning runs of ASCII letters. Only LC_CTYPE is changed, so number formatting and sorting order
 * keep their locale. The choosing and the parsing do not depend on each other.
 */
#include "engine/core/Locale.h"

#include <clocale>

#include "engine/core/Log.h"
#include "engine/core/String.h"

namespace Sys {
namespace {

constexpr const char* kUtf8Locales[] = {"C.UTF-8", "UTF-8", "en_US.UTF-8"};
constexpr std::string_view kUtf8Codeset = ".UTF-8";

// Unlike isalpha, the result does not change with LC_CTYPE.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool AtEndOfName(std::string_view name, std::size_t at) {
  return at >= name.size() || name[at] == ':';
}

std::size_t LetterRunEnd(std::string_view name, std::size_t at) {
  while (at < name.size() && IsAsciiLetter(name[at])) ++at;
  return at;
}

void FallBackToC() {
  std::setlocale(LC_CTYPE, "C");
  Log::Warn("Could not set locale to UTF-8, unicode characters may not display correctly");
}

}  // namespace

void ChooseUtf8Locale() {
  for (const char* name : kUtf8Locales) {
    if (std::setlocale(LC_CTYPE, name) != nullptr) return;
  }
  const char* environment = std::setlocale(LC_CTYPE, "");
  if (environment == nullptr) return FallBackToC();
  // Copied at once, since a later setlocale call may overwrite the returned string.
  std::string name = environment;
  if (Str::IsSuffix(kUtf8Codeset, name)) return;
  std::size_t dot = name.rfind('.');
  // Turns en_US.ISO-8859-1 into en_US.UTF-8.
  if (dot != std::string::npos) name = name.substr(0, dot) + std::string(kUtf8Codeset);
  if (std::setlocale(LC_CTYPE, name.c_str()) == nullptr) FallBackToC();
}

std::optional<LocaleName> ParseLocaleName(std::string_view name) {
  LocaleName parsed;
  std::size_t at = LetterRunEnd(name, 0);
  parsed.language = Str::ToLower(name.substr(0, at));
  if (parsed.language.empty()) return std::nullopt;
  if (!AtEndOfName(name, at)) {
    std::size_t countryStart = at + 1;
    at = LetterRunEnd(name, countryStart);
    for (char c : name.substr(countryStart, at - countryStart)) {
      parsed.country += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
  }
  if (!AtEndOfName(name, at)) {
    std::size_t end = name.find(':', at);
    // The variant keeps its separator: de_DE@euro:en gives de, DE and @euro.
    parsed.variant = std::string(name.substr(at, end == std::string_view::npos ? end : end - at));
  }
  return parsed;
}

}  // namespace Sys
