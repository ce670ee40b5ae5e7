/*
 * Checks how network addresses are parsed, printed, compared, converted to and from socket
 * addresses, and classed as LAN or not. Most cases sit in tables, with each text or address beside
 * its expected result. The choice between IPv4 and IPv6 depends on flags shared by the whole
 * process, so tests that change them rely on the fixture to put them back. Some cases need a
 * loopback interface named "lo" and a "localhost" entry for IPv4.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/tests/CaptureTarget.h"
#include "engine/network/NetAddress.h"
#include "engine/network/tests/NetTestSupport.h"

namespace {

// Restores the default "net_enabled" view after a test that changes it.
class NetAddressTest : public ::testing::Test {
 protected:
  // The tests share one process, so flags left behind here would change how later tests parse and
  // print.
  void TearDown() override { Net::SetEnabledFlags(Net::ENABLE_IPV4 | Net::ENABLE_IPV6); }
};

struct ParseCase {
  const char* text;
  // Restricts the lookup to one family; NA_BAD leaves the choice open.
  netadrtype_t family;
  // 0 means refused, 1 that the text was complete, and 2 that it had no port and got the default
  // 27960.
  int result;
  netadrtype_t type;
  const char* host;  // as NET_AdrToString prints it
  // In host byte order, whereas the address itself stores it in network order.
  int port;
};

TEST_F(NetAddressTest, StringToAdrParsesEveryForm) {
  // Notable rows: several colons without a bracket belong to the host, so "::1" has no port.
  // Either bracket may be missing. A port that is no number becomes 0 but still counts as given,
  // and 65537 wraps to 16 bits, leaving 1. A literal of the other family than the one asked for is
  // refused.
  const ParseCase cases[] = {
      {"localhost:28000", NA_BAD, 1, NA_IP, "127.0.0.1", 28000},
      {"localhost", NA_BAD, 2, NA_IP, "127.0.0.1", 27960},
      {"192.168.0.10:27961", NA_BAD, 1, NA_IP, "192.168.0.10", 27961},
      {"[::1]:28000", NA_BAD, 1, NA_IP6, "::1", 28000},
      {"::1", NA_BAD, 2, NA_IP6, "::1", 27960},
      {"[::1]", NA_BAD, 2, NA_IP6, "::1", 27960},
      {"[::1", NA_BAD, 2, NA_IP6, "::1", 27960},
      {"fe80::1%lo", NA_BAD, 2, NA_IP6, "fe80::1%lo", 27960},
      {"[fe80::1%lo]:5", NA_BAD, 1, NA_IP6, "fe80::1%lo", 5},
      {"ff04::7665:6c61:7269:6e37]:1", NA_BAD, 1, NA_IP6, "ff04::7665:6c61:7269:6e37", 1},
      {"127.0.0.1:abc", NA_BAD, 1, NA_IP, "127.0.0.1", 0},
      {"127.0.0.1:65537", NA_BAD, 1, NA_IP, "127.0.0.1", 1},
      {"255.255.255.255", NA_BAD, 2, NA_IP, "255.255.255.255", 27960},
      {"loopback", NA_BAD, 1, NA_LOOPBACK, "loopback", 0},
      {"127.0.0.1", NA_IP6, 0, NA_BAD, "", 0},
      {"::1", NA_IP, 0, NA_BAD, "", 0},
      {"LOOPBACK", NA_BAD, 0, NA_BAD, "", 0},
      {"", NA_BAD, 0, NA_BAD, "", 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    netadr_t address{};
    // Starts from a type that no case expects, so a failed parse has to set NA_BAD itself to pass.
    address.type = NA_BOT;
    EXPECT_EQ(NET_StringToAdr(c.text, &address, c.family), c.result);
    EXPECT_EQ(address.type, c.type);
    EXPECT_STREQ(NET_AdrToString(address), c.host);
    EXPECT_EQ(ntohs(address.port), c.port);
  }
}

TEST_F(NetAddressTest, ScopeIsKept) {
  netadr_t address{};
  ASSERT_EQ(NET_StringToAdr("[fe80::1%lo]:27960", &address, NA_IP6), 1);
  // The name after the percent sign is stored as an interface index and turned back into the name
  // for printing.
  EXPECT_EQ(address.scope_id, if_nametoindex("lo"));
  EXPECT_EQ(Net::AddressToString(address, true), "[fe80::1%lo]:27960");
}

TEST_F(NetAddressTest, OverlongTextIsCutNotOverrun) {
  std::string text(5000, '1');
  netadr_t address{};
  EXPECT_EQ(NET_StringToAdr(text.c_str(), &address, NA_BAD), 0);
  EXPECT_EQ(address.type, NA_BAD);
}

TEST_F(NetAddressTest, SplitHostPort) {
  struct Case {
    const char* text;
    const char* host;
    const char* port;
    // Tells ":" (a port that is empty) from plain text without a port; the port string is empty in
    // both.
    bool hasPort;
  };
  // One colon splits host and port. With more than one, the text is all host unless a "]" ends it,
  // and then a port counts only if a colon comes right after: "a:b]:7" has port 7, while the x in
  // "[a:b]x" is dropped.
  const Case cases[] = {
      {"host:1", "host", "1", true}, {"host", "host", "", false},  {"[a:b]x", "a:b", "", false},
      {"a:b:c", "a:b:c", "", false}, {"a:b]:7", "a:b", "7", true}, {"[", "", "", false},
      {":", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Net::HostAndPort parts = Net::SplitHostPort(c.text);
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.port, c.port);
    EXPECT_EQ(parts.hasPort, c.hasPort);
  }
}

TEST_F(NetAddressTest, PrintingOfEveryType) {
  netadr_t address{};
  struct Case {
    netadrtype_t type;
    const char* plain;
    const char* withPort;
  };
  // Types without a numeric address print a fixed word or nothing, and asking for the port adds
  // nothing.
  const Case cases[] = {
      {NA_BOT, "bot", "bot"}, {NA_BAD, "", ""},        {NA_LOOPBACK, "loopback", "loopback"},
      {NA_BROADCAST, "", ""}, {NA_MULTICAST6, "", ""},
  };
  for (const Case& c : cases) {
    address.type = c.type;
    EXPECT_STREQ(NET_AdrToString(address), c.plain);
    EXPECT_EQ(Net::AddressToString(address, true), c.withPort);
  }
  EXPECT_EQ(Net::AddressToString(NetTest::Address("192.168.0.10:27960"), true),
            "192.168.0.10:27960");
}

TEST_F(NetAddressTest, Comparisons) {
  netadr_t a = NetTest::Address("10.0.0.1:1");
  netadr_t b = NetTest::Address("10.0.0.1:2");
  EXPECT_FALSE(NET_CompareAdr(a, b));
  // The base comparison ignores the port, so these two match here but not above.
  EXPECT_TRUE(NET_CompareBaseAdr(a, b));
  EXPECT_TRUE(NET_CompareAdr(a, NetTest::Address("10.0.0.1:1")));
  EXPECT_FALSE(NET_CompareBaseAdr(a, NetTest::Address("10.0.0.2:1")));
  EXPECT_FALSE(NET_CompareBaseAdr(a, NetTest::Address("[::1]:1")));
  EXPECT_TRUE(NET_CompareAdr(NetTest::Address("[::1]:9"), NetTest::Address("::1]:9")));
  EXPECT_FALSE(NET_CompareAdr(NetTest::Address("[::1]:9"), NetTest::Address("[::1]:8")));
  EXPECT_TRUE(NET_CompareAdr(NetTest::Address("loopback"), NetTest::Address("loopback")));

  NetTest::FreshCapture capture;
  netadr_t bot{};
  bot.type = NA_BOT;
  // A type that cannot be compared is unequal even to itself, and the call reports it.
  EXPECT_FALSE(NET_CompareBaseAdr(bot, bot));
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"NET_CompareBaseAdr: bad address type"});
}

// Carries both forms, each with its own port, so a wrong choice of form shows in the port as well
// as in the address.
netadr_t DualAddress() {
  netadr_t dual{};
  dual.type = NA_IP_DUAL;
  const uint8_t ip[4] = {192, 168, 1, 2};
  std::memcpy(dual.ip, ip, 4);
  inet_pton(AF_INET6, "fd00::2", dual.ip6);
  dual.port4 = htons(1111);
  dual.port6 = htons(2222);
  return dual;
}

TEST_F(NetAddressTest, DualAddressActsAsItsChosenForm) {
  struct Case {
    int flags;
    const char* printed;
    netadr_t same;
    int family;
  };
  // 3 enables both families and picks IPv4; 7 adds the IPv6 priority; 2 and 1 leave one family
  // each. The expected addresses are parsed here, before the loop changes the flags, because a
  // literal of a disabled family would not parse.
  const Case cases[] = {
      {3, "192.168.1.2:1111", NetTest::Address("192.168.1.2:1111"), AF_INET},
      {7, "[fd00::2]:2222", NetTest::Address("[fd00::2]:2222"), AF_INET6},
      {2, "[fd00::2]:2222", NetTest::Address("[fd00::2]:2222"), AF_INET6},
      {1, "192.168.1.2:1111", NetTest::Address("192.168.1.2:1111"), AF_INET},
  };
  netadr_t dual = DualAddress();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Net::SetEnabledFlags(c.flags);
    EXPECT_EQ(Net::AddressToString(dual, true), c.printed);
    EXPECT_TRUE(NET_CompareAdr(dual, c.same));
    sockaddr_storage socketAddress;
    NetadrToSockaddr(&dual, reinterpret_cast<sockaddr*>(&socketAddress));
    EXPECT_EQ(socketAddress.ss_family, c.family);
  }
}

TEST_F(NetAddressTest, PreferredFamilyFollowsEnabledFlags) {
  // "localhost" has only an IPv4 entry here; a literal of either family always resolves to itself.
  Net::SetEnabledFlags(Net::ENABLE_IPV6 | Net::PRIORITIZE_IPV6);
  netadr_t address{};
  // With IPv4 disabled, even an IPv4 literal is refused.
  EXPECT_EQ(NET_StringToAdr("127.0.0.1", &address, NA_BAD), 0);
  Net::SetEnabledFlags(Net::ENABLE_IPV4 | Net::ENABLE_IPV6 | Net::PRIORITIZE_IPV6);
  // The priority is only a preference: without an IPv6 entry the lookup falls back to IPv4. The 2
  // says that the default port was used.
  EXPECT_EQ(NET_StringToAdr("localhost", &address, NA_BAD), 2);
  EXPECT_EQ(address.type, NA_IP);
}

TEST_F(NetAddressTest, SocketAddressConversions) {
  netadr_t broadcast{};
  broadcast.type = NA_BROADCAST;
  broadcast.port = htons(27960);
  sockaddr_in v4;
  sockaddr_storage storage;
  NetadrToSockaddr(&broadcast, reinterpret_cast<sockaddr*>(&storage));
  // Copied out so that the fields can be read through their proper type.
  std::memcpy(&v4, &storage, sizeof(v4));
  EXPECT_EQ(v4.sin_family, AF_INET);
  EXPECT_EQ(v4.sin_addr.s_addr, INADDR_BROADCAST);
  EXPECT_EQ(v4.sin_port, htons(27960));

  netadr_t scoped = NetTest::Address("[fe80::1%lo]:9");
  NetadrToSockaddr(&scoped, reinterpret_cast<sockaddr*>(&storage));
  netadr_t back{};
  SockaddrToNetadr(reinterpret_cast<sockaddr*>(&storage), &back);
  EXPECT_TRUE(NET_CompareAdr(scoped, back));
  // A link-local address is ambiguous without its interface, so the scope must survive the round
  // trip too.
  EXPECT_EQ(back.scope_id, scoped.scope_id);

  // An unsupported family must replace the valid type left in the result by the previous
  // conversion.
  storage.ss_family = AF_UNIX;
  SockaddrToNetadr(reinterpret_cast<sockaddr*>(&storage), &back);
  EXPECT_EQ(back.type, NA_BAD);
}

TEST_F(NetAddressTest, LanAddresses) {
  NET_GetLocalAddress();
  struct Case {
    const char* text;
    bool lan;
  };
  // The rows sit on the edges of the private ranges: 172.16 to 172.31 is inside, 172.15 and 172.32
  // are not. fc00::/7 covers both fc00 and fd12, and fec0 lies just past fe80::/10.
  const Case cases[] = {
      {"172.31.255.1", true}, {"172.32.0.1", false}, {"172.15.0.1", false},  {"10.1.2.3", true},
      {"127.0.0.2", true},    {"192.168.7.7", true}, {"192.169.0.1", false}, {"8.8.8.8", false},
      {"fd12::1", true},      {"fc00::1", true},     {"fe80::1", true},      {"fec0::1", false},
      {"2001:db8::1", false}, {"loopback", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Sys_IsLANAddress(NetTest::Address(c.text)), c.lan);
  }
  // An address whose type was left at its zero value is not on the LAN.
  netadr_t bot{};
  EXPECT_FALSE(Sys_IsLANAddress(bot));
}

}  // namespace
