// The client's out-of-band packets as one table: the command, the connection state, who sent it,
// and what follows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/client/tests/ClientTestSupport.h"
#include "engine/core/CvarRegistry.h"
#include "engine/network/Netchan.h"
#include "engine/network/OutOfBand.h"
#include "engine/network/tests/NetTestSupport.h"
#include "engine/server/tests/UdpPeer.h"

namespace {

// Large enough that subtracting a silence stays positive: 3000 ms of silence puts the last packet
// at 97000.
constexpr int kNow = 100000;
// Differs from 1, the number a newly set up channel starts with, so a channel that was set up
// again by mistake shows.
constexpr int kOutgoing = 42;

class Connectionless : public ClientTest::ClientFixture {
 protected:
  // The two addresses differ in the port alone, so a sender check that compared just the IP would
  // take the stranger for the server. The log level is lowered to debug so that the quieter
  // replies are captured too, and the destructor puts it back for later tests.
  Connectionless() {
    server_ = NetTest::Address("127.0.0.1:27961");
    stranger_ = NetTest::Address("127.0.0.1:27962");
    Cvar::SetValue("logs.level.default", "debug");
  }
  ~Connectionless() override { Cvar::SetValue("logs.level.default", "notice"); }

  // The client in the state, talking to server_; a packet from it came silenceMsec ago.
  void Enter(connstate_t state, int silenceMsec) {
    // Clearing has to come first, as it would wipe the connection fields filled in below.
    CL_ClearConnection();
    CL_SetState(state);
    cls.realtime = kNow;
    clc.serverAddress = server_;
    clc.lastPacketTime = kNow - silenceMsec;
    // The channel is set up by the connectResponse, so the earlier states are entered without one.
    if (state >= CA_CONNECTED) {
      Netchan_Setup(&clc.netchan, NS_CLIENT, server_, ClientTest::kQport);
      clc.netchan.outgoingSequence = kOutgoing;
    }
  }

  // Hands the packet straight to the client without a socket. Guarded collects a drop in drops_
  // instead of letting it end the test. The text has to fit in the message storage along with the
  // header, as the copy is not bounded.
  void Receive(const netadr_t& from, const std::string& text) {
    const std::string packet = Net::OOBHeader() + text;
    ClientTest::OwnedMessage message(Net::kMaxMessageLength);
    std::memcpy(message.storage.data(), packet.data(), packet.size());
    message.message.cursize = int(packet.size());
    Guarded([&] { CL_PacketEvent(from, &message.message); });
  }

