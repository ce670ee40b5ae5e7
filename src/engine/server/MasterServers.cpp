#include "engine/server/MasterServers.h"

std::array<MasterServer, kMaxMasterServers>& SV_MasterServers() {
  static std::array<MasterServer, kMaxMasterServers> masters;
  return masters;
}

// FIXME: the heartbeats and the resolution of the master names come with the master-server code.
void SV_MasterHeartbeat(const char*) {}
void SV_ResolveMasterServers(int) {}
