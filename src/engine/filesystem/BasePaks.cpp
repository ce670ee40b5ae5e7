/*
 * Loads the packages needed at startup and those a server or demo names, and keeps a list of the
 * ones that could not be provided. How a failure ends depends on the path: FS_LoadPak logs it and
 * returns false, startup and extra packages turn that into Sys::Error, and a bad reference or
 * directory package goes to Sys::Drop. Only pinned and legacy packages enter the missing list.
 * FS_LoadServerPaks rebuilds that list on each call, and GetMissingPaks gives access to it.
 */
#include "engine/filesystem/BasePaks.h"

#include <optional>
#include <system_error>

#include "engine/core/CommandText.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/filesystem/FSConfig.h"
#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakInfo.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/Path.h"

namespace FS {
namespace {

// Created on first use and never deleted, so it does not depend on the order in which static
// objects are built or destroyed.
std::vector<MissingPak>& MissingPaks() {
  static auto* missing = new std::vector<MissingPak>();
  return *missing;
}

// A reference names a package file; it must also be a harmless relative file name, since the
// client builds download paths from the missing list.
ParsedPakName ParseServerReference(const std::string& reference) {
  std::optional<ParsedPakName> parsed;
  // The path check comes first; a reference that fails either step leaves parsed empty.
  if (FS::Path::IsValid(reference, false)) parsed = ParsePakName(reference);
  if (!parsed) Sys::Drop("Invalid pak reference from server: %s", reference);
  // Needs a value in parsed, so it relies on Sys::Drop not returning.
  return std::move(*parsed);
}

// A package pinned to a checksum (or a legacy one, which has none): missing when it is not here or
// its contents differ.
void LoadPinnedPak(const ParsedPakName& reference) {
  if (const PakInfo* pak =
          FindPakWithChecksum(reference.name, reference.version, reference.checksum)) {
    try {
      PakPath::LoadPak(*pak, reference.checksum, "", false, kThrowOnError);
      return;
    } catch (const std::system_error& failure) {
      // A package that was found but fails to load is not fatal: control falls through and records
      // it as missing.
      fsLogger.Notice("Failed to load pak '%s': %s", pak->path, failure.what());
    }
  }
  // A legacy reference has no checksum and is listed with 0.
  MissingPaks().push_back({reference.name, reference.version, reference.checksum.value_or(0)});
}

// A version without checksum: the server loads that package from a directory, which cannot be
// downloaded or checked.
void LoadDirectoryPak(const ParsedPakName& reference, bool fromDemo) {
  // Demos are exempt from the setting.
  if (!fromDemo && !allowRemotePakDir.Get()) {
    Sys::Drop(
        "The server is configured to load game data from a directory which makes it incompatible "
        "with remote clients.");
  }
  const PakInfo* pak = FindPakWithVersion(reference.name, reference.version);
  if (!pak) Sys::Drop("Pak %s version %s not found", reference.name, reference.version);
  try {
    // There is no checksum to compare with, so none is passed.
    PakPath::LoadPak(*pak, std::nullopt, "", false, kThrowOnError);
  } catch (const std::system_error& failure) {
    Sys::Drop("Failed to load pak %s version %s: %s", reference.name, reference.version,
              failure.what());
  }
}

void LoadExtraPaks(const char* failureFormat) {
  // The setting may name several packages; the first that fails is reported through Sys::Error.
  for (const std::string& name : Cmd::SplitArgs(fs_extrapaks.Get())) {
    if (!FS_LoadPak(name)) Sys::Error(failureFormat, name);
  }
}

}  // namespace

const std::vector<MissingPak>& GetMissingPaks() { return MissingPaks(); }

}  // namespace FS

bool FS_LoadPak(std::string_view name) {
  const FS::PakInfo* pak = FS::FindPak(name);
  if (!pak) {
    Log::Warn("Pak not found: '%s'", name);
    return false;
  }
  try {
    FS::PakPath::LoadPak(*pak, std::nullopt, "", true, FS::kThrowOnError);
  } catch (const std::system_error& failure) {
    Log::Warn("Failed to load pak '%s': %s", name, failure.what());
    return false;
  }
  return true;
}

void FS_LoadBasePak() {
  FS::LoadExtraPaks("Could not load extra pak '%s'");
  const std::string basePak = FS::fs_basepak.Get();
  if (FS_LoadPak(basePak)) return;
  // Trying again makes sense only if the configured name was not the default already.
  if (basePak != FS::kDefaultBasePak) {
    Log::Notice("Could not load base pak '%s', falling back to default: '%s'", basePak,
                FS::kDefaultBasePak);
    if (FS_LoadPak(FS::kDefaultBasePak)) return;
  }
  Sys::Error("Could not load default base pak '%s'", FS::kDefaultBasePak);
}

bool FS_LoadServerPaks(std::string_view paks, bool fromDemo) {
  Cmd::Args references = Cmd::SplitArgs(paks);
  // Cleared first so that the result covers this call alone. A reference obtained earlier from
  // GetMissingPaks sees the change too.
  FS::MissingPaks().clear();
  for (const std::string& text : references) {
    FS::ParsedPakName reference = FS::ParseServerReference(text);
    // A checksum, or no version at all, leads to the pinned path; a version without a checksum
    // means a directory.
    if (reference.checksum || reference.version.empty()) {
      FS::LoadPinnedPak(reference);
    } else {
      FS::LoadDirectoryPak(reference, fromDemo);
    }
  }
  if (fromDemo) FS::LoadExtraPaks("Could not load extra pak '%s'\n");
  // False means that at least one package is in the missing list, while the others have been
  // loaded.
  return FS::MissingPaks().empty();
}
