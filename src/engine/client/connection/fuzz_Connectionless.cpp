// Arbitrary connectionless datagrams to the client. An input is a state byte (the connection
// state), a sender byte (the server or a stranger) and the text after the out-of-band header:
// answers of the handshake, of servers to the browser, of masters and of the remote console.
// Whatever it holds, the client must handle it or drop the connection, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/client/browser/ServerList.h"
#include "engine/client/connection/FuzzClient.h"
#include "engine/client/connection/ServerPackets.h"
#include "engine/network/Message.h"
#include "engine/network/OutOfBand.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzClient::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static uint8_t storage[Net::kMaxMessageLength];
  FuzzClient::Connect(connstate_t(CA_DISCONNECTED + data[0] % CA_ACTIVE));
  netadr_t from = FuzzClient::ServerAddress();
  // The server stands for an asked master, a pinged server and one asked for its status too, so
  // that every answer reaches its parser.
  serverBrowser.askedMasters = {from};
  serverBrowser.pings[0] = PingSlot{from, 0, -1, "challenge", ""};
  serverBrowser.statuses[0].address = from;
  if (data[1] % 2 != 0) from.ip[3] = 2;
  const size_t length = std::min(size - 2, sizeof(storage) - Net::kOOBHeaderLength);
  std::memcpy(storage, Net::OOBHeader().data(), Net::kOOBHeaderLength);
  std::memcpy(storage + Net::kOOBHeaderLength, data + 2, length);
  msg_t message;
  MSG_Init(&message, storage, sizeof(storage));
  message.cursize = int(Net::kOOBHeaderLength + length);
  try {
    CL_PacketEvent(from, &message);
  } catch (const Sys::DropErr&) {
  }
  return 0;
}
