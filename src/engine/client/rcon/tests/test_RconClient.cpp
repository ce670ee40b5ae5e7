// The remote console client against a test peer standing for the server: what each level sends,
// read back with the server's own reader, and the answers it takes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/client/rcon/RconClient.h"
#include "engine/client/tests/ClientTestSupport.h"
#include "engine/client/tests/OutOfBand.h"
#include "engine/core/CommandText.h"
#include "engine/core/CvarRegistry.h"
#include "engine/rcon/RconMessage.h"
#include "engine/server/tests/UdpPeer.h"

namespace {

using namespace std::chrono_literals;

// Points the client at a UDP peer in this process, with a password both sides know. Cvars and
// waiting requests are global and outlive a test, so the destructor resets them.
class RconClient : public ClientTest::ClientFixture {
 protected:
  RconClient() {
    Cvar_Set("rcon.client.destination", server_.Address().c_str());
    Cvar_Set("rcon.client.password", "hunter2");
  }
  ~RconClient() override {
    for (const char* name :
         {"rcon.client.destination", "rcon.client.password", "rcon.client.secure"}) {
      Cvar_Reset(name);
    }
    // A test that fails between "getchallenge" and its answer would otherwise leave a request that
    // takes the next test's challenge if the addresses match.
    CL_ClearRconRequests();
  }

  // The next request the server would read, with the server's password.
  RconMessage Read() {
    std::optional<std::string> packet = server_.Receive(2000ms);
    // A timeout comes back as a message with an error, so the caller's comparison fails with
    // readable text instead of reading an empty optional.
    if (!packet) return RconMessage("nothing arrived");
    return RconReadRequest(NetTest::Address(server_.Address()), Cmd::SplitArgs(*packet), "hunter2");
  }

