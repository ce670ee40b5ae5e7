// A second process for the transport tests: it configures its own sockets and answers
// out-of-band packets, either on loopback or as a listen server on the LAN multicast group.
//
//   net_transport_peer echo                answers "echo <text>" to every packet, until "quit"
//   net_transport_peer lan-server IFACE IP6  joins the group on IFACE, answers one "getinfo"
//   net_transport_peer lan-client IFACE    asks the group until a server answers
//
// It prints "port <IPv4 port> <IPv6 port>" once its sockets are open, and one line per answer.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "engine/core/CvarRegistry.h"
#include "engine/network/Message.h"
#include "engine/network/OutOfBand.h"
#include "engine/network/UdpSockets.h"

namespace {

constexpr auto kLifetime = std::chrono::seconds(20);
constexpr auto kQueryInterval = std::chrono::milliseconds(200);

struct Received {
  uint8_t storage[Net::kMaxMessageLength];
  msg_t msg;
  netadr_t from;
};

// The text of the next out-of-band packet, or false when the lifetime ran out first.
bool NextText(Received& packet, std::string& text, std::chrono::steady_clock::time_point deadline) {
  while (std::chrono::steady_clock::now() < deadline) {
    MSG_Init(&packet.msg, packet.storage, sizeof(packet.storage));
    if (!NET_GetPacket(&packet.from, &packet.msg)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (packet.msg.cursize < Net::kOOBHeaderLength ||
        std::memcmp(packet.storage, Net::OOBHeader().data(), Net::kOOBHeaderLength) != 0) {
      continue;
    }
    text.assign(reinterpret_cast<char*>(packet.storage) + Net::kOOBHeaderLength,
                size_t(packet.msg.cursize - Net::kOOBHeaderLength));
    return true;
  }
  return false;
}

void Open(const char* enabled) {
  Cvar_Set("net_enabled", enabled);
  NET_Config(true);
  std::printf("port %s %s\n", Cvar_VariableString("net_currentPort"),
              Cvar_VariableString("net_currentPort6"));
  std::fflush(stdout);
}

int Echo() {
  Cvar_Set("net_port", "0");
  Open("3");
  auto deadline = std::chrono::steady_clock::now() + kLifetime;
  Received packet;
  std::string text;
  while (NextText(packet, text, deadline)) {
    Net::OutOfBandPrint(NS_SERVER, packet.from, "echo %s", text);
    if (text == "quit") return 0;
  }
  return 1;
}

int LanServer(const char* interfaceName, const char* bindAddress) {
  Cvar_Set("sv_running", "1");
  Cvar_Set("net_mcast6iface", interfaceName);
  Cvar_Set("net_ip6", bindAddress);
  Open("2");
  NET_JoinMulticast6();
  auto deadline = std::chrono::steady_clock::now() + kLifetime;
  Received packet;
  std::string text;
  while (NextText(packet, text, deadline)) {
    if (text.rfind("getinfo", 0) != 0) continue;
    Net::OutOfBandPrint(NS_SERVER, packet.from, "infoResponse %s", text.substr(8));
    std::printf("asked by %s\n", Net::AddressToString(packet.from, true).c_str());
    std::fflush(stdout);
    NET_LeaveMulticast6();
    return 0;
  }
  return 1;
}

int LanClient(const char* interfaceName) {
  Cvar_Set("net_mcast6iface", interfaceName);
  Open("2");
  netadr_t group{};
  group.type = NA_MULTICAST6;
  group.port = htons(Net::kDefaultPort);
  auto deadline = std::chrono::steady_clock::now() + kLifetime;
  Received packet;
  std::string text;
  while (std::chrono::steady_clock::now() < deadline) {
    Net::OutOfBandPrint(NS_CLIENT, group, "getinfo lan-probe");
    if (NextText(packet, text, std::chrono::steady_clock::now() + kQueryInterval)) {
      std::printf("reply from %s: %s\n", Net::AddressToString(packet.from, true).c_str(),
                  text.c_str());
      std::fflush(stdout);
      return 0;
    }
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "echo") return Echo();
  if (mode == "lan-server" && argc == 4) return LanServer(argv[2], argv[3]);
  if (mode == "lan-client" && argc == 3) return LanClient(argv[2]);
  std::fprintf(stderr,
               "usage: net_transport_peer echo | lan-server IFACE IP6 | lan-client IFACE\n");
  return 2;
}
