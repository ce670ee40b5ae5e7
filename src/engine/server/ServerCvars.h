// The server's cvars: typed ones registered before main, plain ones registered by SV_Init.
#pragma once

#include <string>

#include "engine/core/Cvar.h"
#include "engine/core/CvarRegistry.h"

extern Cvar::Range<Cvar::Cvar<int>> sv_privateClients;
extern Cvar::Range<Cvar::Cvar<int>> sv_networkScope;
extern Cvar::Cvar<bool> sv_novis;
extern Cvar::Cvar<int> sv_protocol;
extern Cvar::Cvar<std::string> sv_pakname;
extern Cvar::Cvar<std::string> sv_paks;
extern Cvar::Cvar<bool> sv_useBaseline;

// Null until SV_Init.
extern cvar_t* sv_mapname;
extern cvar_t* sv_hostname;
extern cvar_t* sv_maxclients;
extern cvar_t* sv_serverid;
extern cvar_t* sv_fps;
// What the frame turns a "sv_fps" below 1 into.
constexpr int kFallbackServerFps = 10;
extern cvar_t* sv_timeout;
extern cvar_t* sv_zombietime;
extern cvar_t* sv_killserver;

// Registers the plain cvars; "sv_running" is the common layer's and is fetched here.
void SV_RegisterPlainCvars();
// "sv_cheats" (the common layer's) allows cheats.
bool SV_CheatsAllowed();
// "sv_running" is non-zero.
bool SV_Running();
