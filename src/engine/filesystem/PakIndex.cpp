/*
 * Keeps the available packages in one sorted vector and answers lookups by binary search.
 * SetAvailablePaks sorts with PakOrderLess, and the searches depend on that order. A search finds
 * the end of the range that may hold the key and steps back one record, so the preferred record is
 * the last of its group. The prefix lookups repeat such a search with prefixed names until one
 * hits.
 */
#include "engine/filesystem/PakIndex.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "engine/core/CommandText.h"
#include "engine/filesystem/FSConfig.h"
#include "engine/filesystem/Path.h"

namespace FS {
namespace {

// Allocated once and never deleted, so the list stays usable while other static objects are
// destroyed at exit.
std::vector<PakInfo>& AvailablePaks() {
  static auto* paks = new std::vector<PakInfo>();
  return *paks;
}

// Rules 1 and 2 of the package order only.
bool NameVersionLess(std::string_view nameX, std::string_view versionX, std::string_view nameY,
                     std::string_view versionY) {
  if (nameX != nameY) return nameX < nameY;
  return CompareVersions(versionX, versionY) < 0;
}

struct NameVersionKey {
  std::string_view name;
  std::string_view version;
};

// Iterator to the first record that the key sorts before under rules 1 and 2.
std::vector<PakInfo>::const_iterator UpperBound(std::string_view name, std::string_view version) {
  const std::vector<PakInfo>& paks = AvailablePaks();
  return std::upper_bound(paks.begin(), paks.end(), NameVersionKey{name, version},
                          [](const NameVersionKey& key, const PakInfo& pak) {
                            return NameVersionLess(key.name, key.version, pak.name, pak.version);
                          });
}

const PakInfo* RecordBefore(std::vector<PakInfo>::const_iterator bound) {
  // The record before the bound is the last one not after the key. It may belong to another name,
  // so callers compare again. A bound at the start, as in an empty list, means there is none.
  if (bound == AvailablePaks().begin()) return nullptr;
  return &*(bound - 1);
}

template <typename Lookup>
const PakInfo* FindUnderPrefixes(std::string_view name, Lookup lookup) {
  // The first prefix with a hit wins, even if a later prefix or the bare name has a higher
  // version.
  for (const std::string& prefix : Cmd::SplitArgs(fs_pakprefixes.Get())) {
    if (const PakInfo* pak = lookup(FS::Path::Join(prefix, name))) return pak;
  }
  return lookup(name);
}

}  // namespace

const std::vector<PakInfo>& GetAvailablePaks() { return AvailablePaks(); }

void SetAvailablePaks(std::vector<PakInfo> paks) {
  std::stable_sort(paks.begin(), paks.end(), PakOrderLess);
  AvailablePaks() = std::move(paks);
}

// For equal versions x and y are swapped in the comparison to get descending order: checksum 5
// goes before 3, and a missing checksum goes last.
bool PakOrderLess(const PakInfo& x, const PakInfo& y) {
  if (x.name != y.name) return x.name < y.name;
  int versionOrder = CompareVersions(x.version, y.version);
  if (versionOrder != 0) return versionOrder < 0;
  // std::optional orders an absent value before any present one.
  return std::tie(y.checksum, y.type) < std::tie(x.checksum, x.type);
}

const PakInfo* FindPakInList(std::string_view name) {
  const std::vector<PakInfo>& paks = AvailablePaks();
  auto bound =
      std::upper_bound(paks.begin(), paks.end(), name,
                       [](std::string_view key, const PakInfo& pak) { return key < pak.name; });
  // For "a" among a 1.0, a 2.0 and b 1.0 the bound is b 1.0, and the record before it is a 2.0,
  // the highest version.
  const PakInfo* pak = RecordBefore(bound);
  return pak && pak->name == name ? pak : nullptr;
}

const PakInfo* FindPakVersionInList(std::string_view name, std::string_view version) {
  const PakInfo* pak = RecordBefore(UpperBound(name, version));
  // CompareVersions treats "1.0" and "1.00" as equal, so the version text is compared as well.
  return pak && pak->name == name && pak->version == version ? pak : nullptr;
}

const PakInfo* FindPakWithChecksum(std::string_view name, std::string_view version,
                                   std::optional<std::uint32_t> checksum) {
  const std::vector<PakInfo>& paks = AvailablePaks();
  PakInfo key{std::string(name), std::string(version), checksum, PakType::PAK_ZIP, ""};
  auto bound = std::upper_bound(paks.begin(), paks.end(), key, PakOrderLess);
  const PakInfo* pak = RecordBefore(bound);
  // Two absent checksums would compare equal, so the record must have one to match here.
  if (pak && pak->name == name && pak->version == version && pak->checksum &&
      pak->checksum == checksum) {
    return pak;
  }
  // Within one version, records without a checksum sort last and zips follow directories, so
  // looking at the last record is enough to find such a zip.
  pak = RecordBefore(UpperBound(name, version));
  if (!pak || pak->type == PakType::PAK_DIR) return nullptr;
  if (pak->name == name && pak->version == version && !pak->checksum) return pak;
  return nullptr;
}

const PakInfo* FindPak(std::string_view name) {
  return FindUnderPrefixes(name, [](std::string_view fullName) { return FindPakInList(fullName); });
}

const PakInfo* FindPakWithVersion(std::string_view name, std::string_view version) {
  return FindUnderPrefixes(
      name, [&](std::string_view fullName) { return FindPakVersionInList(fullName, version); });
}

}  // namespace FS
