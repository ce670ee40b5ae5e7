/*
 * Sends real UDP packets over loopback to the server's handler for connectionless packets and
 * checks the replies, then tests the rate limiter by itself. In the socket tests a peer sends
 * text, the fixture takes the packet from the engine's socket and passes it to the handler, and
 * the peer waits for a reply or for silence. The limiter tests need no sockets: they call
 * SVC_RateLimit with made-up addresses and move svs.time by hand. Both fixtures work on global
 * server state, so each resets what it uses before and after a test, and the tests cannot share a
 * process in parallel.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/network/Huffman.h"
#include "engine/network/Message.h"
#include "engine/network/OutOfBand.h"
#include "engine/network/Resolver.h"
#include "engine/network/tests/NetTestSupport.h"
#include "engine/server/Challenges.h"
#include "engine/server/Connectionless.h"
#include "engine/server/MasterServers.h"
#include "engine/server/ServerCvars.h"
#include "engine/server/ServerState.h"
#include "engine/server/tests/UdpPeer.h"
#include "engine/vm/tests/ModuleTestSupport.h"

namespace {

using namespace std::chrono_literals;

using ServerTest::UdpPeer;
using VMTest::CountLogged;
using VMTest::Logged;

// Only used up when an expected reply is missing, so its length costs a passing test nothing.
constexpr auto kReplyWait = 2000ms;
// Replies arrive at once on loopback; this only guards against a slow machine.
constexpr auto kNoReplyWait = 100ms;

// No map is loaded: tests fill in slots and server fields by hand. The members are built in the
// order network, log capture and peer, all before the constructor body clears the server state.
class ConnectionlessTest : public ::testing::Test {
 protected:
  ConnectionlessTest() {
    // No server start registers the cvars here, so the fixture does it before a test sets or reads
    // them.
    SV_RegisterPlainCvars();
    svs = serverStatic_t{};
    sv = server_t{};
    SV_Challenges().Clear();
  }
  ~ConnectionlessTest() override {
    svs = serverStatic_t{};
    sv = server_t{};
    SV_Challenges().Clear();
    Cvar_Set("sv_running", "0");
    // Cvars outlive the fixture, so the ones tests change go back to their defaults.
    for (const char* name : {"server.private", "sv_privateClients", "sv_hostname", "mapname",
                             "sv_statsURL", "logs.level.server.net"}) {
      Cvar_Reset(name);
    }
  }

  // Hands the next packet the engine's socket received to the handler.
  void Deliver() {
    NetTest::Packet packet;
    // A failed assertion leaves only this helper; Ask then still goes on to wait for a reply.
    ASSERT_TRUE(NetTest::ReceiveWithin(packet));
    SV_ConnectionlessPacket(packet.from, &packet.msg);
  }
  std::optional<std::string> Ask(const UdpPeer& requester, const std::string& text,
                                 std::chrono::milliseconds wait = kReplyWait) {
    // The handler runs inside Deliver, so a reply has already been sent when Receive starts to
    // wait. An empty result means that none came in time.
    requester.Send(text);
    Deliver();
    return requester.Receive(wait);
  }

  static client_t& AddSlot(clientState_t state, const char* name = "", int ping = 0) {
    // Slots are held by pointer, so a reference returned earlier stays valid while further slots
    // are added.
    svs.clients.push_back(std::make_unique<client_t>());
    client_t& client = *svs.clients.back();
    client.state = state;
    std::strcpy(client.name, name);
    client.ping = ping;
    // Makes the slot count as a human player; tests that want a bot change the type afterwards.
    client.netchan.remoteAddress.type = NA_IP;
    return client;
  }

  NetTest::ScopedNetwork network_{NetTest::Settings{{"net_enabled", "1"}, {"net_ip", "127.0.0.1"}}};
  NetTest::FreshCapture capture_;
  UdpPeer requester_;
};

TEST_F(ConnectionlessTest, GetchallengeIssuesAChallengeForTheHost) {
  std::optional<std::string> reply = Ask(requester_, "getchallenge");
  ASSERT_TRUE(reply);
  std::smatch match;
  // The whole reply has to match, with exactly 16 lowercase hex digits and nothing after them.
  ASSERT_TRUE(std::regex_match(*reply, match, std::regex("challengeResponse ([0-9a-f]{16})")))
      << *reply;
  // Any port of the requesting host may use it, once.
  netadr_t otherPort = NetTest::Address("127.0.0.1:" + std::to_string(requester_.Port() + 1));
  // The challenge is checked from the next port up and is used up by that, so the same call fails
  // the second time.
  EXPECT_TRUE(SV_Challenges().Match(otherPort, match[1].str()));
  EXPECT_FALSE(SV_Challenges().Match(otherPort, match[1].str()));
}

TEST_F(ConnectionlessTest, ServerPrivateTwoAnswersOnlyChallenges) {
  // The server must count as running, or getinfo would get no reply even without the private
  // setting.
  Cvar_Set("sv_running", "1");
  EXPECT_EQ(Ask(requester_, "ping"), "ack\n");
  EXPECT_TRUE(Ask(requester_, "getstatus"));
  EXPECT_TRUE(Ask(requester_, "getinfo"));

  Cvar::SetValue("server.private", "2");
  for (const char* query : {"getstatus", "getinfo", "rconinfo", "ping"}) {
    // Each silent query takes the full wait, which is why the shorter one is used.
    EXPECT_FALSE(Ask(requester_, query, kNoReplyWait)) << query;
  }
  std::optional<std::string> reply = Ask(requester_, "getchallenge");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->rfind("challengeResponse ", 0), 0u);
}

// Only the connected and the active slot are listed, each as score, ping and quoted name. The free
// and the zombie slot are left out although they have names.
TEST_F(ConnectionlessTest, GetstatusListsServerInfoAndConnectedPlayers) {
  Cvar_Set("sv_hostname", "Test Host");
  AddSlot(CS_CONNECTED, "Alice", 50);
  AddSlot(CS_FREE, "gone");
  AddSlot(CS_ZOMBIE, "dropped");
  AddSlot(CS_ACTIVE, "Bob", 30);

  // Without located game data every score reads 0.
  std::optional<std::string> reply = Ask(requester_, "getstatus");
  ASSERT_TRUE(reply);
  std::size_t players = reply->find("\n0 50 \"Alice\"\n0 30 \"Bob\"\n");
  ASSERT_NE(players, std::string::npos) << *reply;
  // The player list must be the end of the reply, with nothing following Bob's line.
  EXPECT_EQ(players + std::strlen("\n0 50 \"Alice\"\n0 30 \"Bob\"\n"), reply->size());
  std::string info = reply->substr(0, players);
  EXPECT_EQ(info.rfind("statusResponse\n\\", 0), 0u) << info;
  EXPECT_NE(info.find("\\sv_hostname\\Test Host"), std::string::npos) << info;
  EXPECT_NE(info.find("\\protocol\\86"), std::string::npos) << info;
  // The request had no token, so no challenge key may appear.
  EXPECT_EQ(info.find("\\challenge\\"), std::string::npos) << info;

  // The score is the integer at byte 16 of each client's player state.
  std::vector<uint8_t> playerStates(4 * Net::kMinPlayerStateSize);
  const int32_t scores[] = {7, -3};
  std::memcpy(&playerStates[16], &scores[0], 4);
  // Bob is second in the list but sits in slot 3, so his score has to be read from the fourth
  // player state. Using the position in the list would give the wrong one.
  std::memcpy(&playerStates[3 * Net::kMinPlayerStateSize + 16], &scores[1], 4);
  sv.gameClients = playerStates.data();
  sv.gameClientSize = Net::kMinPlayerStateSize;
  reply = Ask(requester_, "getstatus xyz");
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->find("\\challenge\\xyz"), std::string::npos) << *reply;
  EXPECT_NE(reply->find("\n7 50 \"Alice\"\n-3 30 \"Bob\"\n"), std::string::npos) << *reply;

  // An echo token holding a backslash cannot be part of an info string.
  reply = Ask(requester_, "getstatus a\\\\b");
  ASSERT_TRUE(reply);
  // The token is left out, but the status itself is still sent.
  EXPECT_EQ(reply->find("challenge"), std::string::npos) << *reply;
  // The buffer is a local of this test and is gone before the fixture's destructor resets sv, so
  // the pointer is cleared first.
  sv.gameClients = nullptr;
}

// Of 20 slots the first 4 are private, and 2 of those are in use. The advertised maximum is the 16
// public slots plus those 2, so 18. Six clients count as humans, among them the bot that is only
// connected, and the active bot is counted by itself.
TEST_F(ConnectionlessTest, GetinfoCountsPrivateSlotsHumansAndBotsInKeyOrder) {
  Cvar_Set("sv_running", "1");
  Cvar_Set("sv_hostname", "Test Host");
  Cvar_Set("mapname", "plat23");
  Cvar::SetValue("sv_privateClients", "4");
  AddSlot(CS_CONNECTED);
  AddSlot(CS_ACTIVE);
  AddSlot(CS_FREE);
  AddSlot(CS_ZOMBIE);
  AddSlot(CS_CONNECTED);
  AddSlot(CS_PRIMED);
  AddSlot(CS_ACTIVE);
  AddSlot(CS_ACTIVE).netchan.remoteAddress.type = NA_BOT;
  // A bot that is not active yet counts as a human.
  AddSlot(CS_CONNECTED).netchan.remoteAddress.type = NA_BOT;
  while (svs.clients.size() < 20) AddSlot(CS_FREE);

  EXPECT_EQ(Ask(requester_, "getinfo abc"),
            "infoResponse\n\\bots\\1\\challenge\\abc\\clients\\6\\gamename\\bxq\\hostname\\Test "
            "Host\\mapname\\plat23\\protocol\\86\\serverload\\-1\\sv_maxclients\\18");

  Cvar_Set("sv_statsURL", "http://stats.example/");
  svs.serverLoad = 42;
  // One human fewer gives 5 clients, and the maximum stays 18 because slot 6 is public. The stats
  // key appears only now that its cvar is set, in its sorted place.
  SV_Client(6).state = CS_FREE;
  EXPECT_EQ(Ask(requester_, "getinfo"),
            "infoResponse\n\\bots\\1\\clients\\5\\gamename\\bxq\\hostname\\Test "
            "Host\\mapname\\plat23\\protocol\\86\\serverload\\42\\stats\\http://"
            "stats.example/\\sv_maxclients\\18");

  // More private slots than slots: every client counts as private, bots included, and no public
  // slot is advertised.
  Cvar::SetValue("sv_privateClients", "30");
  std::optional<std::string> reply = Ask(requester_, "getinfo");
  ASSERT_TRUE(reply);
  // Six slots are in use and all count as private: the active bot is now among the clients, bots
  // drops to 0, and the maximum is 0 public slots plus 6.
  EXPECT_EQ(reply->find("infoResponse\n\\bots\\0\\clients\\6\\"), 0u) << *reply;
  EXPECT_NE(reply->find("\\sv_maxclients\\6"), std::string::npos) << *reply;

  Cvar_Set("sv_running", "0");
  EXPECT_FALSE(Ask(requester_, "getinfo", kNoReplyWait));
}

// Waits until the resolver has a result for the slot.
bool WaitForResolution(int slot) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  // Lookups finish in the background, so the result is polled every 5 ms, for at most ten seconds.
  while (Net::GetResolved(slot).ipv4.type == NA_BAD) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST_F(ConnectionlessTest, GetinfoFromAMasterReturnsItsOtherFamilysChallenge) {
  Cvar_Set("sv_running", "1");
  MasterServer& master = SV_MasterServers()[1];
  master.slot = Net::AddResolverSlot();
  Net::QueueResolve(master.slot, "127.0.0.1", Net::RESOLVE_IPV4);
  ASSERT_TRUE(WaitForResolution(master.slot));
  // Set up as if this master had already asked over IPv6. The query below comes over IPv4, so its
  // reply carries both challenges, and the entry then holds the IPv4 one.
  master.type = NA_IP6;
  master.challenge = "six";

  std::optional<std::string> reply = Ask(requester_, "getinfo four");
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->find("\\challenge\\four\\challenge2\\six\\"), std::string::npos) << *reply;
  EXPECT_EQ(master.type, NA_IP);
  EXPECT_EQ(master.challenge, "four");

  // A second query over the same family has no other challenge to report.
  reply = Ask(requester_, "getinfo again");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->find("challenge2"), std::string::npos) << *reply;
  EXPECT_EQ(master.challenge, "again");

  Net::QueueResolve(master.slot, "", 0);
  // The list of masters is shared and the fixture does not reset it, so the entry is put back by
  // hand.
  master = MasterServer{};
  Net::StopResolver();
}

TEST_F(ConnectionlessTest, LanRequestsAreNeverRateLimited) {
  // The clock stands still through the loop, so no time passes that could make room for more
  // answers. Any other address would be refused after five.
  svs.time = 5000;
  for (int i = 0; i < kMaxRateLimitSlots + 2; ++i) {
    ASSERT_TRUE(Ask(requester_, "getstatus")) << i;
  }
}

TEST_F(ConnectionlessTest, UnknownCommandsAreLoggedAtVerboseAndDisconnectIsIgnored) {
  Cvar::SetValue("logs.level.server.net", "verbose");
  EXPECT_FALSE(Ask(requester_, "hello \"big world\"", kNoReplyWait));
  // The log shows the words after parsing, without the quotes.
  EXPECT_TRUE(Logged(capture_, "bad connectionless packet from 127.0.0.1: hello big world"));
  // Command words are compared exactly.
  EXPECT_FALSE(Ask(requester_, "PING", kNoReplyWait));
  EXPECT_TRUE(Logged(capture_, "bad connectionless packet from 127.0.0.1: PING"));

  capture_.Clear();
  EXPECT_FALSE(Ask(requester_, "disconnect", kNoReplyWait));
  EXPECT_FALSE(Ask(requester_, "", kNoReplyWait));
  EXPECT_FALSE(Ask(requester_, "  \n", kNoReplyWait));
  // The message after << is only evaluated when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(capture_.Lines().empty()) << capture_.Lines().front();
}

TEST_F(ConnectionlessTest, OnlyTheFirstLineIsACommand) {
  EXPECT_EQ(Ask(requester_, "ping\ngetchallenge"), "ack\n");
  // A second reply would mean that getchallenge on the second line had been run too.
  EXPECT_FALSE(requester_.Receive(kNoReplyWait));
}

// The connection request as a client sends it: "connect " plain, the rest Huffman-coded.
std::string CompressedConnect(const std::string& rest) {
  // The four header bytes and the eight of "connect " stay readable, so the server can recognise
  // the command before it decodes the rest.
  std::string plain = Net::OOBHeader() + "connect " + rest;
  std::vector<uint8_t> storage(Net::kMaxMessageLength);
  std::memcpy(storage.data(), plain.data(), plain.size());
  msg_t message;
  MSG_Init(&message, storage.data(), int(storage.size()));
  message.cursize = int(plain.size());
  Huff_Compress(&message);
  // Compression works in place and changes cursize, so the length is read only afterwards.
  return std::string(reinterpret_cast<const char*>(storage.data()), std::size_t(message.cursize));
}

TEST_F(ConnectionlessTest, ConnectIsDecompressedAndHandedToTheAdmission) {
  // SendRaw adds nothing, so the text brings its own header. The doubled backslashes become single
  // ones when the command is parsed. Protocol 85 is refused with a message naming both versions,
  // which shows that the text was decoded and reached the admission.
  requester_.SendRaw(CompressedConnect("\"\\\\protocol\\\\85\\\\qport\\\\7\\\\name\\\\x\""));
  Deliver();
  EXPECT_EQ(requester_.Receive(kReplyWait),
            "print\nServer uses protocol version 86 (yours is 85).");

  // Cut or garbled compressed text decodes to something harmless.
  for (const std::string& bad :
       {Net::OOBHeader() + "connect", Net::OOBHeader() + "connect \xFF",
        Net::OOBHeader() + "connect \xFF\xFF\x01\x02\x03", CompressedConnect("").substr(0, 13)}) {
    requester_.SendRaw(bad);
    Deliver();
    // Takes up any reply to the bad packet, so that it is not mistaken for the answer to the ping
    // below.
    requester_.Receive(kNoReplyWait);
  }
  EXPECT_EQ(Ask(requester_, "ping"), "ack\n");
}

// Built by hand: the IPv6 lookup follows "net_enabled", which these tests leave alone.
netadr_t Ipv6(const std::string& text) {
  netadr_t address{};
  address.type = NA_IP6;
  inet_pton(AF_INET6, text.c_str(), address.ip6);
  return address;
}

// The rate limiter on its own, with addresses no test can send from.
class RateLimitTest : public ::testing::Test {
 protected:
  RateLimitTest() {
    svs = serverStatic_t{};
    // The notice times outlive the server state; each test starts well clear of the others.
    static int32_t nextStart = 1000000;
    svs.time = nextStart;
    // The first test starts at 1000000 ms and the second at 2000000, far more than any test moves
    // the clock.
    nextStart += 1000000;
  }
  ~RateLimitTest() override { svs = serverStatic_t{}; }

  NetTest::FreshCapture capture_;
};

// Addresses that share their first three bytes share one allowance. Hosts 1 to 5 are answered and
// 6 is refused, though each asks only once.
TEST_F(RateLimitTest, FiveAnswersPerNetworkInTwoSeconds) {
  for (int i = 1; i <= 5; ++i) {
    EXPECT_FALSE(SVC_RateLimit(NetTest::Address("203.0.113." + std::to_string(i)))) << i;
  }
  EXPECT_TRUE(SVC_RateLimit(NetTest::Address("203.0.113.6")));
  svs.time += 500;
  EXPECT_TRUE(SVC_RateLimit(NetTest::Address("203.0.113.7")));
  // Another network is not affected.
  EXPECT_FALSE(SVC_RateLimit(NetTest::Address("203.0.114.1")));
  // Two requests were refused but only the first was logged, so a flood does not fill the log as
  // well.
  EXPECT_EQ(CountLogged(capture_, "Possible DRDoS attack"), 1);
  EXPECT_TRUE(Logged(capture_,
                     "Possible DRDoS attack to address 203.0.113.6, ignoring getinfo/getstatus "
                     "connectionless packet"));

  // Together with the 500 above this makes 2000 ms since the first request, and the network is
  // answered again.
  svs.time += 1500;
  EXPECT_FALSE(SVC_RateLimit(NetTest::Address("203.0.113.8")));
}

// The first 56 bits are the three leading groups and the upper half of the fourth. ab00 to ab04
// and abff therefore share one allowance, while ac00 is a network of its own.
TEST_F(RateLimitTest, IPv6NetworksAreSlash56) {
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(SVC_RateLimit(Ipv6("2001:db8:0:ab0" + std::to_string(i) + "::1")));
  }
  EXPECT_TRUE(SVC_RateLimit(Ipv6("2001:db8:0:abff:1::2")));
  EXPECT_FALSE(SVC_RateLimit(Ipv6("2001:db8:0:ac00::1")));
}

TEST_F(RateLimitTest, AllSlotsBusyIsAFlood) {
  // Each pass uses a different network and so takes a slot of its own. Networks 200 and 201 are
  // new only as long as the number of slots is no more than 200.
  for (int i = 0; i < kMaxRateLimitSlots; ++i) {
    EXPECT_FALSE(SVC_RateLimit(NetTest::Address("198.51." + std::to_string(i) + ".1"))) << i;
  }
  EXPECT_TRUE(SVC_RateLimit(NetTest::Address("198.51.200.1")));
  EXPECT_TRUE(SVC_RateLimit(NetTest::Address("198.51.201.1")));
  // Both refusals fall at the same moment, and the notice is given once.
  EXPECT_EQ(CountLogged(capture_, "Detected flood of getinfo/getstatus connectionless packets"), 1);

  // The oldest slot is reused once its request is two seconds old.
  svs.time += 2000;
  EXPECT_FALSE(SVC_RateLimit(NetTest::Address("198.51.200.1")));
}

// Neither the private IPv4 address nor the fd12 address, which is local to a site, ever uses up an
// allowance. A broadcast address is refused at its first request.
TEST_F(RateLimitTest, LanIsExemptAndOtherKindsAreRefused) {
  netadr_t broadcast{};
  broadcast.type = NA_BROADCAST;
  for (int i = 0; i < kMaxRateLimitSlots + 2; ++i) {
    ASSERT_FALSE(SVC_RateLimit(NetTest::Address("192.168.1.5")));
    ASSERT_FALSE(SVC_RateLimit(Ipv6("fd12::1")));
  }
  EXPECT_TRUE(SVC_RateLimit(broadcast));
}

TEST_F(RateLimitTest, ANoticeIsNotSilencedWhenTheServerClockRestarts) {
  // The sixth request is the first to be refused, and it brings the notice.
  for (int i = 0; i < 6; ++i) SVC_RateLimit(NetTest::Address("203.0.113.9"));
  EXPECT_EQ(CountLogged(capture_, "Possible DRDoS attack"), 1);
  svs = serverStatic_t{};
  // The clock now reads far less than when the last notice was given. A plain check of the time
  // passed would come out negative and hold back the second notice.
  svs.time = 3000;
  for (int i = 0; i < 6; ++i) SVC_RateLimit(NetTest::Address("203.0.113.9"));
  EXPECT_EQ(CountLogged(capture_, "Possible DRDoS attack"), 2);
}

}  // namespace
