// Out-of-band datagrams handed to the client's connectionless handler as the event loop hands
// them.
#pragma once

#include <cstring>
#include <string>

#include "engine/client/connection/ServerPackets.h"
#include "engine/client/tests/ServerMessageWriter.h"
#include "engine/network/OutOfBand.h"

namespace ClientTest {

// The header, then the bytes as they stand.
inline void DeliverOutOfBand(const netadr_t& from, const std::string& bytes) {
  OwnedMessage message;
  const std::string packet = Net::OOBHeader() + bytes;
  std::memcpy(message.storage.data(), packet.data(), packet.size());
  message.message.cursize = int(packet.size());
  CL_ConnectionlessPacket(from, &message.message);
}

}  // namespace ClientTest
