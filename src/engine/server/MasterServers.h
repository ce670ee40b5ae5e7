// The master servers a public server announces itself to, and their heartbeats.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/core/Cvar.h"
#include "engine/server/ServerState.h"

struct MasterServer {
  int32_t slot = 0;  // the resolver slot; 0 = none yet
  int32_t next = 0;  // svs.time of the next heartbeat; 0 = due now
  std::string challenge;  // of the master's last "getinfo"
  int32_t type = 0;       // address type of that "getinfo"
};

// sv_master1 first.
std::array<MasterServer, kMaxMasterServers>& SV_MasterServers();
// Sends the heartbeats that are due, with that game name.
void SV_MasterHeartbeat(const char* message);
// (Re)starts resolving changed master names with the family mask; 0 forgets every resolution.
void SV_ResolveMasterServers(int familyMask);
