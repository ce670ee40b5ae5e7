/*
 * Defines the settings that steer which packages are loaded, and the filesystem's logger. They are
 * namespace-scope objects built during static initialization, so static initializers in other
 * source files cannot count on them being ready.
 */
#include "engine/filesystem/FSConfig.h"

namespace FS {

// kDefaultBasePak is a compile-time constant, so this default does not depend on initialization
// order.
Cvar::Cvar<std::string> fs_basepak("fs_basepak", "base pak to load", Cvar::NONE, kDefaultBasePak);
Cvar::Cvar<std::string> fs_extrapaks(
    "fs_extrapaks", "space-seperated list of paks to load in addition to the base pak", Cvar::NONE,
    "");
Cvar::Cvar<std::string> fs_pakprefixes("fs_pakprefixes", "prefixes to look for paks to load",
                                       Cvar::NONE, "");
Cvar::Cvar<bool> fs_legacypaks("fs_legacypaks", "also load pk3s, ignoring version", Cvar::NONE,
                               false);
Cvar::Cvar<int> fs_maxSymlinkDepth("fs_maxSymlinkDepth",
                                   "max depth of symlinks in zip paks (0 means disabled)",
                                   Cvar::NONE, 1);
// Off by default, and the one cvar here flagged TEMPORARY instead of NONE.
Cvar::Cvar<bool> allowRemotePakDir("client.allowRemotePakDir",
                                   "Connect to servers that load game data from directories",
                                   Cvar::TEMPORARY, false);

const Log::Logger fsLogger("fs", "[FS]", Log::Level::NOTICE);

}  // namespace FS
