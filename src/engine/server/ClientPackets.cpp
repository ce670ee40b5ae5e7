/*
 * Receives a client's packets and acts on them. SV_PacketEvent() separates connectionless packets
 * from sequenced ones, finds the client by host and qport, and passes what the netchan accepts to
 * ExecuteClientMessage(). That reads the acknowledgements, decides whether the client is on the
 * current map, and then runs its commands through SV_ClientCommand() and its movement through
 * SV_UserMove(). The acknowledgements have to be stored first, because the movement code and the
 * resending of the gamestate depend on them.
 */
#include "engine/server/ClientPackets.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "engine/core/CommandText.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/CvarSecrets.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/network/Delta.h"
#include "engine/network/Message.h"
#include "engine/network/Netchan.h"
#include "engine/network/OutOfBand.h"
#include "engine/server/ClientConnect.h"
#include "engine/server/ClientSlots.h"
#include "engine/server/Connectionless.h"
#include "engine/server/Downloads.h"
#include "engine/server/GameVM.h"
#include "engine/server/Server.h"
#include "engine/server/ServerCvars.h"
#include "engine/server/ServerState.h"

namespace {

Log::Logger netLog("server.net");
Log::Logger clientCommandsLog("server.clientCommands", "", Log::Level::WARNING);

constexpr int kFloodIntervalMsec = 800;

struct ClientCommandEntry {
  const char* name;
  void (*handler)(client_t& client, const Cmd::Args& args);
  // Whether the command still runs when it comes from a client that has not yet followed a map
  // change.
  bool allowedAfterMapChange;
};

constexpr ClientCommandEntry kClientCommands[] = {
    {"userinfo", SV_UserinfoCommand, false},   {"disconnect", SV_DisconnectCommand, true},
    {"download", SV_DownloadCommand, false},   {"nextdl", SV_NextDownloadCommand, false},
    {"stopdl", SV_StopDownloadCommand, false}, {"donedl", SV_DoneDownloadCommand, false},
    {"wwwdl", SV_WWWDownload, false},
};

// Command text for the log: a password in a "userinfo" command is masked.
std::string LoggedCommandText(const std::string& text) {
  // Only the value is replaced: "\name\x\password\abc\rate\5000" keeps its name and rate. When the
  // password comes last, the search for the next backslash gives npos, and the count then reaches
  // to the end of the string.
  Cmd::Args args = Cmd::SplitArgs(text);
  if (args.Argc() < 2 || args.Argv(0) != "userinfo") return text;
  std::string info = args.Argv(1);
  const std::string key = "\\password\\";
  std::size_t at = info.find(key);
  if (at == std::string::npos) return text;
  std::size_t start = at + key.size();
  info.replace(start, info.find('\\', start) - start, Cvar::kSecretMask);
  return "userinfo " + Cmd::Escape(info);
}

// Scope 0 admits loopback alone and 1 admits LAN addresses; any other value admits everyone.
bool AcceptedSource(const netadr_t& from) {
  switch (sv_networkScope.Get()) {
    case 0:
      return from.type == NA_LOOPBACK;
    case 1:
      return Sys_IsLANAddress(from);
    default:
      return true;
  }
}

// The first three are prefix tests, so "teamsay" or "scores" pass as well. The last one compares
// the whole text in any case, so it does not match with arguments added.
bool AlwaysAllowed(const std::string& text) {
  return text.rfind("team", 0) == 0 || text.rfind("setspawnpt", 0) == 0 ||
         text.rfind("score", 0) == 0 || strcasecmp(text.c_str(), "forcetapout") == 0;
}

// Whether the command may run; moves the flood clock as the text requires.
bool PassesFloodRule(client_t& client, const std::string& text) {
  if (AlwaysAllowed(text)) return true;
  bool guarded = Cvar_VariableValue("cl_running") == 0 && client.state == CS_ACTIVE &&
                 Cvar_VariableValue("sv_floodProtect") != 0;
  if (guarded) {
    // A command at time 10000 moves the clock to 10800. One at 10500 is refused and leaves the
    // clock alone, so refused attempts do not lengthen the wait; one at 10800 passes.
    if (svs.time < client.nextReliableTime) return false;
    client.nextReliableTime = svs.time + kFloodIntervalMsec;
    return true;
  }
  // Unguarded clients are never refused, but the clock keeps moving, so the rule already has a
  // recent time when it begins to apply.
  if (svs.time >= client.nextReliableTime) client.nextReliableTime = svs.time + kFloodIntervalMsec;
  return true;
}

void ExecuteClientCommand(client_t& client, const std::string& text, bool clientOK,
                          bool premaprestart) {
  Log::Debug("EXCL: %s", LoggedCommandText(text));
  Cmd::Args args = Cmd::SplitArgs(text);
  if (args.Argc() < 1) return;
  clientCommandsLog.Debug("Client %s sent command '%s'", client.name, LoggedCommandText(text));
  // Commands in the table do not look at clientOK: the flood rule holds back only what would go on
  // to the game.
  for (const ClientCommandEntry& entry : kClientCommands) {
    if (args.Argv(0) != entry.name) continue;
    if (!premaprestart || entry.allowedAfterMapChange) {
      entry.handler(client, args);
      return;
    }
  }
  if (clientOK && sv.state == SS_GAME) {
    gvm.ClientCommand(SV_ClientNumber(client), text);
  } else if (!clientOK) {
    Log::Debug("client text ignored for %s^*: %s", client.name, args.Argv(0));
  }
}

// The sequenced part of a client's packet, after the netchan accepted it.
void ExecuteClientMessage(client_t& client, msg_t* message) {
  // The header was read in out-of-band mode; what follows is bit-packed, so the mode has to change
  // before the first read.
  message->oob = false;
  int32_t serverId = MSG_ReadLong(message);
  client.messageAcknowledge = MSG_ReadLong(message);
  // Later code uses this number modulo kPacketBackup as an array index, so a negative one ends the
  // message here.
  if (client.messageAcknowledge < 0) return;
  int32_t reliableAcknowledge = MSG_ReadLong(message);
  // A valid acknowledgement lies within the last kMaxReliableCommands up to reliableSequence, as
  // older commands have left the ring. Outside that range everything counts as acknowledged and
  // the rest of the packet is ignored.
  if (reliableAcknowledge < 0 || reliableAcknowledge > client.reliableSequence ||
      reliableAcknowledge < client.reliableSequence - kMaxReliableCommands) {
    client.reliableAcknowledge = client.reliableSequence;
    return;
  }
  client.reliableAcknowledge = reliableAcknowledge;
  int clientNum = SV_ClientNumber(client);

  // A client that is downloading, or whose last command was a "nextdl", may still carry the old
  // server id. It is treated as current so that the download is not interrupted by a new
  // gamestate.
  if (serverId == sv.serverId || client.downloadName[0] != '\0' ||
      std::strstr(client.lastClientCommandString, "nextdl") != nullptr) {
    // Any number of client commands may come first, then at most one move, then the end marker. A
    // false result or a zombie state means the client was dropped, so nothing more may be read for
    // it.
    for (;;) {
      int command = MSG_ReadByte(message);
      if (command == clc_clientCommand) {
        if (!SV_ClientCommand(client, message, false) || client.state == CS_ZOMBIE) return;
        continue;
      }
      if (command == clc_EOF) return;
      if (command == clc_move || command == clc_moveNoDelta) {
        SV_UserMove(client, message, command == clc_move);
      } else {
        Log::Warn("bad command byte for client %i", clientNum);
      }
      if (MSG_ReadByte(message) != clc_EOF)
        Log::Warn("missing clc_EOF byte for client %i", clientNum);
      return;
    }
  }

  // Ids from restartedServerId up to the current one belong to the same map before a restart. Such
  // packets were merely on their way, so no new gamestate is sent.
  if (serverId < sv.serverId && serverId >= sv.restartedServerId) {
    Log::Debug("%s^*: ignoring pre map_restart / outdated client message", client.name);
    return;
  }
  // If the gamestate went out as message 57, an acknowledgement of 57 or less means it may still
  // be arriving. At 58 the client has received something later and yet has the old server id, so
  // the gamestate was lost and is sent again.
  if (client.messageAcknowledge > client.gamestateMessageNum) {
    Log::Debug("%s^*: sending gamestate", client.name);
    SV_SendClientGameState(client);
  }
  while (MSG_ReadByte(message) == clc_clientCommand) {
    if (!SV_ClientCommand(client, message, true) || client.state == CS_ZOMBIE) return;
  }
}

client_t* FindClient(const netadr_t& from, int qport) {
  for (int i = 0; i < SV_MaxClients(); ++i) {
    client_t& client = SV_Client(i);
    if (client.state == CS_FREE) continue;
    // The port is left out of the comparison because a NAT may change it. The qport tells apart
    // several clients behind one address.
    if (!NET_CompareBaseAdr(from, client.netchan.remoteAddress)) continue;
    if (client.netchan.qport == qport) return &client;
  }
  return nullptr;
}

}  // namespace

