/*
 * Takes a client from its "connect" request to the point where it can enter the game.
 * SVC_DirectConnect() checks protocol, reconnect delay and challenge, picks a slot, fills a new
 * client record and asks the game for its consent. SV_UserinfoChanged() turns the userinfo string
 * into settings, on connecting and again on each "userinfo" command. SV_SendClientGameState() then
 * sends the configstrings and baselines and moves the client from connected to primed.
 */
#include "engine/server/ClientConnect.h"

#include <nettle/memops.h>

#include <algorithm>
#include <cstdlib>

#include "engine/core/CvarRegistry.h"
#include "engine/core/InfoString.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/network/Delta.h"
#include "engine/network/Message.h"
#include "engine/network/OutOfBand.h"
#include "engine/server/Challenges.h"
#include "engine/server/ClientSlots.h"
#include "engine/server/GameVM.h"
#include "engine/server/ReliableCommands.h"
#include "engine/server/ServerCvars.h"
#include "engine/server/ServerState.h"
#include "engine/server/Snapshots.h"

namespace {

constexpr int kLanRate = 99999;
constexpr int kDefaultRate = 5000;
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 90000;
constexpr int kDefaultSnapshotMsec = 50;
constexpr int kSlowestSnapshotMsec = 1000;
constexpr std::size_t kMaxPubkey = 512;

// Sends one out-of-band text to the address. The accepting "connectResponse" goes out through here
// as well.
void Refuse(const netadr_t& from, const std::string& text) {
  Net::OutOfBandPrint(NS_SERVER, from, std::string_view(text));
}

// The slot of an earlier connection from the same host and qport (or port), whatever its state.
int FindReconnectSlot(const netadr_t& from, int qport) {
  for (int i = 0; i < SV_MaxClients(); ++i) {
    const netchan_t& chan = SV_Client(i).netchan;
    // Either the qport or the port may match: the port can change behind a NAT while the qport
    // stays.
    if (NET_CompareBaseAdr(from, chan.remoteAddress) &&
        (chan.qport == qport || from.port == chan.remoteAddress.port)) {
      return i;
    }
  }
  return -1;
}

bool PrivatePasswordMatches(const std::string& given) {
  std::string password = Cvar_VariableString("sv_privatePassword");
  // An empty password never matches, so an unset "sv_privatePassword" does not open the private
  // slots. The lengths must be equal before memeql_sec, which reads the same number of bytes from
  // both.
  if (given.empty() || given.size() != password.size()) return false;
  return memeql_sec(given.data(), password.data(), given.size()) != 0;
}

// A free slot from the start slot on; for the local player, the last slot when only bots hold
// the rest. -1 when the client must be told the server is full.
int ChooseFreeSlot(const netadr_t& from, const std::string& password) {
  int maxClients = SV_MaxClients();
  int privateClients = sv_privateClients.Get();
  // The private slots are the lowest ones. With 8 slots and 2 of them private, a client without
  // the password starts at slot 2.
  int start = PrivatePasswordMatches(password) ? 0 : std::min(maxClients, privateClients);
  for (int i = start; i < maxClients; ++i) {
    if (SV_Client(i).state == CS_FREE) return i;
  }
  // Only the local player may displace a bot, and only when there are public slots at all. One
  // slot in the range not held by an active bot is enough to refuse.
  if (from.type != NA_LOOPBACK || maxClients <= privateClients) return -1;
  for (int i = start; i < maxClients; ++i) {
    if (!SV_IsActiveBot(SV_Client(i))) return -1;
  }
  client_t& last = SV_Client(maxClients - 1);
  SV_DropClientUnlessZombie(last, "only bots on server");
  return maxClients - 1;
}

int ParseInt(const std::string& text) { return std::atoi(text.c_str()); }

}  // namespace

