/*
 * Holds the server's two global state records and the lookups that turn a slot number into its
 * client record and back.
 */
#include "engine/server/ServerState.h"

#include "engine/core/System.h"

server_t sv;
serverStatic_t svs;

int SV_MaxClients() { return int(svs.clients.size()); }

client_t& SV_Client(int clientNum) { return *svs.clients[std::size_t(clientNum)]; }

int SV_ClientNumber(const client_t& client) {
  // Matches by address, so a copy of a slot's record is not found and ends in the error.
  for (int i = 0; i < SV_MaxClients(); ++i) {
    if (&SV_Client(i) == &client) return i;
  }
  Sys::Error("not a client slot");
}

bool SV_IsActiveBot(const client_t& client) {
  return client.netchan.remoteAddress.type == NA_BOT && client.state == CS_ACTIVE;
}
