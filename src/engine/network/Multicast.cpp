// The IPv6 LAN multicast group that a listen server joins so that clients find it.
#include <net/if.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "engine/core/Log.h"
#include "engine/network/SocketState.h"
#include "engine/network/UdpSockets.h"

namespace Net {
namespace {

// The join passes this text to NET_IP6Socket when it needs a socket of its own. A text that fails
// to resolve leaves the previous one in place.
std::string groupText;

}  // namespace

// Multicast either shares the main IPv6 socket, marked by the flag because no second descriptor
// exists, or has its own socket.
bool MulticastOpen() {
  const SocketState& state = Sockets();
  return state.multicastOnIp6 || state.multicast.Open();
}

int SeparateMulticastFd() { return Sockets().multicast.Get(); }

bool ConfigureMulticastGroup(const char* text, const char* interfaceName) {
  sockaddr_in6 group{};
  // Resolving comes before any store, so a failure leaves the configured group untouched.
  if (!Sys_StringToSockaddr(text, reinterpret_cast<sockaddr*>(&group), sizeof(group), AF_INET6)) {
    return false;
  }
  SocketState& state = Sockets();
  state.group.ipv6mr_multiaddr = group.sin6_addr;
  // Index 0 leaves the interface to the system; if_nametoindex also returns 0 for an unknown name.
  state.group.ipv6mr_interface = interfaceName[0] != '\0' ? if_nametoindex(interfaceName) : 0;
  groupText = text;
  return true;
}

const uint8_t* MulticastGroupAddress() { return Sockets().group.ipv6mr_multiaddr.s6_addr; }

}  // namespace Net

void NET_JoinMulticast6() {
  Net::SocketState& state = Net::Sockets();
  if (!state.ip6.Open() || Net::MulticastOpen() || (Net::EnabledFlags() & Net::DISABLE_MULTICAST)) {
    return;
  }
  const in6_addr& bound = state.boundIp6.sin6_addr;
  // A socket bound to the wildcard or to a multicast address (first byte 0xFF) can receive group
  // datagrams itself. One bound to a unicast address does not get them, hence the second socket on
  // the same port.
  if (IN6_IS_ADDR_UNSPECIFIED(&bound) || bound.s6_addr[0] == 0xFF) {
    state.multicastOnIp6 = true;
  } else {
    int error = 0;
    int fd =
        NET_IP6Socket(Net::groupText.c_str(), ntohs(state.boundIp6.sin6_port), nullptr, &error);
    if (fd == -1) {
      state.multicastOnIp6 = true;
    } else {
      state.multicast.Reset(fd);
    }
  }
  int fd = state.multicastOnIp6 ? state.ip6.Get() : state.multicast.Get();

  if (state.group.ipv6mr_interface != 0 &&
      setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &state.group.ipv6mr_interface,
                 sizeof(state.group.ipv6mr_interface)) == -1) {
    Log::Notice("NET_JoinMulticast6: Couldn't set scope on multicast socket: %s",
                NET_ErrorString());
    // A separate socket is given up here, while the shared one still carries ordinary traffic, so
    // it stays open and the join goes ahead.
    if (!state.multicastOnIp6) {
      state.multicast.Reset();
      return;
    }
  }
  if (setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &state.group, sizeof(state.group)) == -1) {
    Log::Notice("NET_JoinMulticast6: Couldn't join multicast group: %s", NET_ErrorString());
    if (!state.multicastOnIp6) state.multicast.Reset();
  }
}

void NET_LeaveMulticast6() {
  Net::SocketState& state = Net::Sockets();
  if (state.multicastOnIp6) {
    // The shared socket stays open, so its membership must be dropped explicitly. The group record
    // must still hold what the join used.
    setsockopt(state.ip6.Get(), IPPROTO_IPV6, IPV6_LEAVE_GROUP, &state.group, sizeof(state.group));
    state.multicastOnIp6 = false;
  } else {
    state.multicast.Reset();
  }
}