void SVC_DirectConnect(const netadr_t& from, const Cmd::Args& args) {
  if (args.Argc() < 2) return;
  Log::Debug("SVC_DirectConnect ()");
  InfoMap userinfo = InfoStringToMap(args.Argv(1));

  int version = ParseInt(userinfo["protocol"]);
  if (version != kProtocolVersion) {
    Refuse(from, Str::Format("print\nServer uses protocol version %i (yours is %i).",
                             kProtocolVersion, version));
    Log::Debug("    rejected connect from version %i", version);
    return;
  }
  int qport = ParseInt(userinfo["qport"]);

  int slot = FindReconnectSlot(from, qport);
  if (slot >= 0) {
    int reconnectLimit = int(Cvar_VariableValue("sv_reconnectlimit"));
    // Times are in milliseconds and the limit in seconds: a limit of 3 refuses until 3000 ms after
    // the last connect. This comes before the challenge check, so a request refused here does not
    // use up its challenge.
    if (svs.time - SV_Client(slot).lastConnectTime < reconnectLimit * 1000) {
      Log::Debug("%s: reconnect rejected: too soon", NET_AdrToString(from));
      return;
    }
  }

  if (from.type == NA_LOOPBACK) {
    userinfo["ip"] = "loopback";
  } else {
    // A match consumes the challenge. A client refused further on, for a full server or by the
    // game, needs a new one for its next try.
    if (!SV_Challenges().Match(from, userinfo["challenge"])) {
      Refuse(from, "print\n[err_dialog]No or bad challenge for address.");
      return;
    }
    userinfo["ip"] = NET_AdrToString(from);
  }

  if (slot >= 0) {
    Log::Notice("%s:reconnect", NET_AdrToString(from));
  } else {
    slot = ChooseFreeSlot(from, userinfo["password"]);
    if (slot < 0) {
      Refuse(from, std::string("print\n") + Cvar_VariableString("sv_fullmsg"));
      Log::Debug("Rejected a connection.");
      return;
    }
  }

  // A fresh record: whatever the slot held before (its queue, its download) goes with the old one.
  svs.clients[std::size_t(slot)] = std::make_unique<client_t>();
  client_t& client = SV_Client(slot);
  Log::Notice("Client %i connecting", slot);
  client.gentity = SV_GentityNum(slot);
  client.gentity->sendFlags = 0;
  Netchan_Setup(&client.netchan, NS_SERVER, from, qport);

  T_strncpyz(client.pubkey, userinfo["pubkey"].substr(0, kMaxPubkey).c_str(),
             sizeof(client.pubkey));
  // The key has its own field, so it is taken out before the userinfo is written back as a string
  // and does not use up space there.
  userinfo.erase("pubkey");
  T_strncpyz(client.userinfo, InfoMapToString(userinfo).c_str(), sizeof(client.userinfo));

  std::string reason;
  // Userinfo and netchan are filled in before the game is asked. If it refuses, a blank record
  // takes the slot's place, which leaves it free again.
  if (!gvm.ClientConnect(slot, true, false, reason)) {
    Refuse(from, "print\n[err_dialog]" + reason);
    Log::Debug("Game rejected a connection: %s.", reason);
    svs.clients[std::size_t(slot)] = std::make_unique<client_t>();
    return;
  }

  // Needs the remote address set by Netchan_Setup() above, for the LAN test and the "ip" key.
  SV_UserinfoChanged(client);
  Refuse(from, "connectResponse");
  Log::Debug("Going from CS_FREE to CS_CONNECTED for %s", client.name);
  client.state = CS_CONNECTED;
  client.nextSnapshotTime = svs.time;
  client.lastPacketTime = svs.time;
  client.lastConnectTime = svs.time;
  // -1 lies below any acknowledgement ExecuteClientMessage() lets through, so the client's first
  // valid message with an outdated server id brings it the gamestate.
  client.gamestateMessageNum = -1;

  int connected = 0;
  for (int i = 0; i < SV_MaxClients(); ++i) {
    if (SV_Client(i).state >= CS_CONNECTED) connected++;
  }
  // Asks for a heartbeat when the server stops being empty or becomes full. The count includes
  // this client, as its state was set above.
  if (connected == 1 || connected == SV_MaxClients()) SV_RequestHeartbeatNow();
}