void SV_PacketEvent(const netadr_t& from, msg_t* message) {
  int start = Sys::Milliseconds();
  if (!AcceptedSource(from)) return;
  // Four 0xFF bytes in place of the sequence number mark a connectionless packet.
  if (message->cursize >= 4 && message->data[0] == 0xFF && message->data[1] == 0xFF &&
      message->data[2] == 0xFF && message->data[3] == 0xFF) {
    SV_ConnectionlessPacket(from, message);
    return;
  }

  message->oob = true;
  message->readcount = 0;
  message->bit = 0;
  MSG_ReadLong(message);
  // The mask undoes sign extension: a qport of 65535 is read as -1 and would not match the stored
  // value otherwise.
  int qport = MSG_ReadShort(message) & 0xFFFF;
  client_t* client = SV_MaxClients() < 1 ? nullptr : FindClient(from, qport);
  if (client == nullptr) {
    // The sender believes it is connected, for instance after a server restart, and this tells it
    // to stop.
    Net::OutOfBandPrint(NS_SERVER, from, "disconnect");
    return;
  }
  // A port a NAT changed is adopted only for a packet the channel accepts, so that a forged
  // packet cannot redirect the client's traffic.
  if (!Netchan_Process(&client->netchan, message) || client->state == CS_ZOMBIE) return;
  if (client->netchan.remoteAddress.port != from.port) {
    netLog.Notice("SV_PacketEvent: fixing up a translated port");
    client->netchan.remoteAddress.port = from.port;
  }
  // Set only for packets the channel accepted, so old or duplicate ones do not keep a client from
  // timing out.
  client->lastPacketTime = svs.time;
  ExecuteClientMessage(*client, message);
  if (Cvar_VariableValue("com_speeds") == 3) {
    Log::Notice("SV_PacketEvent time: %i", Sys::Milliseconds() - start);
  }
}

