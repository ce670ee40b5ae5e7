/*
 * Turns address text into netadr_t records and back, converts them to and from socket addresses,
 * and compares them. Text is split into host and port, the host is resolved into a socket address,
 * and that becomes the record, to which the port is added last. A dual address is first reduced to
 * one family by ChosenForm, so printing, sending and comparing agree on which form it stands for.
 * That choice and the pick among lookup results both follow the enabled flags, the state shared
 * between threads here.
 */
#include "engine/network/NetAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/network/SocketState.h"

namespace Net {
namespace {

constexpr int kDefaultEnabledFlags = ENABLE_IPV4 | ENABLE_IPV6;

// Relaxed order is enough because the value stands alone: no other data is published through it.
std::atomic<int> enabledFlags{kDefaultEnabledFlags};

// The result points into the list, so it must be used before freeaddrinfo.
const addrinfo* FirstOfFamily(const addrinfo* list, int family) {
  for (; list != nullptr; list = list->ai_next) {
    if (list->ai_family == family) return list;
  }
  return nullptr;
}

// The result "net_enabled" prefers when any family will do.
const addrinfo* PreferredResult(const addrinfo* list) {
  // One read serves the whole choice, so a change on another thread cannot mix two settings. Flags
  // 3 try IPv4 and then IPv6, flags 7 the reverse, and flags 5 accept IPv4 alone, since priority
  // does not enable a family.
  int flags = EnabledFlags();
  bool ipv4 = (flags & ENABLE_IPV4) != 0;
  bool ipv6 = (flags & ENABLE_IPV6) != 0;
  const addrinfo* chosen = nullptr;
  if (flags & PRIORITIZE_IPV6) {
    if (ipv6) chosen = FirstOfFamily(list, AF_INET6);
    if (chosen == nullptr && ipv4) chosen = FirstOfFamily(list, AF_INET);
  } else {
    if (ipv4) chosen = FirstOfFamily(list, AF_INET);
    if (chosen == nullptr && ipv6) chosen = FirstOfFamily(list, AF_INET6);
  }
  return chosen;
}

}  // namespace

int EnabledFlags() { return enabledFlags.load(std::memory_order_relaxed); }

void SetEnabledFlags(int flags) { enabledFlags.store(flags, std::memory_order_relaxed); }

netadr_t ChosenForm(const netadr_t& address) {
  if (address.type != NA_IP_DUAL) return address;
  int flags = EnabledFlags();
  // IPv6 wins when it is the sole enabled family or has priority: flags 2 and 7 give NA_IP6, flags
  // 3 and 5 give NA_IP. With neither family enabled the result is NA_IP.
  bool useIpv6 = (flags & ENABLE_IPV6) && (!(flags & ENABLE_IPV4) || (flags & PRIORITIZE_IPV6));
  netadr_t chosen = address;
  chosen.type = useIpv6 ? NA_IP6 : NA_IP;
  chosen.port = useIpv6 ? address.port6 : address.port4;
  return chosen;
}

std::string AddressToString(const netadr_t& address, bool withPort) {
  netadr_t chosen = ChosenForm(address);
  switch (chosen.type) {
    case NA_LOOPBACK:
      return "loopback";
    case NA_BOT:
      return "bot";
    case NA_IP:
    case NA_IP6:
      break;
    default:
      return "";
  }
  sockaddr_storage socketAddress;
  NetadrToSockaddr(&chosen, reinterpret_cast<sockaddr*>(&socketAddress));
  char host[kAddressTextSize];
  Sys_SockaddrToString(host, sizeof(host), reinterpret_cast<sockaddr*>(&socketAddress));
  if (!withPort) return host;
  int port = ntohs(chosen.port);
  // The brackets separate the port from the colons inside the address, and SplitHostPort reads
  // this form back.
  if (chosen.type == NA_IP6) return Str::Format("[%s]:%d", host, port);
  return Str::Format("%s:%d", host, port);
}

HostAndPort SplitHostPort(std::string_view text) {
  // The cut leaves 1023 characters, which fit NET_StringToAdr's buffers with their terminator.
  text = text.substr(0, kMaxAddressText - 1);
  HostAndPort result{text, {}, false};
  // The port follows "]:"; host is what comes before the bracket.
  auto splitAtBracket = [&](std::string_view rest) {
    size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      result.host = rest;
      return;
    }
    result.host = rest.substr(0, close);
    if (close + 1 < rest.size() && rest[close + 1] == ':') {
      result.port = rest.substr(close + 2);
      result.hasPort = true;
    }
  };
  // "[fe80::1]:27960" gives host "fe80::1" and port "27960"; without the "]:" there is no port.
  if (!text.empty() && text[0] == '[') {
    splitAtBracket(text.substr(1));
  } else if (std::count(text.begin(), text.end(), ':') < 2) {
    size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
      result.host = text.substr(0, colon);
      result.port = text.substr(colon + 1);
      result.hasPort = true;
    }
  } else {
    // Two or more colons mean an IPv6 literal, whose last colon cannot be told from a port
    // separator. "fe80::1" has no bracket and so stays whole as the host.
    splitAtBracket(text);
  }
  return result;
}

}  // namespace Net

