// The filesystem's cvars and its logger "fs". Main thread only, like every cvar.
#pragma once

#include <string>

#include "engine/core/Cvar.h"
#include "engine/core/Log.h"

namespace FS {

// The game's name in lower case: the default base package.
constexpr const char* kDefaultBasePak = "brindlemarch";

extern Cvar::Cvar<std::string> fs_basepak;
extern Cvar::Cvar<std::string> fs_extrapaks;
extern Cvar::Cvar<std::string> fs_pakprefixes;
extern Cvar::Cvar<bool> fs_legacypaks;
extern Cvar::Cvar<int> fs_maxSymlinkDepth;
extern Cvar::Cvar<bool> allowRemotePakDir;

extern const Log::Logger fsLogger;

}  // namespace FS