void SV_UserMove(client_t& client, msg_t* message, bool delta) {
  // An acknowledgement of a message never sent names no snapshot to delta from or time.
  bool sentMessage = client.messageAcknowledge < client.netchan.outgoingSequence;
  // -1 asks for a full snapshot instead of a difference from an earlier one.
  client.deltaMessage = delta && sentMessage ? client.messageAcknowledge : -1;
  int count = MSG_ReadByte(message);
  if (count < 1) {
    Log::Notice("cmdCount < 1");
    return;
  }
  // Keeps the reads within cmds, which has exactly this many entries.
  if (count > Net::kMaxPacketUsercmds) {
    Log::Notice("cmdCount > MAX_PACKET_USERCMDS");
    return;
  }
  usercmd_t cmds[Net::kMaxPacketUsercmds];
  usercmd_t previous{};
  for (int i = 0; i < count; ++i) {
    // Each command is coded as a difference from the one before, the first from a zeroed one, so
    // they must be read in order and without skipping.
    MSG_ReadDeltaUsercmd(message, previous, cmds[i]);
    previous = cmds[i];
  }

  if (sentMessage) client.frames[client.messageAcknowledge % kPacketBackup].messageAcked = svs.time;
  // The first move from a primed client shows that it has the gamestate, and brings it into the
  // world.
  if (client.state == CS_PRIMED) SV_ClientEnterWorld(client, cmds[0]);
  if (client.state != CS_ACTIVE) {
    client.deltaMessage = -1;
    return;
  }
  int clientNum = SV_ClientNumber(client);
  for (int i = 0; i < count; ++i) {
    if (cmds[i].serverTime > cmds[count - 1].serverTime) continue;
    // Packets repeat earlier commands in case one was lost. With the last executed command at
    // 1000, a packet holding 950, 1000 and 1050 runs only 1050.
    if (cmds[i].serverTime <= client.lastUsercmd.serverTime) continue;
    client.lastUsercmd = cmds[i];
    // The state is tested each time because running a move can drop the client. lastUsercmd is
    // stored first, as the call passes just the client number.
    if (client.state == CS_ACTIVE) gvm.RunClientMove(clientNum);
  }
}

bool SV_ClientCommand(client_t& client, msg_t* message, bool premaprestart) {
  int32_t sequence = MSG_ReadLong(message);
  std::string text = MSG_ReadString(message);
  // Sequence and text have both been read by now, so a repeated command is skipped with the
  // message at the right place. After command 7, another 7 is ignored, 8 runs, and 9 drops the
  // client because 8 is missing.
  if (sequence <= client.lastClientCommand) return true;
  Log::Debug("clientCommand: %s^* : %i : %s", client.name, sequence, LoggedCommandText(text));
  if (sequence > client.lastClientCommand + 1) {
    Log::Notice("Client %s lost %i clientCommands", client.name,
                sequence - client.lastClientCommand + 1);
    SV_DropClientUnlessZombie(client, "Lost reliable commands");
    return false;
  }
  bool clientOK = PassesFloodRule(client, text);
  ExecuteClientCommand(client, text, clientOK, premaprestart);
  // Recorded even when the flood rule held the command back, or the next one would look like a
  // gap. The text is kept for the "nextdl" test in ExecuteClientMessage().
  client.lastClientCommand = sequence;
  T_strncpyz(client.lastClientCommandString, text.c_str(), sizeof(client.lastClientCommandString));
  return true;
}
