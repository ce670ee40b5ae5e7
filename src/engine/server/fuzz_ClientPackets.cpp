// Feeds arbitrary packets to a running listen server (the test game's sgame on a small map) from
// three senders: the local client, a connected LAN client and a stranger. Connectionless and
// sequenced packets both reach their parsers. Whatever a packet holds, it must never crash the
// server or drop the game: a drop here would let any peer end the map.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core/System.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/network/Message.h"
#include "engine/network/Netchan.h"
#include "engine/network/UdpSockets.h"
#include "engine/server/ClientSlots.h"
#include "engine/server/ServerState.h"
#include "engine/server/tests/FuzzListenServer.h"

namespace {

using FuzzServer::kLocalQport;
using FuzzServer::kRemoteQport;
using FuzzServer::LanAddress;
using FuzzServer::LocalAddress;

constexpr int kFrameMsec = 25;

enum Flags : uint8_t {
  RUN_FRAME = 1,       // a server frame after the packet: snapshots and time-outs
  RESET_SEQUENCE = 2,  // the client's channel accepts any sequence again
  FIX_QPORT = 4,       // the sender's qport in place of bytes 4-5, so sequenced packets match
};

void DrainLocalQueue() {
  static uint8_t buffer[Net::kNetchanReceiveSize];
  msg_t message;
  MSG_Init(&message, buffer, sizeof(buffer));
  netadr_t from{};
  while (NET_GetLoopPacket(NS_CLIENT, &from, &message)) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  FuzzServer::StartServer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static uint8_t storage[Net::kNetchanReceiveSize];
  FuzzServer::AdmitClients();

  int sender = data[0] % 3;
  uint8_t flags = data[1];
  netadr_t from = sender == 0 ? LocalAddress() : LanAddress(uint8_t(sender));
  size_t length = std::min(size - 2, sizeof(storage) - Net::kNetchanHeaderLength);
  std::memcpy(storage, data + 2, length);
  if ((flags & FIX_QPORT) && length >= 6) {
    int qport = sender == 0 ? kLocalQport : kRemoteQport;
    storage[4] = uint8_t(qport);
    storage[5] = uint8_t(qport >> 8);
  }
  if (flags & RESET_SEQUENCE) {
    for (int i = 0; i < 2; ++i) SV_Client(i).netchan.incomingSequence = 0;
  }

  msg_t message;
  MSG_Init(&message, storage, sizeof(storage));
  message.cursize = int(length);
  try {
    SV_PacketEvent(from, &message);
    if (flags & RUN_FRAME) SV_Frame(kFrameMsec);
  } catch (const Sys::DropErr&) {
    std::abort();
  }
  DrainLocalQueue();
  return 0;
}
