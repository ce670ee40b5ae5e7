// Every packet that reaches the client, and the commands of a server message.
#include <cstring>

#include "engine/client/connection/ServerPackets.h"
#include "engine/client/demo/record/DemoRecord.h"
#include "engine/client/downloads/Downloads.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/network/Delta.h"
#include "engine/network/Message.h"
#include "engine/network/Netchan.h"
#include "engine/network/OutOfBand.h"

namespace {

// The server's names of its message commands, for "cl_shownet".
constexpr const char* kCommandNames[] = {
    "svc_bad",           "svc_nop",      "svc_gamestate", "svc_configstring", "svc_baseline",
    "svc_serverCommand", "svc_download", "svc_snapshot",  "svc_EOF",
};
static_assert(std::size(kCommandNames) == svc_EOF + 1, "every command byte has its name");

void ShowCommand(const msg_t& message, int command) {
  if (command >= 0 && command <= svc_EOF) {
    // The command has already been read, so its own position is one before readcount.
    Log::Notice("%3i:%s", message.readcount - 1, kCommandNames[command]);
  } else {
    Log::Notice("%3i:BAD CMD %i", message.readcount - 1, command);
  }
}

// Compares a full header's length, so the caller must have ruled out shorter packets first, as
// CL_PacketEvent does.
bool OutOfBand(const msg_t& message) {
  return std::memcmp(message.data, Net::OOBHeader().data(), Net::kOOBHeaderLength) == 0;
}

// Older and repeated numbers are no news.
void ParseServerCommand(msg_t* message) {
  const int32_t number = MSG_ReadLong(message);
  const char* text = MSG_ReadString(message);
  // Tested only after both fields are read, so that a skipped command still leaves the reader at
  // the next one. With 40 as the last number, 40 gives 0 and 39 gives -1, and both are ignored; 41
  // is stored.
  if (Client::WireDelta(number, clc.serverCommandSequence) <= 0) return;
  clc.serverCommandSequence = number;
  T_strncpyz(clc.serverCommands[Client::RingSlot<Net::kMaxReliableCommands>(number)], text,
             Client::kMaxCommandText);
}

// The last client command the server has: one out of the range that was sent counts as all, so
// that neither a lost acknowledgement nor one of a command never sent skips a command.
void ReadReliableAcknowledge(msg_t* message) {
  const int32_t acknowledged = MSG_ReadLong(message);
  // With 10 commands sent, an acknowledgement of 8 is 2 behind and is taken; 11 gives -1, and 10
  // is stored instead.
  const int32_t behind = Client::WireDelta(clc.reliableSequence, acknowledged);
  clc.reliableAcknowledge =
      behind < 0 || behind > Net::kMaxReliableCommands ? clc.reliableSequence : acknowledged;
}

}  // namespace

int CL_ShowNet() {
  // The cvar is looked up once, but its value is read on every call, so a change counts from the
  // next message.
  static cvar_t* showNet = Cvar_Get("cl_shownet", "0", Cvar::TEMPORARY);
  return showNet->integer;
}

void CL_PacketEvent(const netadr_t& from, msg_t* message) {
  // Only the server's own packets show that it is alive: a stranger's must not keep a dead
  // connection from timing out.
  const bool fromServer =
      cls.state >= CA_CONNECTED && NET_CompareAdr(from, clc.netchan.remoteAddress);
  if (message->cursize < Net::kOOBHeaderLength) {
    if (fromServer) clc.lastPacketTime = cls.realtime;
    if (cls.state >= CA_CONNECTED) Log::Notice("%s: Runt packet", NET_AdrToString(from));
    return;
  }
  // Handled before the state check, because the handshake's answers arrive while the client is not
  // yet connected.
  if (OutOfBand(*message)) {
    CL_ConnectionlessPacket(from, message);
    return;
  }
  if (cls.state < CA_CONNECTED) return;
  if (!fromServer) {
    Log::Debug("%s: sequenced packet without connection", NET_AdrToString(from));
    return;
  }
  // Set before the channel judges the packet, so one that Netchan_Process turns down still shows
  // that the server is alive.
  clc.lastPacketTime = cls.realtime;
  if (!Netchan_Process(&clc.netchan, message)) return;
  clc.serverMessageSequence = clc.netchan.incomingSequence;
  // Taken now because parsing moves readcount, and the demo writer needs to know where the header
  // ended. Recording comes after parsing, so a message that drops is not recorded.
  const int headerBytes = message->readcount;
  CL_ParseServerMessage(message);
  CL_WriteDemoMessage(*message, headerBytes);
}

void CL_ParseServerMessage(msg_t* message) {
  const int showNet = CL_ShowNet();
  // At 1 only the sizes are wanted, so the decoders are given 0 and stay quiet.
  MSG_SetShowNet(showNet == 1 ? 0 : showNet);
  if (showNet == 1) {
    Log::Notice("%i ", message->cursize);
  } else if (showNet >= 2) {
    Log::Notice("------------------");
  }
  // Sequenced messages are bit-packed, so the mode must be switched before the first read.
  message->oob = false;
  ReadReliableAcknowledge(message);
  for (;;) {
    // Checked before each command, so that an overrun in the previous one drops instead of having
    // its leftovers taken for a command.
    if (message->readcount > message->cursize) {
      Sys::Drop("CL_ParseServerMessage: read past end of server message");
    }
    const int command = MSG_ReadByte(message);
    if (command == svc_EOF || command == -1) {
      if (showNet >= 2) Log::Notice("%3i:%s", message->readcount - 1, "END OF MESSAGE");
      return;
    }
    if (showNet >= 2) ShowCommand(*message, command);
    switch (command) {
      case svc_nop:
        break;
      case svc_gamestate:
        // The gamestate consumes its own svc_EOF and the client number behind it, so the svc_EOF
        // seen by this loop is the message's.
        CL_ParseGamestate(message);
        break;
      case svc_serverCommand:
        ParseServerCommand(message);
        break;
      case svc_download:
        CL_ParseDownload(message);
        break;
      case svc_snapshot:
        CL_ParseSnapshot(message);
        break;
      default:
        // An unknown command has no known length and cannot be skipped. svc_configstring and
        // svc_baseline end here too, as they are valid only inside a gamestate.
        Sys::Drop("CL_ParseServerMessage: Illegible server message %d", command);
    }
  }
}

void CL_Configstrings_f() {
  // Refuses during loading as well, even when a gamestate has already filled the strings.
  if (cls.state != CA_ACTIVE) {
    Log::Notice("Not connected to a server.");
    return;
  }
  for (int i = 0; i < Net::kMaxConfigstrings; ++i) {
    const std::string& text = cl.gameState[std::size_t(i)];
    if (!text.empty()) Log::Notice("%4i: %s", i, text);
  }
}
