// The available-package list: every package found on the search paths, sorted by name, then
// version, then checksum and type, and the lookups that choose one. Main thread only.
//
// Pointers returned by the lookups stay valid until the next FS::RefreshPaks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/filesystem/PakInfo.h"

namespace FS {

const std::vector<PakInfo>& GetAvailablePaks();
// Replaces the list, sorting it stably in package order (equal records keep their given order).
void SetAvailablePaks(std::vector<PakInfo> paks);

// The package order: name (bytes, a proper prefix first), then CompareVersions, then records with
// a checksum in descending checksum order before those without, directories before zips.
bool PakOrderLess(const PakInfo& x, const PakInfo& y);

// The highest version of exactly this name; among equal versions a zip without checksum, and
// among identical records the one found last (in the later search path).
const PakInfo* FindPakInList(std::string_view name);
// The record with exactly this name and version text.
const PakInfo* FindPakVersionInList(std::string_view name, std::string_view version);
// A zip carrying exactly this checksum, else a zip of this name and version without checksum
// (whose contents the load then checks).
const PakInfo* FindPakWithChecksum(std::string_view name, std::string_view version,
                                   std::optional<std::uint32_t> checksum);
// FindPakInList under each prefix of "fs_pakprefixes" in order, then for the bare name.
const PakInfo* FindPak(std::string_view name);
// FindPakVersionInList the same way.
const PakInfo* FindPakWithVersion(std::string_view name, std::string_view version);

}  // namespace FS
