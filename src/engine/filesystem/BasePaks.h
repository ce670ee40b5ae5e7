// Which packages are loaded: the extra packages and the base package at start-up and after a game
// ends, and exactly the packages a server lists when the client joins it, with the ones that could
// not be loaded recorded for download. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace FS {

// A package of a server's list that is not available here with the checksum the server gave (0
// for a legacy package, which has none).
struct MissingPak {
  std::string name;
  std::string version;
  std::uint32_t checksum = 0;
  bool operator==(const MissingPak&) const = default;
};

// What the last FS_LoadServerPaks could not load, in the server's order.
const std::vector<MissingPak>& GetMissingPaks();

}  // namespace FS

// Loads the highest version of the named package ("fs_pakprefixes" apply) with its dependencies;
// false, with a warning, when it is not found or fails to load.
bool FS_LoadPak(std::string_view name);

// Loads every package of "fs_extrapaks", then "fs_basepak", falling back to the default base
// package. Failing that, the program ends: the extra packages override the base package's files,
// and without a base package there is no game.
void FS_LoadBasePak();

// Loads the packages a server lists (its "sv_paks" text of package file names) into the set the
// caller cleared, each pinned to its version and checksum and without its dependencies (the list
// names those too). Returns whether everything loaded; what did not is in FS::GetMissingPaks.
// Malformed references and directory packages that cannot be used are drops. While a demo plays
// (fromDemo) directory packages are accepted and the extra packages load afterwards.
bool FS_LoadServerPaks(std::string_view paks, bool fromDemo);
