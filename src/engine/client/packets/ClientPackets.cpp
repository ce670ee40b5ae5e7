/*
 * Decides when a client packet is due, then builds and sends it. CL_SendCmd asks ReadyToSendPacket
 * each time it runs and hands over to CL_WritePacket, which can also be called directly to send
 * regardless of the pacing. Each packet leaves a record in the cl.outPackets ring, and later calls
 * read those records back: the pacing takes the last send time from them, and WriteUserCommands
 * finds there which commands to repeat.
 */
#include "engine/client/packets/ClientPackets.h"

#include <cstddef>
#include <cstring>

#include "engine/client/state/ClientState.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/network/Delta.h"
#include "engine/network/Message.h"
#include "engine/network/Netchan.h"

namespace {

constexpr int kMinMaxPackets = 15;
constexpr int kMaxMaxPackets = 125;
constexpr int kMaxPacketDup = 5;
// Outside the game a packet a second keeps the connection alive; a download paces its requests.
constexpr int kIdlePacketMsec = 1000;
constexpr int kDownloadPacketMsec = 50;

// Corrects the variable itself, not just the result: a cl_packetdup of 7 reads 5 from then on,
// also through the returned pointer.
cvar_t* ClampedCvar(const char* name, const char* defaultValue, int min, int max) {
  cvar_t* cvar = Cvar_Get(name, defaultValue, 0);
  if (cvar->integer < min) {
    Cvar_Set(name, Str::Format("%i", min).c_str());
  } else if (cvar->integer > max) {
    Cvar_Set(name, Str::Format("%i", max).c_str());
  }
  return cvar;
}

bool ShowSend() { return Cvar_VariableValue("cl_showSend") != 0; }

// The download and idle limits come first, so they hold for LAN servers too; a LAN server skips
// only cl_maxpackets.
bool ReadyToSendPacket() {
  const int32_t sinceLast = Client::WireDelta(cls.realtime, clc.lastPacketSentTime);
  const bool downloading = !cls.downloadTempName.empty();
  if (downloading && sinceLast < kDownloadPacketMsec) return false;
  if (!downloading && cls.state != CA_ACTIVE && cls.state != CA_PRIMED &&
      sinceLast < kIdlePacketMsec) {
    return false;
  }
  if (Sys_IsLANAddress(clc.netchan.remoteAddress)) return true;
  cvar_t* maxPackets = ClampedCvar("cl_maxpackets", "125", kMinMaxPackets, kMaxMaxPackets);
  const outPacket_t& previous = cl.outPackets[Client::RingSlot<Net::kPacketBackup>(
      Client::WireDelta(clc.netchan.outgoingSequence, 1))];
  // The division is in whole milliseconds: 125 packets a second give a gap of 8 ms, 15 give 66.
  // The lower clamp also keeps the divisor from being 0.
  return Client::WireDelta(cls.realtime, previous.p_realtime) >= 1000 / maxPackets->integer;
}

// The user commands since those of the packet cl_packetdup + 1 packets back; returns the server
// time of the last one written, 0 when none was.
int32_t WriteUserCommands(msg_t* message) {
  const int packetDup = ClampedCvar("cl_packetdup", "1", 0, kMaxPacketDup)->integer;
  // With cl_packetdup 1 and outgoing sequence 10 this is packet 8, so the count covers what packet
  // 9 already carried plus the commands made since.
  const int32_t oldPacket = Client::WireDelta(clc.netchan.outgoingSequence, packetDup + 1);
  const outPacket_t& old = cl.outPackets[Client::RingSlot<Net::kPacketBackup>(oldPacket)];
  int32_t count = Client::WireDelta(cl.cmdNumber, old.p_cmdNumber);
  if (count > Net::kMaxPacketUsercmds) {
    count = Net::kMaxPacketUsercmds;
    Log::Notice("MAX_PACKET_USERCMDS");
  }
  if (count < 1) return 0;
  if (ShowSend()) Log::Notice("(%i)", count);
  const bool noDelta = Cvar_VariableValue("cl_nodelta") != 0 || !cl.snap.valid || clc.demowaiting ||
                       clc.serverMessageSequence != cl.snap.messageNum;
  MSG_WriteByte(message, noDelta ? clc_moveNoDelta : clc_move);
  MSG_WriteByte(message, count);
  // The first command is coded against an all-zero one, so the packet can be read without any
  // earlier packet.
  const usercmd_t nothing{};
  const usercmd_t* previous = &nothing;
  // Oldest first, each coded against the one before: with cmdNumber 20 and a count of 3 this
  // writes 18, 19 and 20.
  for (int32_t i = count - 1; i >= 0; --i) {
    const usercmd_t& cmd = cl.cmds[Client::RingSlot<Client::kCmdBackup>(cl.cmdNumber - i)];
    MSG_WriteDeltaUsercmd(message, *previous, cmd);
    previous = &cmd;
  }
  return previous->serverTime;
}

}  // namespace

void CL_WritePacket() {
  static uint8_t buffer[Net::kMaxMessageLength];
  msg_t message;
  MSG_Init(&message, buffer, sizeof(buffer));
  MSG_WriteLong(&message, cl.serverId);
  MSG_WriteLong(&message, clc.serverMessageSequence);
  MSG_WriteLong(&message, clc.serverCommandSequence);
  const int32_t unacknowledged = Client::WireDelta(clc.reliableSequence, clc.reliableAcknowledge);
  for (int32_t i = 1; i <= unacknowledged; ++i) {
    const int32_t number = Client::WireAdd(clc.reliableAcknowledge, i);
    MSG_WriteByte(&message, clc_clientCommand);
    MSG_WriteLong(&message, number);
    MSG_WriteString(&message,
                    clc.reliableCommands[Client::RingSlot<Net::kMaxReliableCommands>(number)]);
  }
  const int32_t lastServerTime = WriteUserCommands(&message);

  // Recorded before the transmit, which moves outgoingSequence on; afterwards the record would
  // land in the next packet's slot.
  outPacket_t& sent =
      cl.outPackets[Client::RingSlot<Net::kPacketBackup>(clc.netchan.outgoingSequence)];
  sent.p_realtime = cls.realtime;
  sent.p_serverTime = lastServerTime;
  sent.p_cmdNumber = cl.cmdNumber;
  clc.lastPacketSentTime = cls.realtime;
  if (ShowSend()) Log::Notice("%i ", message.cursize);

  MSG_WriteByte(&message, clc_EOF);
  Netchan_Transmit(&clc.netchan, message.cursize, message.data);
  // Sends the remaining fragments at once, so none is left over for the next packet.
  while (clc.netchan.unsentFragments) {
    if (ShowSend()) Log::Warn("unsent fragments (not supposed to happen!)");
    Netchan_TransmitNextFragment(&clc.netchan);
  }
}

void CL_WritePacketUnlessDemo() {
  if (!clc.demoplaying) CL_WritePacket();
}

void CL_SendCmd() {
  if (cls.state < CA_CONNECTED || clc.demoplaying) return;
  if (!ReadyToSendPacket()) {
    if (ShowSend()) Log::Notice(". ");
    return;
  }
  CL_WritePacket();
}