  netadr_t server_;
  netadr_t stranger_;
};

TEST_F(Connectionless, CommandsStatesAndSenders) {
  enum Sender { SERVER, STRANGER };
  // The silence decides what a disconnect does: 3000 ms after the server's last packet it drops
  // the client, at 2999 ms it is ignored, and from a stranger it is ignored even after 3000. The
  // connectResponse from a stranger appears twice because a row can check one logged line and that
  // packet logs two.
  const struct {
    std::string text;
    connstate_t state;
    Sender sender;
    int silenceMsec;
    connstate_t after;
    std::string logged;  // a line that must be logged; empty for none
    std::string drop;    // the drop that must follow; empty for none
  } cases[] = {
      {"challengeResponse abc", CA_CONNECTING, SERVER, 0, CA_CHALLENGING, "challenge: abc", ""},
      {"challengeResponse abc", CA_CONNECTING, STRANGER, 0, CA_CONNECTING, "", ""},
      {"challengeResponse", CA_CONNECTING, SERVER, 0, CA_CONNECTING, "", ""},
      {"challengeResponse abc", CA_ACTIVE, SERVER, 0, CA_ACTIVE,
       "Unwanted challenge response received.  Ignored.", ""},
      {"connectResponse", CA_CHALLENGING, SERVER, 0, CA_CONNECTED, "", ""},
      {"connectResponse", CA_CHALLENGING, STRANGER, 0, CA_CHALLENGING,
       "connectResponse from a different address. Ignored.", ""},
      {"connectResponse", CA_CHALLENGING, STRANGER, 0, CA_CHALLENGING,
       "127.0.0.1:27962 should have been 127.0.0.1:27961", ""},
      {"connectResponse", CA_CONNECTED, SERVER, 0, CA_CONNECTED, "Dup connect received. Ignored.",
       ""},
      {"connectResponse", CA_CONNECTING, SERVER, 0, CA_CONNECTING,
       "connectResponse packet while not connecting. Ignored.", ""},
      {"disconnect", CA_ACTIVE, SERVER, 3000, CA_DISCONNECTED, "",
       "Server disconnected for unknown reason"},
      {"disconnect", CA_ACTIVE, SERVER, 2999, CA_ACTIVE, "", ""},
      {"disconnect", CA_ACTIVE, STRANGER, 3000, CA_ACTIVE, "", ""},
      {"print\n[err_dialog]Go away", CA_CHALLENGING, SERVER, 0, CA_DISCONNECTED, "",
       "^3Server disconnected:\n^7Go away"},
      {"print\n[ERR_DIALOG]Go away", CA_ACTIVE, SERVER, 0, CA_DISCONNECTED, "",
       "^3Server disconnected:\n^7Go away"},
      {"print\n[err_dialog]Go away", CA_CHALLENGING, STRANGER, 0, CA_CHALLENGING,
       "[err_dialog]Go away", ""},
      {"print\nHello there", CA_ACTIVE, STRANGER, 0, CA_ACTIVE, "Hello there", ""},
      {"error\nSomething broke", CA_ACTIVE, SERVER, 0, CA_ACTIVE, "Warn: Something broke", ""},
      {"frobnicate now", CA_ACTIVE, SERVER, 0, CA_ACTIVE, "Unknown connectionless packet command.",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " in state " + std::to_string(c.state) +
                 (c.sender == SERVER ? " from the server" : " from a stranger"));
    Enter(c.state, c.silenceMsec);
    // Emptied after Enter, so that anything logged or dropped while the state is set up does not
    // count for the case.
    drops_.clear();
    capture_.Clear();
    Receive(c.sender == SERVER ? server_ : stranger_, c.text);
    EXPECT_EQ(cls.state, c.after);
    if (!c.logged.empty()) {
      EXPECT_TRUE(VMTest::Logged(capture_, c.logged));
    }
    if (c.drop.empty()) {
      EXPECT_TRUE(drops_.empty());
      EXPECT_FALSE(VMTest::Logged(capture_, "Server disconnected"));
    } else {
      // An assertion that ends the test, because the next line reads the first element.
      ASSERT_EQ(drops_.size(), 1u);
      EXPECT_EQ(drops_[0], c.drop);
      EXPECT_NE(Cvar::GetValue("com_errorMessage").find(c.drop), std::string::npos);
    }
  }
}

TEST_F(Connectionless, HandshakeAnswersSetTheConnectionUp) {
  Enter(CA_CONNECTING, 0);
  Receive(server_, "challengeResponse 5150");
  EXPECT_STREQ(clc.challenge, "5150");
  // The resend timer is set far into the past again, so the connect request does not have to wait
  // out the three seconds since the last challenge request.
  EXPECT_EQ(clc.connectTime, -99999);
  EXPECT_EQ(clc.connectPacketCount, 0);

  Receive(server_, "connectResponse");
  EXPECT_EQ(cls.state, CA_CONNECTED);
  EXPECT_TRUE(NET_CompareAdr(clc.netchan.remoteAddress, server_));
  EXPECT_EQ(clc.netchan.qport, ClientTest::kQport);
  EXPECT_EQ(clc.netchan.outgoingSequence, 1);
  // Also far in the past, so the first packet on the new channel is due at once.
  EXPECT_EQ(clc.lastPacketSentTime, -9999);

  // Another answer finds the channel up and leaves it alone.
  clc.netchan.outgoingSequence = kOutgoing;
  // Setting the channel up again would put the sequence back to 1; the 42 set above has to
  // survive.
  Receive(server_, "connectResponse");
  EXPECT_EQ(clc.netchan.outgoingSequence, kOutgoing);
  Receive(server_, "challengeResponse 6160");
  EXPECT_STREQ(clc.challenge, "5150");
}

// Only the server's text is the message the player is shown.
TEST_F(Connectionless, PrintsSetTheServerMessageOnlyFromTheServer) {
  Enter(CA_ACTIVE, 0);
  Receive(server_, "print\nWelcome");
  EXPECT_STREQ(clc.serverMessage, "Welcome");
  Receive(stranger_, "print\nForged");
  EXPECT_STREQ(clc.serverMessage, "Welcome");
  // A longer text is cut, not refused: of the 300 characters the first 255 are kept, followed by
  // the terminator.
  Receive(server_, "print\n" + std::string(300, 'x'));
  EXPECT_EQ(std::string(clc.serverMessage), std::string(255, 'x'));
}

TEST_F(Connectionless, EchoAnswersTheSender) {
  // The answer leaves through a real socket, so this test needs the network up, and up before the
  // peer is created.
  NetTest::ScopedNetwork network;
  ServerTest::UdpPeer peer;
  // The client is connected to nobody here: echo is answered for any sender and without a server.
  Enter(CA_DISCONNECTED, 0);
  Receive(NetTest::Address(peer.Address()), "echo ping-1");
  EXPECT_EQ(peer.Receive(std::chrono::milliseconds(2000)), "ping-1");
  // Without an argument there is nothing to send back. The wait is short because it runs to its
  // end whenever the test passes.
  Receive(NetTest::Address(peer.Address()), "echo");
  EXPECT_FALSE(peer.Receive(std::chrono::milliseconds(100)).has_value());
}

}  // namespace