  // Declared before the peer, so the network is up before the peer is made and is torn down after
  // it.
  NetTest::ScopedNetwork network_;
  ServerTest::UdpPeer server_;
};

TEST_F(RconClient, EachLevelSendsWhatTheServerReads) {
  for (const char* level : {"0", "1", "2"}) {
    SCOPED_TRACE(level);
    Cvar_Set("rcon.client.secure", level);
    // The quoted argument with a space shows that the command's quoting survives the trip,
    // encrypted or not.
    Execute("rcon say \"hello there\"");
    if (std::string(level) == "2") {
      // At level 2 the first packet is only the question. The request leaves during the delivery
      // of the answer, so the Read below finds it already sent.
      std::optional<std::string> ask = server_.Receive(2000ms);
      ASSERT_EQ(ask, "getchallenge");
      ClientTest::DeliverOutOfBand(NetTest::Address(server_.Address()), "challengeResponse abc123");
    }
    std::optional<std::string> raw;
    const RconMessage message = Read();
    EXPECT_EQ(message.error, "");
    // The server's reader works out the level from the packet's form, and it must match the one
    // set here.
    EXPECT_EQ(int(message.secure), std::stoi(level));
    EXPECT_EQ(message.command, "say \"hello there\"");
    if (std::string(level) == "2") {
      EXPECT_EQ(message.challenge, "abc123");
    }
  }
}

TEST_F(RconClient, ThePasswordIsInThePacketOnlyAtLevelZero) {
  for (const char* level : {"0", "1", "2"}) {
    Cvar_Set("rcon.client.secure", level);
    Execute("rcon status");
    if (std::string(level) == "2") {
      ASSERT_EQ(server_.Receive(2000ms), "getchallenge");
      ClientTest::DeliverOutOfBand(NetTest::Address(server_.Address()), "challengeResponse c");
    }
    // Takes the raw packet, since going through Read would decrypt it and hide what was visible on
    // the wire.
    std::optional<std::string> packet = server_.Receive(2000ms);
    ASSERT_TRUE(packet.has_value());
    // Both sides are booleans: the password must be found at level 0 and must be absent at levels
    // 1 and 2, where it only makes the key.
    EXPECT_EQ(packet->find("hunter2") != std::string::npos, std::string(level) == "0") << *packet;
  }
}

// Both requests wait for the same address, so only their order in the queue decides which
// challenge goes to which.
TEST_F(RconClient, TwoChallengedRequestsAreServedInOrder) {
  Cvar_Set("rcon.client.secure", "2");
  Execute("rcon first");
  Execute("rcon second");
  const netadr_t from = NetTest::Address(server_.Address());
  ClientTest::DeliverOutOfBand(from, "challengeResponse one");
  ClientTest::DeliverOutOfBand(from, "challengeResponse two");
  // Cleared after the two wanted answers, so that the notice below can only come from the third,
  // which finds the queue empty.
  capture_.Clear();
  ClientTest::DeliverOutOfBand(from, "challengeResponse three");
  EXPECT_TRUE(VMTest::Logged(capture_, "Unwanted challenge response received.  Ignored."));
  std::vector<std::string> commands;
  // The peer also holds the two "getchallenge" packets, one for each command, which are skipped.
  for (const auto& packet : server_.ReceiveAll(300ms)) {
    if (packet == "getchallenge") continue;
    const RconMessage message = RconReadRequest(from, Cmd::SplitArgs(packet), "hunter2");
    commands.push_back(message.challenge + " " + message.command);
  }
  // Each challenge is paired with its command, so a swap would show as "one second" even if the
  // packets kept their order.
  EXPECT_EQ(commands, (std::vector<std::string>{"one first", "two second"}));
}

// A remote command answers in as many packets as it needs, many in a row: none is folded away as
// a repeat of another, only the same text over and over is.
TEST_F(RconClient, EveryAnswerIsLogged) {
  const netadr_t from = NetTest::Address(server_.Address());
  constexpr int kAnswers = 30;
  capture_.Clear();
  // Suppression has to be on, or the distinct answers would prove nothing about it.
  Cvar_Set("logs.suppression.enabled", "1");
  for (int i = 0; i < kAnswers; ++i) {
    ClientTest::DeliverOutOfBand(from, "print\nanswer " + std::to_string(i) + "\n");
  }
  for (int i = 0; i < kAnswers; ++i) {
    EXPECT_TRUE(VMTest::Logged(capture_, "answer " + std::to_string(i))) << i;
  }
  for (int i = 0; i < kAnswers; ++i) ClientTest::DeliverOutOfBand(from, "print\nagain\n");
  // With 30 equal lines, fewer than 30 must be logged; how many are let through is left open.
  EXPECT_LT(capture_.CountContaining("again"), kAnswers);
  // The fixture's destructor doesn't reset this cvar, so it is switched off here.
  Cvar_Set("logs.suppression.enabled", "0");
}

TEST_F(RconClient, NoticesAndInvalidRequestsSendNothing) {
  // The destination "x" stands for the peer's address, known only at run time. The first three
  // cases stop in the commands' own checks; the last passes them and is refused by CL_RconSend,
  // because "rcon" alone leaves an empty command.
  const struct {
    const char* password;
    const char* destination;
    const char* line;
    std::string notice;
  } cases[] = {
      {"", "x", "rcon status",
       "You must set 'rcon.client.password' before issuing an rcon command."},
      {"pw", "", "rcon status",
       "Connect to a server or set the 'rcon.client.destination' cvar to issue rcon commands"},
      {"pw", "", "rconDiscover",
       "Connect to a server or set the 'rcon.client.destination' cvar to discover rcon settings"},
      {"pw", "x", "rcon", "Invalid rcon message: Missing command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Cvar_Set("rcon.client.password", c.password);
    Cvar_Set("rcon.client.destination",
             std::string(c.destination) == "x" ? server_.Address().c_str() : "");
    capture_.Clear();
    Execute(c.line);
    EXPECT_TRUE(VMTest::Logged(capture_, c.notice));
    // Waits a short while for a packet that must not come, so each case costs the full 100 ms when
    // it passes.
    EXPECT_FALSE(server_.Receive(100ms).has_value());
  }
}

// Only the server asked may answer a discovery, and its answer only raises the level.
TEST_F(RconClient, DiscoveryRaisesTheLevelOnlyFromTheServerAsked) {
  const netadr_t from = NetTest::Address(server_.Address());
  ClientTest::DeliverOutOfBand(from, "rconInfoResponse\n\\secure\\2");
  EXPECT_EQ(Cvar::GetValue("rcon.client.secure"), "0") << "nothing was asked";
  Execute("rconDiscover");
  EXPECT_EQ(server_.Receive(2000ms), "rconinfo");
  // An answer from another address returns before the discovery is cleared, which is why the asked
  // server's answer below is still taken.
  ClientTest::DeliverOutOfBand(NetTest::Address("127.0.0.1:9"), "rconInfoResponse\n\\secure\\2");
  EXPECT_EQ(Cvar::GetValue("rcon.client.secure"), "0") << "a stranger's answer";
  ClientTest::DeliverOutOfBand(from, "rconInfoResponse\n\\secure\\1");
  EXPECT_EQ(Cvar::GetValue("rcon.client.secure"), "1");
  Cvar_Set("rcon.client.secure", "2");
  // The first answer ended the first discovery, so a new one is needed; otherwise the 0 would be
  // ignored as unasked and the test would not reach the comparison of levels.
  Execute("rconDiscover");
  ClientTest::DeliverOutOfBand(from, "rconInfoResponse\n\\secure\\0");
  EXPECT_EQ(Cvar::GetValue("rcon.client.secure"), "2") << "never lowered";
}

}  // namespace