void SV_UserinfoChanged(client_t& client) {
  T_strncpyz(client.name, Info_ValueForKey(client.userinfo, "name"), sizeof(client.name));

  bool lanForced = Cvar_VariableValue("sv_lanForceRate") == 1;
  if (Sys_IsLANAddress(client.netchan.remoteAddress) && sv_networkScope.Get() < 2 && lanForced) {
    client.rate = kLanRate;
  } else {
    std::string rate = Info_ValueForKey(client.userinfo, "rate");
    // Without a rate the client gets 5000. A rate of 200 is raised to 1000, and one of 200000 is
    // cut to 90000.
    client.rate = rate.empty() ? kDefaultRate : std::clamp(ParseInt(rate), kMinRate, kMaxRate);
  }

  std::string snaps = Info_ValueForKey(client.userinfo, "snaps");
  if (snaps.empty()) {
    client.snapshotMsec = kDefaultSnapshotMsec;
  } else if (ParseInt(snaps) < 1) {
    client.snapshotMsec = kSlowestSnapshotMsec;
  } else {
    // The frame may not yet have raised a "sv_fps" below 1.
    int fps = sv_fps->integer < 1 ? kFallbackServerFps : sv_fps->integer;
    // Snapshots cannot come faster than server frames: "snaps" 40 at 20 frames a second gives 1000
    // / 20 = 50 ms. The branch above has dealt with values below 1, so there is no division by
    // zero.
    client.snapshotMsec = 1000 / std::min(ParseInt(snaps), fps);
  }

  // The "userinfo" command replaces the whole string, so the address is written again on each
  // change. It overrides whatever "ip" the client sent.
  Info_SetValueForKey(client.userinfo, "ip", NET_AdrToString(client.netchan.remoteAddress), false);
}

void SV_UserinfoCommand(client_t& client, const Cmd::Args& args) {
  if (args.Argc() < 2) return;
  T_strncpyz(client.userinfo, args.Argv(1).c_str(), sizeof(client.userinfo));
  // Derived fields are brought up to date before the game is told, so that both agree when it
  // looks.
  SV_UserinfoChanged(client);
  gvm.ClientUserinfoChanged(SV_ClientNumber(client));
}

void SV_DisconnectCommand(client_t& client, const Cmd::Args&) {
  SV_DropClientUnlessZombie(client, "disconnected");
}

void SV_SendClientGameState(client_t& client) {
  Log::Debug("SV_SendClientGameState() for %s", client.name);
  Log::Debug("Going from CS_CONNECTED to CS_PRIMED for %s", client.name);
  client.state = CS_PRIMED;
  // The number this gamestate is sent under. ExecuteClientMessage() compares later
  // acknowledgements with it to notice that the gamestate was lost.
  client.gamestateMessageNum = client.netchan.outgoingSequence;

  // Shared by all calls and too large for comfort on the stack. The message must be sent before
  // the function is entered again.
  static uint8_t buffer[Net::kMaxMessageLength];
  msg_t message;
  MSG_Init(&message, buffer, sizeof(buffer));
  MSG_WriteLong(&message, client.lastClientCommand);
  SV_UpdateServerCommandsToClient(client, &message);
  MSG_WriteByte(&message, svc_gamestate);
  MSG_WriteLong(&message, client.reliableSequence);
  for (int index = 0; index < kMaxConfigstrings; ++index) {
    const std::string& text = sv.configstrings[std::size_t(index)];
    // Empty strings are left out to save space; each one sent carries its index, so gaps do no
    // harm.
    if (text.empty()) continue;
    MSG_WriteByte(&message, svc_configstring);
    MSG_WriteShort(&message, index);
    MSG_WriteBigString(&message, text.c_str());
  }
  // Baselines are written as differences from a zeroed state, since the client has nothing earlier
  // to compare with. Number 0 marks an entry without a baseline.
  const entityState_t nothing{};
  for (const serverEntityInfo_t& entity : sv.svEntities) {
    if (entity.baseline.number == 0) continue;
    MSG_WriteByte(&message, svc_baseline);
    MSG_WriteDeltaEntity(&message, &nothing, &entity.baseline, true);
  }
  MSG_WriteByte(&message, svc_EOF);
  MSG_WriteLong(&message, SV_ClientNumber(client));
  Log::Debug("Sending %i bytes in gamestate to client: %i", message.cursize, SV_ClientNumber(client));
  SV_SendMessageToClient(&message, client);
}
