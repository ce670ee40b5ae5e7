// The server browser against test peers on loopback: a UDP master that the client asks, the lists
// it answers with (and a stranger's), pings and their slots.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/client/browser/ServerBrowser.h"
#include "engine/client/browser/ServerList.h"
#include "engine/client/tests/ClientTestSupport.h"
#include "engine/client/tests/OutOfBand.h"
#include "engine/core/CvarRegistry.h"
#include "engine/server/tests/UdpPeer.h"

namespace {

using namespace std::chrono_literals;

// All five are emptied before the first is pointed at the test peer, so that no query leaves for a
// configured master.
constexpr const char* kMasters[] = {"sv_master1", "sv_master2", "sv_master3", "sv_master4",
                                    "sv_master5"};

// Seven bytes: a backslash, the address 127.0.0.last and the port in network order, so 27960
// becomes 6d 38 in hex. The explicit length 4 is needed because the literal holds null bytes, at
// which the string would otherwise end.
std::string Ipv4Entry(uint8_t last, uint16_t port) {
  const uint16_t wire = htons(port);
  return std::string("\\\x7f\x00\x00", 4) + char(last) +
         std::string(reinterpret_cast<const char*>(&wire), 2);
}

// Nineteen bytes: a slash in place of the backslash, 16 of address and 2 of port. With last 1 the
// address is ::1.
std::string Ipv6Entry(uint8_t last, uint16_t port) {
  const uint16_t wire = htons(port);
  std::string entry = "/" + std::string(15, '\0') + char(last);
  return entry + std::string(reinterpret_cast<const char*>(&wire), 2);
}

// Fields are set apart by null bytes, one of them in front. The label has no end mark of its own;
// the separator of the first entry follows it.
std::string Header(int number, int count, const std::string& label) {
  return std::string(1, '\0') + std::to_string(number) + '\0' + std::to_string(count) + '\0' +
         label;
}

// Requests travel over a real socket to master_, while answers are delivered by call with the
// master's address as sender. That keeps the order of packets fixed and lets a test pose as
// another sender.
class ServerBrowser : public ClientTest::ClientFixture {
 protected:
  ServerBrowser() {
    for (const char* name : kMasters) Cvar_Set(name, "");
    Cvar_Set("sv_master1", master_.Address().c_str());
    from_ = NetTest::Address(master_.Address());
    CL_ClearServerBrowser();
  }
  ~ServerBrowser() override {
    for (const char* name : kMasters) Cvar_Reset(name);
    // Tests may narrow the address families; the flags are process-wide and would stay changed for
    // later tests.
    Net::SetEnabledFlags(enabledFlags_);
    CL_ClearServerBrowser();
  }

  // Needed before any Answer, since a list counts only if its sender was asked. A failed ASSERT
  // here leaves this helper, not the calling test.
  void Ask() {
    Execute("globalservers 0 86 full");
    std::optional<std::string> query = master_.Receive(2000ms);
    ASSERT_TRUE(query.has_value());
    EXPECT_EQ(*query, "getserversExt BRINDLEMARCH 86 dual full");
  }

  void Answer(const std::string& bytes) { ClientTest::DeliverOutOfBand(from_, bytes); }

  std::vector<std::string> Global() {
    std::vector<std::string> entries;
    for (int i = 0; i < CL_ServerCount(Browser::GLOBAL); ++i) {
      entries.push_back(Net::AddressToString(serverBrowser.globalServers[i].adr, true));
    }
    return entries;
  }

