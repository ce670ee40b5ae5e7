/*
 * Takes client slots out of play and brings them into it. Dropping changes the state, tells the
 * sgame, says goodbye and then clears userinfo, queued messages and download, in that order.
 * Activation sets up the slot before it calls the sgame, so the sgame finds it ready.
 */
#include "engine/server/ClientSlots.h"

#include "engine/core/CommandText.h"
#include "engine/core/InfoString.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/server/Downloads.h"
#include "engine/server/GameVM.h"
#include "engine/server/MasterServers.h"
#include "engine/server/ReliableCommands.h"
#include "engine/server/ServerState.h"

namespace {

bool AnyConnected() {
  for (int i = 0; i < SV_MaxClients(); ++i) {
    if (SV_Client(i).state >= CS_CONNECTED) return true;
  }
  return false;
}

}  // namespace

void SV_FreeClientQueue(client_t& client) {
  // Unlinked one by one so that a long queue cannot exhaust the stack.
  while (client.queueHead) client.queueHead = std::move(client.queueHead->next);
  client.queueTail = nullptr;
}

// The farewell must come before SV_SetUserinfo, which empties the name it quotes. A bot gets no
// farewell: SV_BotFreeClient turns its zombie state into CS_FREE straight away.
void SV_DropClient(client_t& client, const char* reason) {
  bool bot = SV_IsActiveBot(client);
  int clientNum = SV_ClientNumber(client);
  Log::Debug("Going to CS_ZOMBIE for %s", client.name);
  client.state = CS_ZOMBIE;
  gvm.ClientDisconnect(clientNum);
  if (bot) {
    SV_BotFreeClient(clientNum);
  } else {
    std::string name = Cmd_QuoteString(client.name);
    SV_SendServerCommand(nullptr, "print %s\"^* \"%s\"\n\"", name, Cmd_QuoteString(reason));
    SV_SendServerCommand(&client, "disconnect %s\n", Cmd_QuoteString(reason));
  }
  SV_SetUserinfo(clientNum, "");
  SV_FreeClientQueue(client);
  SV_CloseDownload(client);
  // Tested last, when this slot already has its new state, so that the departing client is not
  // judged by its old one.
  if (!AnyConnected()) SV_RequestHeartbeatNow();
}

void SV_DropClientUnlessZombie(client_t& client, const char* reason) {
  if (client.state != CS_ZOMBIE) SV_DropClient(client, reason);
}

void SV_SetUserinfo(int clientNum, const char* text) {
  if (clientNum < 0 || clientNum >= SV_MaxClients()) {
    Sys::Drop("SV_SetUserinfo: bad index %i", clientNum);
  }
  client_t& client = SV_Client(clientNum);
  T_strncpyz(client.userinfo, text != nullptr ? text : "", sizeof(client.userinfo));
  // The name is taken from the stored copy, not from the argument, so the two agree even when the
  // text was cut to fit. Empty userinfo also empties the name.
  T_strncpyz(client.name, Info_ValueForKey(client.userinfo, "name"), sizeof(client.name));
}

void SV_BotFreeClient(int clientNum) {
  if (clientNum < 0 || clientNum >= SV_MaxClients()) {
    Sys::Drop("SV_BotFreeClient: bad clientNum: %i", clientNum);
  }
  client_t& client = SV_Client(clientNum);
  client.state = CS_FREE;
  client.name[0] = '\0';
}

void SV_AttachGentity(client_t& client) {
  int clientNum = SV_ClientNumber(client);
  sgameEntity_t* entity = SV_GentityNum(clientNum);
  entity->s.number = clientNum;
  client.gentity = entity;
}

void SV_ActivateClient(client_t& client) {
  client.state = CS_ACTIVE;
  SV_AttachGentity(client);
  client.deltaMessage = -1;
  client.nextSnapshotTime = svs.time;
  // Called last: the sgame begins the client with its state and entity already in place.
  gvm.ClientBegin(SV_ClientNumber(client));
}

void SV_ClientEnterWorld(client_t& client, const usercmd_t& cmd) {
  Log::Debug("Going from CS_PRIMED to CS_ACTIVE for %s", client.name);
  // Stored before activation, so the command is already in the slot when ClientBegin runs.
  client.lastUsercmd = cmd;
  SV_ActivateClient(client);
}

void SV_RequestHeartbeatNow() {
  for (MasterServer& master : SV_MasterServers()) master.next = 0;
}
