// Addresses of peers: the record, text to address and back, comparisons, the conversion to and
// from socket addresses, the local interface list and the LAN test.
//
// Thread rules: NET_StringToAdr, Sys_StringToSockaddr, the conversions and Net::AddressToString use
// only local storage and may run on any thread (the DNS resolver thread calls them).
// NET_AdrToString returns a static buffer, and the local address list is unguarded: main thread
// only.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum netadrtype_t : int32_t {
  NA_BOT = 0,        // a bot client; never sent to
  NA_BAD = 1,        // a failed lookup; never sent to
  NA_LOOPBACK = 2,   // the in-process queues between the local client and listen server
  NA_BROADCAST = 3,  // IPv4 255.255.255.255 with port
  NA_IP = 4,
  NA_IP6 = 5,
  NA_IP_DUAL = 6,     // one host known by both forms: ip with port4, ip6 with port6
  NA_MULTICAST6 = 7,  // the IPv6 LAN multicast group with port
};

// Ports are in network byte order.
struct netadr_t {
  netadrtype_t type;
  uint8_t ip[4];
  uint8_t ip6[16];
  uint16_t port;
  uint16_t port4;
  uint16_t port6;
  uint32_t scope_id;
};

namespace Net {

constexpr int kDefaultPort = 27960;

// Bits of "net_enabled".
enum : int {
  ENABLE_IPV4 = 1,
  ENABLE_IPV6 = 2,
  PRIORITIZE_IPV6 = 4,
  DISABLE_MULTICAST = 8,
};

// "net_enabled" as the socket layer last applied it (its default before that). The cvar is
// latched, so this changes only when the sockets are configured; any thread may read it.
int EnabledFlags();
void SetEnabledFlags(int flags);

// The form a dual address stands for under the current "net_enabled": NA_IP with port4, or NA_IP6
// with port6. Any other address comes back unchanged.
netadr_t ChosenForm(const netadr_t& address);

// Numeric host, with the port when asked ("[fe80::1]:27960" for IPv6); "loopback", "bot", or an
// empty string for the kinds without a text form.
std::string AddressToString(const netadr_t& address, bool withPort = false);

// Room for the numeric text of any socket address.
constexpr std::size_t kAddressTextSize = 48;
// Longest address text NET_StringToAdr looks at; the rest is cut off.
constexpr std::size_t kMaxAddressText = 1024;

// Where NET_StringToAdr finds the host and the port in a text: "[host]:port", "host:port" with at
// most one colon, or a bare IPv6 literal. Both views point into text; hasPort is false when the
// text names no port.
struct HostAndPort {
  std::string_view host;
  std::string_view port;
  bool hasPort;
};
HostAndPort SplitHostPort(std::string_view text);

}  // namespace Net

// 0 on failure (type NA_BAD), 1 with the port given in the text, 2 with the default port. The
// requested type NA_IP or NA_IP6 restricts the lookup to that family; anything else allows both.
int NET_StringToAdr(const char* text, netadr_t* address, netadrtype_t family);
// Resolves a host name or literal; family is AF_INET, AF_INET6 or AF_UNSPEC. Copies at most size
// bytes of the chosen result.
bool Sys_StringToSockaddr(const char* host, sockaddr* out, std::size_t size, sa_family_t family);
// out needs the room of a sockaddr_in6 (or more: callers use sockaddr_storage).
void NetadrToSockaddr(const netadr_t* address, sockaddr* out);
// Any family other than IPv4 and IPv6 gives NA_BAD.
void SockaddrToNetadr(const sockaddr* in, netadr_t* address);
void NET_Sockaddr6ToNetadr(const sockaddr* in, netadr_t* address);
// Numeric host text in out (Net::kAddressTextSize bytes); empty when it cannot be formatted.
void Sys_SockaddrToString(char* out, std::size_t size, const sockaddr* in);
const char* NET_AdrToString(const netadr_t& address);

bool NET_CompareBaseAdr(const netadr_t& a, const netadr_t& b);
bool NET_CompareAdr(const netadr_t& a, const netadr_t& b);
bool Sys_IsLANAddress(const netadr_t& address);

// Rebuilds the list of local interface addresses and logs it.
void NET_GetLocalAddress();
void NET_ShowIP();
// Text of the current errno, or "NO ERROR".
const char* NET_ErrorString();
