// Out-of-band packets to the client: the handshake's answers, the server's refusals and prints,
// "disconnect" and the service commands.
#include <string>
#include <string_view>

#include "engine/client/browser/ServerBrowser.h"
#include "engine/client/connection/ServerPackets.h"
#include "engine/client/rcon/RconClient.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CommandText.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/network/Message.h"
#include "engine/network/Netchan.h"
#include "engine/network/OutOfBand.h"

namespace {

// Dispatches a packet by its first line: the masters' answers are tried by prefix, then the line
// is split and its first word looked up in a table of handlers. Two handlers carry the handshake
// forward through cls.state, from CA_CONNECTING to CA_CHALLENGING to CA_CONNECTED, and each step
// is taken only in its own state and from clc.serverAddress. A refusal or a believed "disconnect"
// ends in Sys::Drop, which does not return, so what the player is to see is stored before it.
constexpr std::string_view kErrorDialog = "[err_dialog]";
// A server that still sends its snapshots cannot have said "disconnect".
constexpr int kDisconnectSilenceMsec = 3000;
constexpr int kConnectNow = -99999;
constexpr int kSendAtOnce = -9999;

bool FromServer(const netadr_t& from) { return NET_CompareAdr(from, clc.serverAddress); }

void ChallengeResponse(const netadr_t& from, const Cmd::Args& args, msg_t*) {
  if (cls.state == CA_CONNECTING) {
    if (args.Argc() < 2 || !FromServer(from)) return;
    T_strncpyz(clc.challenge, args.Argv(1).c_str(), sizeof(clc.challenge));
    // The connect request is a new phase of the handshake: a time far in the past makes it due at
    // once, and its packets are counted from 0 again.
    clc.connectTime = kConnectNow;
    clc.connectPacketCount = 0;
    CL_SetState(CA_CHALLENGING);
    Log::Debug("challenge: %s", clc.challenge);
    return;
  }
  // In any state but CA_CONNECTING a challenge can only answer a remote console request, so that
  // code decides whether it was wanted.
  if (args.Argc() < 2) return;
  if (!CL_RconChallengeResponse(from, args.Argv(1))) {
    Log::Notice("Unwanted challenge response received.  Ignored.");
  }
}

void ConnectResponse(const netadr_t& from, const Cmd::Args&, msg_t*) {
  if (cls.state > CA_CHALLENGING) {
    Log::Notice("Dup connect received. Ignored.");
    return;
  }
  // Together with the check above this leaves exactly CA_CHALLENGING, so a repeated answer cannot
  // set up the channel again and reset its sequence numbers.
  if (cls.state < CA_CHALLENGING) {
    Log::Notice("connectResponse packet while not connecting. Ignored.");
    return;
  }
  if (!FromServer(from)) {
    Log::Notice("connectResponse from a different address. Ignored.");
    Log::Notice("%s should have been %s", Net::AddressToString(from, true),
                Net::AddressToString(clc.serverAddress, true));
    return;
  }
  // The channel has to exist before the state changes: from CA_CONNECTED on, CL_PacketEvent
  // compares senders with netchan.remoteAddress.
  Netchan_Setup(&clc.netchan, NS_CLIENT, from, Net::qport.Get());
  CL_SetState(CA_CONNECTED);
  clc.lastPacketSentTime = kSendAtOnce;
}

void Disconnect(const netadr_t& from, const Cmd::Args&, msg_t*) {
  if (cls.state < CA_CONNECTING || !NET_CompareAdr(from, clc.netchan.remoteAddress)) return;
  // Out-of-band packets do not renew clc.lastPacketTime, so the "disconnect" itself does not break
  // the silence. With the last packet at 10000, one arriving at 12500 is ignored (2500) and one at
  // 13000 is believed (3000).
  if (Client::WireDelta(cls.realtime, clc.lastPacketTime) < kDisconnectSilenceMsec) return;
  Cvar_Set("com_errorMessage", "Server disconnected for unknown reason");
  Sys::Drop("Server disconnected for unknown reason");
}

void Echo(const netadr_t& from, const Cmd::Args& args, msg_t*) {
  if (args.Argc() >= 2) Net::OutOfBandPrint(NS_CLIENT, from, std::string_view(args.Argv(1)));
}

// Only the server's refusal ends the connection, and only the server's text is what the player
// is shown as its message; anyone else's print is only logged.
void Print(const netadr_t& from, const Cmd::Args&, msg_t* message) {
  const std::string text = MSG_ReadBigString(message);
  const bool fromServer = FromServer(from);
  if (fromServer && Str::IsIPrefix(kErrorDialog, text)) {
    // Only the text behind the 12 characters of the marker is kept: "[err_dialog]Server is full"
    // is shown as "Server is full".
    T_strncpyz(clc.serverMessage, text.c_str() + kErrorDialog.size(), sizeof(clc.serverMessage));
    Sys::Drop("^3Server disconnected:\n^7%s", clc.serverMessage);
  }
  char shown[Client::kMaxServerMessage];
  T_strncpyz(shown, text.c_str(), sizeof(shown));
  if (fromServer) T_strncpyz(clc.serverMessage, shown, sizeof(clc.serverMessage));
  // The text is its own key for the log's repeat suppression: a remote command's answers are
  // never folded into each other, only a text repeated over and over is.
  Log::Notice(std::string_view(shown));
}

void Error(const netadr_t&, const Cmd::Args&, msg_t* message) {
  // The packet's text is passed as an argument, never as the format, so a '%' in it is printed as
  // it is.
  Log::Warn("%s", MSG_ReadStringLine(message));
}

void InfoResponse(const netadr_t& from, const Cmd::Args&, msg_t* message) {
  CL_ServerInfoPacket(from, message);
}

void StatusResponse(const netadr_t& from, const Cmd::Args&, msg_t* message) {
  CL_ServerStatusResponse(from, message);
}

void RconInfoResponse(const netadr_t& from, const Cmd::Args&, msg_t* message) {
  CL_RconInfoResponse(from, MSG_ReadString(message));
}

// A master's list carries binary entries right behind its command word.
struct MasterAnswer {
  std::string_view word;
  void (*handler)(const netadr_t& from, msg_t* message);
};

// The first prefix that fits wins, so the Links entry must stay before "getserversExtResponse",
// which is a prefix of it and would take its packets.
constexpr MasterAnswer kMasterAnswers[] = {
    {"getserversExtResponseLinks", CL_ServerLinksResponsePacket},
    {"getserversExtResponse",
     [](const netadr_t& from, msg_t* message) { CL_ServersResponsePacket(from, message, true); }},
    {"getserversResponse",
     [](const netadr_t& from, msg_t* message) { CL_ServersResponsePacket(from, message, false); }},
};

struct ConnectionlessCommand {
  const char* name;
  void (*handler)(const netadr_t& from, const Cmd::Args& args, msg_t* message);
};

constexpr ConnectionlessCommand kCommands[] = {
    {"challengeResponse", ChallengeResponse},
    {"connectResponse", ConnectResponse},
    {"disconnect", Disconnect},
    {"echo", Echo},
    {"print", Print},
    {"error", Error},
    {"infoResponse", InfoResponse},
    {"statusResponse", StatusResponse},
    {"rconInfoResponse", RconInfoResponse},
};

}  // namespace

void CL_ConnectionlessPacket(const netadr_t& from, msg_t* message) {
  // Reading restarts at the first byte in out-of-band mode, and the long read below only steps
  // over the header that CL_PacketEvent has already recognized.
  message->oob = true;
  message->readcount = 0;
  message->bit = 0;
  MSG_ReadLong(message);
  const std::string line = MSG_ReadStringLine(message);
  for (const MasterAnswer& answer : kMasterAnswers) {
    if (line.starts_with(answer.word)) {
      Log::Debug("CL packet %s: %s", Net::AddressToString(from, true), answer.word);
      answer.handler(from, message);
      return;
    }
  }
  Cmd::Args args = Cmd::SplitArgs(line);
  if (args.Argc() == 0) return;
  Log::Debug("CL packet %s: %s", Net::AddressToString(from, true), line);
  for (const ConnectionlessCommand& command : kCommands) {
    // The whole word must match, case included, so unlike the masters' table this one may be in
    // any order.
    if (args.Argv(0) == command.name) {
      command.handler(from, args, message);
      return;
    }
  }
  Log::Debug("Unknown connectionless packet command.");
}
