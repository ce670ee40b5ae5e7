// Package file names: how a name splits into package name, version and checksum, how one is
// built, and how versions order. Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace FS {

enum class PakType { PAK_ZIP = 0, PAK_DIR = 1 };

// One package found on the search paths.
struct PakInfo {
  // May start with directories below the search path ("maps/arena").
  std::string name;
  // Empty for a legacy package.
  std::string version;
  std::optional<std::uint32_t> checksum;
  PakType type = PakType::PAK_ZIP;
  // Full path of the file or directory on disk.
  std::string path;
};

struct ParsedPakName {
  std::string name;
  std::string version;
  std::optional<std::uint32_t> checksum;
};

// Splits name_version.cvk, name_version_XXXXXXXX.cvk (8 hex digits), name_version.cvkdir/,
// name.pk3 and name.pk3dir/ (directories with their trailing "/"); the extension test is
// case-sensitive. Nothing for any other text.
std::optional<ParsedPakName> ParsePakName(std::string_view fileName);

// The zip form: name_version_xxxxxxxx.cvk, name_version.cvk, or name.pk3 for an empty version.
std::string MakePakName(std::string_view name, std::string_view version,
                        std::optional<std::uint32_t> checksum);

// Debian's version ordering over the whole text: negative, zero or positive.
int CompareVersions(std::string_view a, std::string_view b);

}  // namespace FS