  const int enabledFlags_ = Net::EnabledFlags();
  NetTest::ScopedNetwork network_;
  ServerTest::UdpPeer master_;
  netadr_t from_;
};

TEST_F(ServerBrowser, UsageAndMastersWithoutAddresses) {
  capture_.Clear();
  Execute("globalservers 5");
  EXPECT_TRUE(VMTest::Logged(capture_, "usage: globalservers"));
  Cvar_Set("sv_master1", "");
  capture_.Clear();
  Execute("globalservers *");
  EXPECT_EQ(capture_.CountContaining(""), 0);
  EXPECT_FALSE(master_.Receive(100ms).has_value());
}

// The cases run on one growing list, so their order matters. The third packet adds nothing, and
// the label checked after it is still that of 127.0.0.3.
TEST_F(ServerBrowser, MasterPackets) {
  Ask();
  // Longer than an entry keeps: 31 of the 40 characters are stored.
  const std::string label40(40, 'L');
  const struct {
    const char* name;
    std::string packet;
    std::vector<std::string> list;  // the global list after it
    std::string label;              // of the last entry
  } cases[] = {
      {"a header and two entries",
       "getserversResponse" + Header(1, 3, label40) + Ipv4Entry(1, 27960) + Ipv4Entry(2, 27960) +
           "\\EOT",
       {"127.0.0.1:27960", "127.0.0.2:27960"},
       std::string(31, 'L')},
      {"a duplicate and an entry cut short",
       "getserversResponse" + Header(2, 3, "") + Ipv4Entry(2, 27960) + Ipv4Entry(3, 27961) +
           Ipv4Entry(4, 1).substr(0, 5),
       {"127.0.0.1:27960", "127.0.0.2:27960", "127.0.0.3:27961"},
       ""},
      {"IPv6 only in the extended form",
       "getserversResponse" + Ipv6Entry(1, 27960),
       {"127.0.0.1:27960", "127.0.0.2:27960", "127.0.0.3:27961"},
       ""},
      {"an IPv6 entry",
       "getserversExtResponse" + Header(3, 3, "six") + Ipv6Entry(1, 27965) + "\\",
       {"127.0.0.1:27960", "127.0.0.2:27960", "127.0.0.3:27961", "[::1]:27965"},
       "six"},
      {"a bad header is ignored",
       "getserversResponse" + Header(4, 3, "x") + Ipv4Entry(9, 1) + "\\",
       {"127.0.0.1:27960", "127.0.0.2:27960", "127.0.0.3:27961", "[::1]:27965", "127.0.0.9:1"},
       ""},
      {"a new packet count starts the list over",
       "getserversResponse" + Header(1, 4, "") + Ipv4Entry(5, 27960) + "\\",
       {"127.0.0.5:27960"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer(c.packet);
    EXPECT_EQ(Global(), c.list);
    EXPECT_EQ(serverBrowser.globalServers[CL_ServerCount(Browser::GLOBAL) - 1].label, c.label);
  }

  // Lists are taken only from the masters that were asked.
  const netadr_t stranger = NetTest::Address("127.0.0.1:9");
  ClientTest::DeliverOutOfBand(stranger, "getserversResponse\\" + Ipv4Entry(7, 7).substr(1) + "\\");
  EXPECT_EQ(Global(), std::vector<std::string>{"127.0.0.5:27960"});
}

// Of the values with both low bits set, 3 takes the IPv4 address and 7 the IPv6 one, so the bit of
// value 4 turns the choice. It has no such effect in 5, where the bit of value 2 is clear.
TEST_F(ServerBrowser, AddressPairsBecomeOneEntryOfTheFamilyNetEnabledPrefers) {
  const struct {
    const char* netEnabled;
    std::string chosen;
  } cases[] = {{"1", "127.0.0.1:27960"}, {"3", "127.0.0.1:27960"}, {"2", "[::1]:27961"},
               {"7", "[::1]:27961"},     {"6", "[::1]:27961"},     {"5", "127.0.0.1:27960"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.netEnabled);
    // Ask expects the word dual in the query, so the flags narrowed by the previous case are put
    // back first and changed again only after asking.
    Net::SetEnabledFlags(enabledFlags_);
    Ask();
    Net::SetEnabledFlags(std::stoi(c.netEnabled));
    const uint16_t port4 = htons(27960);
    const uint16_t port6 = htons(27961);
    // A pair is 24 bytes without separators: IPv4 address and port, then IPv6 address and port.
    std::string link =
        std::string("\x7f\x00\x00\x01", 4) + std::string(reinterpret_cast<const char*>(&port4), 2) +
        std::string(15, '\0') + '\x01' + std::string(reinterpret_cast<const char*>(&port6), 2);
    Answer(std::string("getserversExtResponseLinks", 26) + '\0' + link);
    EXPECT_EQ(serverBrowser.numGlobalServerAddresses, 1);
    // Both addresses of the pair arrive in one list, yet a single entry may remain. The pair
    // itself has to be known by then, so it is sent first.
    Answer("getserversExtResponse" + Ipv6Entry(1, 27961) + Ipv4Entry(1, 27960) + "\\");
    EXPECT_EQ(Global(), std::vector<std::string>{c.chosen});
  }
}

// There are 16 slots, so the last ping has to take one that is still waiting. The earliest must
// go, and the new address may appear only once.
TEST_F(ServerBrowser, TheSeventeenthPingEvictsTheEarliest) {
  for (int i = 1; i <= 17; ++i) {
    Execute("ping 127.0.0." + std::to_string(i) + ":1");
    if (i == 1) {
      ASSERT_EQ(serverBrowser.pings[0].challenge.size(), 8u);
    }
    // Pings of one millisecond are told apart by their order.
    std::this_thread::sleep_for(2ms);
  }
  int found = 0;
  for (const PingSlot& slot : serverBrowser.pings) {
    EXPECT_NE(Net::AddressToString(slot.adr, true), "127.0.0.1:1");
    if (Net::AddressToString(slot.adr, true) == "127.0.0.17:1") ++found;
  }
  EXPECT_EQ(found, 1);
}

TEST_F(ServerBrowser, APingAnswerWithItsChallengeIsTakenOnce) {
  Execute("ping " + master_.Address());
  std::optional<std::string> query = master_.Receive(2000ms);
  ASSERT_TRUE(query.has_value());
  // The challenge is made up by the client, so a valid answer can be built only from the query
  // that was received.
  const std::string challenge = query->substr(std::string("getinfo ").size());
  // The cut above removes the first 8 characters unseen; this comparison proves that they were the
  // command.
  EXPECT_EQ(*query, "getinfo " + challenge);
  // Each refused answer has one fault: first a wrong challenge, then protocol 85 with the right
  // one. The time stays -1, the mark of a ping without an answer, until the third packet has both
  // right.
  Answer("infoResponse\n\\protocol\\86\\gamename\\bxq\\challenge\\wrong\\hostname\\x");
  EXPECT_EQ(serverBrowser.pings[0].time, -1);
  Answer("infoResponse\n\\protocol\\85\\gamename\\bxq\\challenge\\" + challenge);
  EXPECT_EQ(serverBrowser.pings[0].time, -1);
  Answer("infoResponse\n\\protocol\\86\\gamename\\bxq\\hostname\\Test\\challenge\\" + challenge);
  EXPECT_GE(serverBrowser.pings[0].time, 0);
  // The answer held no such key: the client added it to the stored text.
  EXPECT_NE(serverBrowser.pings[0].info.find("\\nettype\\1"), std::string::npos);
}

}  // namespace