int NET_StringToAdr(const char* text, netadr_t* address, netadrtype_t family) {
  if (std::strcmp(text, "loopback") == 0) {
    *address = netadr_t{};
    address->type = NA_LOOPBACK;
    return 1;
  }
  Net::HostAndPort parts = Net::SplitHostPort(text);
  char host[Net::kMaxAddressText];
  // The views are not null-terminated, so host and port are copied before the C functions see
  // them.
  size_t hostLength = std::min(parts.host.size(), sizeof(host) - 1);
  std::memcpy(host, parts.host.data(), hostLength);
  host[hostLength] = '\0';

  sa_family_t lookupFamily = family == NA_IP ? AF_INET : family == NA_IP6 ? AF_INET6 : AF_UNSPEC;
  sockaddr_storage socketAddress;
  if (!Sys_StringToSockaddr(host, reinterpret_cast<sockaddr*>(&socketAddress),
                            sizeof(socketAddress), lookupFamily)) {
    *address = netadr_t{};
    address->type = NA_BAD;
    return 0;
  }
  SockaddrToNetadr(reinterpret_cast<sockaddr*>(&socketAddress), address);
  if (!parts.hasPort) {
    // The lookup named no service, so the converted port carries nothing useful and is replaced on
    // both paths.
    address->port = htons(Net::kDefaultPort);
    return 2;
  }
  char port[Net::kMaxAddressText];
  size_t portLength = std::min(parts.port.size(), sizeof(port) - 1);
  std::memcpy(port, parts.port.data(), portLength);
  port[portLength] = '\0';
  // strtol stops at the first character that is not a digit, so "27961x" gives 27961 and an empty
  // port gives 0.
  address->port = htons(uint16_t(std::strtol(port, nullptr, 10)));
  return 1;
}

bool Sys_StringToSockaddr(const char* host, sockaddr* out, std::size_t size, sa_family_t family) {
  // After a failed lookup the family stays zero, which SockaddrToNetadr turns into NA_BAD.
  std::memset(out, 0, size);
  addrinfo hints{};
  hints.ai_family = family;
  // Without a socket type, getaddrinfo may list each address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* results = nullptr;
  int error = getaddrinfo(host, nullptr, &hints, &results);
  if (error != 0) {
    int flags = Net::EnabledFlags();
    bool bothEnabled = (flags & Net::ENABLE_IPV4) && (flags & Net::ENABLE_IPV6);
    // With a family requested while both are enabled the caller goes on to try the other one.
    if (family == AF_UNSPEC || !bothEnabled) {
      Log::Notice("Sys_StringToSockaddr: Error resolving %s: %s", host, gai_strerror(error));
    }
    return false;
  }
  const addrinfo* chosen =
      family != AF_UNSPEC ? Net::FirstOfFamily(results, family) : Net::PreferredResult(results);
  if (chosen != nullptr) {
    std::memcpy(out, chosen->ai_addr, std::min<std::size_t>(chosen->ai_addrlen, size));
  } else {
    Log::Notice("Sys_StringToSockaddr: Error resolving %s: No address of required type found.",
                host);
  }
  // The chosen entry belongs to this list, so it is freed only after the copy; the return tests
  // the pointer without following it.
  freeaddrinfo(results);
  return chosen != nullptr;
}

