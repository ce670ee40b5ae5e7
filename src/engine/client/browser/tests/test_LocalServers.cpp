// The LAN scan on the machine's own network: test sockets on the four game ports read what
// "localservers" sends, and a server process on the first of them is found and pinged by the
// test game's menu. The ports are shared by the whole machine: CTest runs these tests under one
// resource lock, and a step whose delivery the host does not offer is skipped with the reason.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/client/browser/ServerBrowser.h"
#include "engine/client/tests/ServerProcesses.h"
#include "engine/core/CvarRegistry.h"
#include "engine/network/tests/NetTestSupport.h"

namespace {

using namespace std::chrono_literals;

constexpr int kFirstPort = 27960;
constexpr int kPorts = 4;
constexpr std::string_view kLanQuery = "\xff\xff\xff\xffgetinfo xxx";
constexpr const char* kGroup = "ff04::7665:6c61:7269:6e37";

class Socket {
 public:
  explicit Socket(int family) : fd_(socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int Fd() const { return fd_; }

  // Every datagram until none has come for the wait.
  std::vector<std::string> ReceiveAll(std::chrono::milliseconds wait) const {
    std::vector<std::string> packets;
    pollfd entry{fd_, POLLIN, 0};
    char buffer[2048];
    while (poll(&entry, 1, int(wait.count())) > 0) {
      const long got = recv(fd_, buffer, sizeof(buffer), 0);
      if (got < 0) break;
      packets.emplace_back(buffer, std::size_t(got));
    }
    return packets;
  }

 private:
  int fd_;
};

// A socket on the port of every IPv4 address, as a server there is.
std::unique_ptr<Socket> Ipv4Listener(int port) {
  auto listener = std::make_unique<Socket>(AF_INET);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(uint16_t(port));
  if (bind(listener->Fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    return nullptr;
  }
  return listener;
}

// A socket on the port of every IPv6 address, in the engine's LAN multicast group.
std::unique_ptr<Socket> Ipv6Listener(int port) {
  auto listener = std::make_unique<Socket>(AF_INET6);
  const int on = 1;
  setsockopt(listener->Fd(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  address.sin6_port = htons(uint16_t(port));
  if (bind(listener->Fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    return nullptr;
  }
  ipv6_mreq group{};
  inet_pton(AF_INET6, kGroup, &group.ipv6mr_multiaddr);
  if (setsockopt(listener->Fd(), IPPROTO_IPV6, IPV6_JOIN_GROUP, &group, sizeof(group)) != 0) {
    return nullptr;
  }
  return listener;
}

// Whether a datagram to the broadcast address, or to the group, comes back to the host's own
// socket: it does where the host has a route for it.
bool Delivered(const Socket& listener, int family, int port) {
  Socket sender(family);
  const int on = 1;
  setsockopt(sender.Fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
  sockaddr_storage to{};
  socklen_t size = 0;
  if (family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_BROADCAST);
    v4->sin_port = htons(uint16_t(port));
    size = sizeof(*v4);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&to);
    v6->sin6_family = AF_INET6;
    inet_pton(AF_INET6, kGroup, &v6->sin6_addr);
    v6->sin6_port = htons(uint16_t(port));
    size = sizeof(*v6);
  }
  if (sendto(sender.Fd(), "probe", 5, 0, reinterpret_cast<sockaddr*>(&to), size) != 5) {
    return false;
  }
  return listener.ReceiveAll(500ms) == std::vector<std::string>{"probe"};
}

TEST(LocalServers, TheScanReachesTheFourGamePortsTwiceByBroadcastAndMulticast) {
  std::vector<std::unique_ptr<Socket>> ipv4, ipv6;
  for (int i = 0; i < kPorts; ++i) {
    ipv4.push_back(Ipv4Listener(kFirstPort + i));
    ipv6.push_back(Ipv6Listener(kFirstPort + i));
    ASSERT_NE(ipv4.back(), nullptr) << "UDP port " << kFirstPort + i << " is taken";
  }
  const bool broadcasts = Delivered(*ipv4[0], AF_INET, kFirstPort);
  const bool multicasts = ipv6[0] != nullptr && Delivered(*ipv6[0], AF_INET6, kFirstPort);
  if (!broadcasts && !multicasts) {
    GTEST_SKIP() << "this host delivers neither IPv4 broadcasts nor IPv6 multicasts to itself";
  }

  NetTest::ScopedNetwork network;
  CL_InitServerBrowser();
  CL_LocalServers_f();
  for (int i = 0; i < kPorts; ++i) {
    SCOPED_TRACE(kFirstPort + i);
    const std::vector<std::string> twice(2, std::string(kLanQuery));
    if (broadcasts) {
      EXPECT_EQ(ipv4[std::size_t(i)]->ReceiveAll(200ms), twice);
    }
    if (multicasts) {
      EXPECT_EQ(ipv6[std::size_t(i)]->ReceiveAll(200ms), twice);
    }
  }
  if (!broadcasts) std::cout << "IPv4 broadcasts are not delivered here: not checked\n";
  if (!multicasts) std::cout << "IPv6 multicasts are not delivered here: not checked\n";
}

TEST(LocalServers, AServerOnTheFirstGamePortIsFoundAndPinged) {
  {
    std::unique_ptr<Socket> probe = Ipv4Listener(kFirstPort);
    ASSERT_NE(probe, nullptr) << "UDP port " << kFirstPort << " is taken";
    if (!Delivered(*probe, AF_INET, kFirstPort)) {
      GTEST_SKIP() << "this host does not deliver IPv4 broadcasts to itself";
    }
  }
  ClientTest::ServerProcess server = ClientTest::StartServerProcess(
      {"-set", "net_port", std::to_string(kFirstPort), "-set", "net_ip", "0.0.0.0", "-set",
       "net_enabled", "1", "-set", "sv_networkScope", "2", "-set", "sv_hostname", "LanParty"});
  ASSERT_EQ(server.address, "127.0.0.1:" + std::to_string(kFirstPort));
  std::unique_ptr<TestSupport::EngineProcess> player =
      ClientTest::StartPlayerProcess({"-set", "net_ip", "0.0.0.0", "-set", "net_enabled", "1"});
  std::string list;
  for (int attempt = 0; attempt < 10 && list.find("\\hostname\\LanParty\\") == std::string::npos;
       ++attempt) {
    const std::size_t offset = player->Log().size();
    player->Write("localservers\n");
    std::this_thread::sleep_for(200ms);
    player->Write("cg_browse 0\n");
    ClientTest::WaitForLogDraining(*player, offset, "\\gamename\\", {server.engine.get()}, 2000);
    list = player->Log().substr(offset);
  }
  EXPECT_NE(list.find("\\hostname\\LanParty\\"), std::string::npos) << player->Log();
  EXPECT_NE(list.find("\\mapname\\demo\\"), std::string::npos) << list;
}

}  // namespace
