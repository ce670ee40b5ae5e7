/*
 * Splits package file names into name, version and checksum, builds zip names from those parts,
 * and orders version texts. ParsePakName tries the legacy extensions first, then the current ones,
 * which need a "_" between name and version. MakePakName writes the same layouts, and an empty
 * version selects the legacy one. CompareVersions works apart from both, walking two texts in
 * step.
 */
#include "engine/filesystem/PakInfo.h"

#include "engine/core/Format.h"

namespace FS {
namespace {

constexpr std::string_view kZipExtension = ".cvk";
constexpr std::string_view kDirExtension = ".cvkdir/";
constexpr std::string_view kLegacyZipExtension = ".pk3";
constexpr std::string_view kLegacyDirExtension = ".pk3dir/";
constexpr std::size_t kChecksumDigits = 8;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::uint32_t HexValue(char c) {
  if (c >= '0' && c <= '9') return std::uint32_t(c - '0');
  if (c >= 'a' && c <= 'f') return std::uint32_t(c - 'a' + 10);
  return std::uint32_t(c - 'A' + 10);
}

}  // namespace

std::optional<ParsedPakName> ParsePakName(std::string_view fileName) {
  for (std::string_view legacy : {kLegacyZipExtension, kLegacyDirExtension}) {
    // The whole remaining text becomes the name here: "a_1.0.pk3" gives the name "a_1.0" and an
    // empty version.
    if (fileName.ends_with(legacy)) {
      fileName.remove_suffix(legacy.size());
      return ParsedPakName{std::string(fileName), "", std::nullopt};
    }
  }
  std::string_view text = fileName;
  if (text.ends_with(kZipExtension)) {
    text.remove_suffix(kZipExtension.size());
  } else if (text.ends_with(kDirExtension)) {
    text.remove_suffix(kDirExtension.size());
  } else {
    return std::nullopt;
  }

  // A base name beginning with "_" keeps that "_" in its name only below a directory.
  std::size_t slash = text.rfind('/');
  // In "maps/_x_1.0" the slash is at 4, so the search starts at 6 and finds the "_" at 7, giving
  // the name "maps/_x". A start past the end makes find return npos.
  std::size_t searchFrom = slash == std::string_view::npos ? 0 : slash + 2;
  std::size_t firstSeparator = text.find('_', searchFrom);
  if (firstSeparator == std::string_view::npos) return std::nullopt;

  ParsedPakName parsed;
  parsed.name = text.substr(0, firstSeparator);
  std::size_t secondSeparator = text.find('_', firstSeparator + 1);
  if (secondSeparator == std::string_view::npos) {
    parsed.version = text.substr(firstSeparator + 1);
    return parsed;
  }
  parsed.version = text.substr(firstSeparator + 1, secondSeparator - firstSeparator - 1);
  std::string_view digits = text.substr(secondSeparator + 1);
  // Eight digits of 4 bits fill the 32-bit checksum exactly, so the shifts lose nothing:
  // "0000001f" gives 31. A further "_" in this part fails the digit test.
  if (digits.size() != kChecksumDigits) return std::nullopt;
  std::uint32_t checksum = 0;
  for (char c : digits) {
    if (!IsHexDigit(c)) return std::nullopt;
    checksum = (checksum << 4) | HexValue(c);
  }
  parsed.checksum = checksum;
  return parsed;
}

std::string MakePakName(std::string_view name, std::string_view version,
                        std::optional<std::uint32_t> checksum) {
  // A checksum is dropped when the version is empty, as the legacy form has no place for it.
  if (version.empty()) return Str::Format("%s%s", name, kLegacyZipExtension);
  if (checksum) return Str::Format("%s_%s_%08x%s", name, version, *checksum, kZipExtension);
  return Str::Format("%s_%s%s", name, version, kZipExtension);
}

namespace {

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// The character at position i, or 0 past the end.
int CharAt(std::string_view text, std::size_t i) {
  // The unsigned cast keeps bytes from 128 up positive, so they cannot collide with the weight -1.
  return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

// Ordering weight of a non-digit position: end and digits 0, letters their code, "~" below
// everything, any other byte after all letters.
int Weight(int c) {
  if (c == 0 || IsDigit(c)) return 0;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return c;
  // Being below the 0 of an ended text, this puts "1.0~rc" before "1.0".
  if (c == '~') return -1;
  return c + 256;
}

}  // namespace

// Non-digit runs are compared by weight and digit runs by value, in turn. "1.0" and "1.00" give 0,
// because leading zeros are skipped.
int CompareVersions(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    while ((i < a.size() && !IsDigit(CharAt(a, i))) || (j < b.size() && !IsDigit(CharAt(b, j)))) {
      int weightA = Weight(CharAt(a, i));
      int weightB = Weight(CharAt(b, j));
      if (weightA != weightB) return weightA - weightB;
      ++i;
      ++j;
    }
    while (CharAt(a, i) == '0') ++i;
    while (CharAt(b, j) == '0') ++j;
    // Digit runs are not converted to integers, so their length cannot overflow. The longer run
    // wins, and the first differing digit decides between equal lengths: for "1.9" and "1.10" the
    // difference is 8, but the second run has a digit left, so the result is -1.
    int difference = 0;
    while (IsDigit(CharAt(a, i)) && IsDigit(CharAt(b, j))) {
      if (difference == 0) difference = CharAt(a, i) - CharAt(b, j);
      ++i;
      ++j;
    }
    if (IsDigit(CharAt(a, i))) return 1;
    if (IsDigit(CharAt(b, j))) return -1;
    if (difference != 0) return difference;
  }
  return 0;
}

}  // namespace FS
