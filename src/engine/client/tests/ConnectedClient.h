// A client of the test's own process that a server of the test's making is connected to: its
// sequenced packets are written with the network layer's writers and handed to the client as the
// event loop hands them, and what the client queued for the server is read back.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/client/tests/ClientTestSupport.h"
#include "engine/client/tests/ServerMessageWriter.h"
#include "engine/network/tests/NetTestSupport.h"

namespace ClientTest {

class ConnectedClient : public ClientFixture {
 protected:
  void Enter(connstate_t state) {
    CL_ClearState();
    CL_ClearConnection();
    CL_SetState(state);
    server_ = NetTest::Address("127.0.0.1:27961");
    clc.serverAddress = server_;
    Netchan_Setup(&clc.netchan, NS_CLIENT, server_, kQport);
    sequence_ = 0;
  }

  void Deliver(ServerPacket& packet, bool ended = true) {
    std::vector<uint8_t> datagram = packet.Datagram(++sequence_, ended);
    OwnedMessage message(Net::kNetchanReceiveSize);
    std::memcpy(message.storage.data(), datagram.data(), datagram.size());
    message.message.cursize = int(datagram.size());
    Guarded([&] { CL_PacketEvent(server_, &message.message); });
  }

  // The client commands queued since the connection began, oldest first.
  static std::vector<std::string> QueuedCommands() {
    std::vector<std::string> commands;
    for (int32_t n = clc.reliableAcknowledge + 1; n <= clc.reliableSequence; ++n) {
      commands.emplace_back(clc.reliableCommands[Client::RingSlot<Net::kMaxReliableCommands>(n)]);
    }
    return commands;
  }

  // The last of them, "" for none.
  static std::string LastCommand() {
    const std::vector<std::string> commands = QueuedCommands();
    return commands.empty() ? "" : commands.back();
  }

  netadr_t server_;
  int32_t sequence_ = 0;
};

}  // namespace ClientTest
