/*
 * Exercises socket opening, datagram exchange and the loopback queues through the engine's own
 * network calls. Constructing a ScopedNetwork applies the given settings and opens the sockets; a
 * test then looks at the ports taken, the packets received or the logged text. Datagrams go to the
 * socket's own address, so no second process is needed. A log capture or a block of taken ports
 * has to be declared before the ScopedNetwork, since the opening it must observe or obstruct
 * happens in that constructor.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/network/SocketState.h"
#include "engine/network/UdpSockets.h"
#include "engine/network/tests/NetTestSupport.h"

namespace {

using NetTest::Packet;
using NetTest::ScopedNetwork;

// Matches text anywhere within a single captured line, so a phrase split over two lines is not
// found.
bool Logged(TestSupport::CaptureTarget& capture, const std::string& text) {
  std::vector<std::string> lines = capture.Lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Holds a run of consecutive free IPv4 UDP ports (bound to any address) until destroyed. They are
// taken below the system's ephemeral range, where no other socket lands on them by chance.
class TakenPorts {
 public:
  explicit TakenPorts(int count) {
    std::mt19937 random(std::random_device{}());
    // Each try is all or nothing: the first port that cannot be bound gives back those already
    // held, and the empty list sends the loop to a new random base. After 200 failed tries the
    // list stays empty and Ok() is false, so tests assert it before using Base().
    for (int tries = 0; tries < 200 && fds_.empty(); ++tries) {
      // Bases run from 10000 to 29999.
      int base = 10000 + int(random() % 20000);
      for (int port = base; port < base + count; ++port) {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
          // This descriptor is not in fds_ yet, so Release() would miss it.
          close(fd);
          Release();
          break;
        }
        fds_.push_back(fd);
      }
      if (!fds_.empty()) base_ = base;
    }
  }
  ~TakenPorts() { Release(); }
  int Base() const { return base_; }
  bool Ok() const { return !fds_.empty(); }

 private:
  void Release() {
    for (int fd : fds_) close(fd);
    fds_.clear();
  }
  std::vector<int> fds_;
  int base_ = 0;
};

TEST(UdpSockets, WithoutServerBothSocketsTakeAnyPort) {
  NetTest::FreshCapture capture;
  ScopedNetwork network(NetTest::Settings{{"net_port", "27960"}});
  EXPECT_GT(NetTest::CurrentPort(), 0);
  EXPECT_GT(NetTest::CurrentPort6(), 0);
  // The asterisk shows that net_port is ignored while no server runs: 27960 is configured, yet the
  // system chooses the port.
  EXPECT_TRUE(Logged(capture, "Opening IP socket: 0.0.0.0:*"));
  EXPECT_TRUE(Logged(capture, "Opening IP6 socket: [::]:*"));
  EXPECT_TRUE(Logged(capture, "IP: 127.0.0.1"));
}

TEST(UdpSockets, ServerPortSearchSkipsTakenPorts) {
  TakenPorts taken(3);
  ASSERT_TRUE(taken.Ok());
  ScopedNetwork network(NetTest::Settings{
      {"sv_running", "1"}, {"net_enabled", "1"}, {"net_port", std::to_string(taken.Base())}});
  // With three ports held from base 20000, the search fails on 20000, 20001 and 20002 and settles
  // on 20003. The value 1 of net_enabled opens IPv4 alone, hence the zero IPv6 port below.
  EXPECT_EQ(NetTest::CurrentPort(), taken.Base() + 3);
  EXPECT_EQ(NetTest::CurrentPort6(), 0);
}

TEST(UdpSockets, TenTakenPortsFailTheBind) {
  NetTest::FreshCapture capture;
  // Holding exactly as many ports as the search tries leaves it none to bind, and the port then
  // reads as 0.
  TakenPorts taken(Net::kPortAttempts);
  ASSERT_TRUE(taken.Ok());
  ScopedNetwork network(NetTest::Settings{
      {"sv_running", "1"}, {"net_enabled", "1"}, {"net_port", std::to_string(taken.Base())}});
  EXPECT_EQ(NetTest::CurrentPort(), 0);
  EXPECT_TRUE(Logged(capture, "Couldn't bind to an IPv4 address."));
}

TEST(UdpSockets, PrivilegedServerPortIsRaised) {
  NetTest::FreshCapture capture;
  ScopedNetwork network(
      NetTest::Settings{{"sv_running", "1"}, {"net_enabled", "1"}, {"net_port", "80"}});
  EXPECT_TRUE(Logged(capture, "Opening IP socket: 0.0.0.0:1024"));
  // Only the first attempt is certain to be at 1024; if another process holds that port, the
  // search moves up.
  EXPECT_GE(NetTest::CurrentPort(), 1024);
}

TEST(UdpSockets, ServerPortZeroTakesAnyPortInOneAttempt) {
  NetTest::FreshCapture capture;
  ScopedNetwork network(
      NetTest::Settings{{"sv_running", "1"}, {"net_enabled", "1"}, {"net_port", "0"}});
  EXPECT_GT(NetTest::CurrentPort(), 0);
  std::vector<std::string> lines = capture.Lines();
  // Each bind attempt logs one such line, so a count of one proves that the search did not go on
  // after the system picked a port.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("Opening IP socket") == 0; }),
            1);
}

TEST(UdpSockets, DatagramsOverBothFamilies) {
  ScopedNetwork network;
  for (const std::string& text : {"127.0.0.1:" + std::to_string(NetTest::CurrentPort()),
                                  "[::1]:" + std::to_string(NetTest::CurrentPort6())}) {
    SCOPED_TRACE(text);
    netadr_t self = NetTest::Address(text);
    const char payload[] = "datagram";
    // The length 8 leaves out the terminating zero of payload, which is why the received text
    // compares equal to the bare word.
    NET_SendPacket(NS_CLIENT, 8, payload, self);
    Packet packet;
    ASSERT_TRUE(NetTest::ReceiveWithin(packet));
    EXPECT_EQ(packet.Text(), "datagram");
    // The socket sends to itself, so the sender's address must equal the destination, port
    // included.
    EXPECT_TRUE(NET_CompareAdr(packet.from, self));
  }
}

TEST(UdpSockets, Ipv4OnlyDropsIpv6PacketsSilently) {
  NetTest::FreshCapture capture;
  ScopedNetwork network(NetTest::Settings{{"net_enabled", "1"}});
  EXPECT_FALSE(Logged(capture, "Opening IP6 socket"));
  NET_SendPacket(NS_CLIENT, 4, "ping", NetTest::Address("[::1]:27960"));
  Packet packet;
  // Absence can only be shown by waiting, so the wait is kept to 50 ms.
  EXPECT_FALSE(NetTest::ReceiveWithin(packet, std::chrono::milliseconds(50)));
  EXPECT_FALSE(Logged(capture, "Sys_SendPacket"));
}

TEST(UdpSockets, DatagramFillingTheBufferIsOversize) {
  NetTest::FreshCapture capture;
  ScopedNetwork network;
  netadr_t self = NetTest::SelfIpv4();
  std::vector<uint8_t> payload(100, 'x');
  // A datagram of 100 bytes fills the 100-byte buffer and cannot be told from a truncated one, so
  // it is dropped; 99 bytes leave one spare and arrive. Sending the long one first also shows that
  // the socket still delivers after a drop.
  for (int length : {100, 99}) {
    NET_SendPacket(NS_CLIENT, length, payload.data(), self);
    Packet packet(100);
    bool got = NetTest::ReceiveWithin(packet, std::chrono::milliseconds(500));
    EXPECT_EQ(got, length == 99) << length;
  }
  EXPECT_TRUE(Logged(capture, "Oversize packet from 127.0.0.1"));
}

TEST(UdpSockets, OverlongPacketIsRefusedBeforeSending) {
  NetTest::FreshCapture capture;
  ScopedNetwork network;
  // One byte over the limit of 32768 gives the 32769 in the expected message.
  std::vector<uint8_t> payload(Net::kMaxMessageLength + 1);
  NET_SendPacket(NS_CLIENT, int(payload.size()), payload.data(), NetTest::SelfIpv4());
  EXPECT_TRUE(Logged(capture, "NET_SendPacket: oversize packet of 32769 bytes discarded"));
}

TEST(UdpSockets, RestartReopensAndStaysUsable) {
  ScopedNetwork network;
  Cmd::ExecuteCommandLine("net_restart", false);
  // The address is read after the restart because reopening may yield a different port.
  netadr_t self = NetTest::SelfIpv4();
  NET_SendPacket(NS_CLIENT, 5, "again", self);
  Packet packet;
  ASSERT_TRUE(NetTest::ReceiveWithin(packet));
  EXPECT_EQ(packet.Text(), "again");
}

TEST(UdpSockets, MasterResolverHookRunsOnReconfigure) {
  // The resolver is a plain function pointer, so its lambda cannot capture and records into a
  // static vector instead. That vector outlives the test, hence the clear before use.
  static std::vector<int> masks;
  masks.clear();
  Net::SetMasterResolver([](int mask) { masks.push_back(mask); });
  {
    ScopedNetwork network;
    Cmd::ExecuteCommandLine("net_restart", false);
  }
  // The hook is removed only after the inner block has destroyed the network, so calls made during
  // construction, restart and teardown all count towards the three expected.
  Net::SetMasterResolver(nullptr);
  EXPECT_EQ(masks, std::vector<int>({0, 0, 0}));
}

TEST(UdpSockets, DisabledNetworkingOpensNothing) {
  ScopedNetwork network(NetTest::Settings{{"net_enabled", "0"}});
  EXPECT_FALSE(Net::Sockets().ip.Open());
  EXPECT_FALSE(Net::Sockets().ip6.Open());
  Packet packet;
  EXPECT_FALSE(NET_GetPacket(&packet.from, &packet.msg));
}

TEST(UdpSockets, EmptyMulticastGroupDisablesMulticast) {
  NetTest::FreshCapture capture;
  {
    ScopedNetwork network(NetTest::Settings{{"net_mcast6addr", ""}});
    EXPECT_TRUE(Logged(capture, "please set cvar net_mcast6addr to a sane value."));
    EXPECT_TRUE(Net::EnabledFlags() & Net::DISABLE_MULTICAST);
    // With the disable flag set, a join request must leave the multicast socket closed.
    NET_JoinMulticast6();
    EXPECT_FALSE(Net::MulticastOpen());
  }
  Cvar_Set("net_mcast6addr", "ff04::7665:6c61:7269:6e37");
  // Opening again with a usable group shows that the flag is worked out anew each time and does
  // not stick.
  ScopedNetwork restored;
  EXPECT_FALSE(Net::EnabledFlags() & Net::DISABLE_MULTICAST);
}

TEST(UdpSockets, LoopbackQueuesKeepTheNewestSixteen) {
  // The queue holds 16 packets, so sending 0 to 20 overwrites the oldest five and leaves 5 to 20
  // in order.
  for (int i = 0; i < 21; ++i) {
    std::string text = std::to_string(i);
    NET_SendPacket(NS_CLIENT, int(text.size()), text.data(), NetTest::Address("loopback"));
  }
  Packet packet;
  // What the client sends lands in the server's queue, so the client's own queue has nothing to
  // read.
  EXPECT_FALSE(NET_GetLoopPacket(NS_CLIENT, &packet.from, &packet.msg));
  std::vector<std::string> received;
  while (NET_GetLoopPacket(NS_SERVER, &packet.from, &packet.msg)) received.push_back(packet.Text());
  ASSERT_EQ(received.size(), 16u);
  EXPECT_EQ(received.front(), "5");
  EXPECT_EQ(received.back(), "20");
  EXPECT_EQ(packet.from.type, NA_LOOPBACK);
}

TEST(UdpSockets, LoopbackCarriesTheLargestMessage) {
  NetTest::FreshCapture capture;
  std::vector<uint8_t> big(Net::kMaxMessageLength, 0xAB);
  NET_SendPacket(NS_SERVER, int(big.size()), big.data(), NetTest::Address("loopback"));
  Packet packet;
  ASSERT_TRUE(NET_GetLoopPacket(NS_CLIENT, &packet.from, &packet.msg));
  EXPECT_EQ(packet.storage, big);

  // A reader with less room discards it with a notice instead of overrunning its storage.
  NET_SendPacket(NS_SERVER, int(big.size()), big.data(), NetTest::Address("loopback"));
  Packet small(1400);
  EXPECT_FALSE(NET_GetLoopPacket(NS_CLIENT, &small.from, &small.msg));
  EXPECT_TRUE(Logged(capture, "NET_GetLoopPacket: packet of 32768 bytes does not fit in 1400"));
}

}  // namespace