// Ports are in network order on both sides and are copied without swapping.
void NetadrToSockaddr(const netadr_t* address, sockaddr* out) {
  netadr_t chosen = Net::ChosenForm(*address);
  auto toIpv4 = [&](const uint8_t* ip) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = chosen.port;
    std::memcpy(&v4.sin_addr, ip, 4);
    std::memcpy(out, &v4, sizeof(v4));
  };
  auto toIpv6 = [&](const uint8_t* ip6, uint32_t scope) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = chosen.port;
    std::memcpy(&v6.sin6_addr, ip6, 16);
    v6.sin6_scope_id = scope;
    std::memcpy(out, &v6, sizeof(v6));
  };
  // Clears the larger IPv6 size whatever the type, so out needs that room even for IPv4. Types
  // without a socket form, such as NA_BOT, leave family zero.
  std::memset(out, 0, sizeof(sockaddr_in6));
  switch (chosen.type) {
    case NA_BROADCAST: {
      const uint8_t all[4] = {255, 255, 255, 255};
      toIpv4(all);
      break;
    }
    case NA_IP:
      toIpv4(chosen.ip);
      break;
    case NA_IP6:
      toIpv6(chosen.ip6, chosen.scope_id);
      break;
    case NA_MULTICAST6:
      // The scope is zero because NET_JoinMulticast6 sets a configured interface on the socket
      // itself.
      toIpv6(Net::MulticastGroupAddress(), 0);
      break;
    default:
      break;
  }
}

void SockaddrToNetadr(const sockaddr* in, netadr_t* address) {
  if (in->sa_family == AF_INET) {
    sockaddr_in v4;
    // Copying into a local structure avoids relying on the alignment or real type of the caller's
    // buffer.
    std::memcpy(&v4, in, sizeof(v4));
    *address = netadr_t{};
    address->type = NA_IP;
    std::memcpy(address->ip, &v4.sin_addr, 4);
    address->port = v4.sin_port;
  } else if (in->sa_family == AF_INET6) {
    NET_Sockaddr6ToNetadr(in, address);
  } else {
    *address = netadr_t{};
    address->type = NA_BAD;
  }
}

void NET_Sockaddr6ToNetadr(const sockaddr* in, netadr_t* address) {
  sockaddr_in6 v6;
  std::memcpy(&v6, in, sizeof(v6));
  *address = netadr_t{};
  address->type = NA_IP6;
  std::memcpy(address->ip6, &v6.sin6_addr, 16);
  address->port = v6.sin6_port;
  address->scope_id = v6.sin6_scope_id;
}

void Sys_SockaddrToString(char* out, std::size_t size, const sockaddr* in) {
  socklen_t length = in->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  // The numeric flag prevents a reverse DNS lookup, which could block.
  if (getnameinfo(in, length, out, socklen_t(size), nullptr, 0, NI_NUMERICHOST) != 0 && size > 0) {
    out[0] = '\0';
  }
}

// The next call overwrites the text, so two addresses in one log line need a copy of the first.
const char* NET_AdrToString(const netadr_t& address) {
  static char text[Net::kAddressTextSize];
  std::string printed = Net::AddressToString(address);
  size_t length = std::min(printed.size(), sizeof(text) - 1);
  std::memcpy(text, printed.data(), length);
  text[length] = '\0';
  return text;
}

// Ports and IPv6 scope are ignored. Reducing both sides first lets a dual address match a plain
// one: with flags 3 it equals an NA_IP address with the same four bytes. Types without a case,
// bots included, never match, even against themselves.
bool NET_CompareBaseAdr(const netadr_t& a, const netadr_t& b) {
  netadr_t first = Net::ChosenForm(a);
  netadr_t second = Net::ChosenForm(b);
  if (first.type != second.type) return false;
  switch (first.type) {
    case NA_LOOPBACK:
      return true;
    case NA_IP:
      return std::memcmp(first.ip, second.ip, sizeof(first.ip)) == 0;
    case NA_IP6:
      return std::memcmp(first.ip6, second.ip6, sizeof(first.ip6)) == 0;
    default:
      Log::Notice("NET_CompareBaseAdr: bad address type");
      return false;
  }
}

bool NET_CompareAdr(const netadr_t& a, const netadr_t& b) {
  if (!NET_CompareBaseAdr(a, b)) return false;
  netadr_t first = Net::ChosenForm(a);
  // Both types are equal by now, so testing one is enough; loopback has no port to compare.
  if (first.type == NA_IP || first.type == NA_IP6) return first.port == Net::ChosenForm(b).port;
  return true;
}

const char* NET_ErrorString() {
  int error = errno;
  return error == 0 ? "NO ERROR" : std::strerror(error);
}
