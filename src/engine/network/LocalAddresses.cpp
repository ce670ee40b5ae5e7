// The list of local interface addresses, and the LAN test that uses their netmasks.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

#include "engine/core/Log.h"
#include "engine/network/NetAddress.h"

namespace Net {
namespace {

constexpr int kMaxLocalAddresses = 32;
constexpr int kInterfaceNameSize = 16;

struct LocalAddress {
  char interfaceName[kInterfaceNameSize];
  netadrtype_t type;
  sa_family_t family;
  sockaddr_storage address;
  sockaddr_storage netmask;
};

// Only the first localAddressCount entries are valid. NET_GetLocalAddress rebuilds them; the
// subnet test and NET_ShowIP read them.
LocalAddress localAddresses[kMaxLocalAddresses];
int localAddressCount = 0;

// Returns a pointer into the argument, in network byte order. The family selects the layout, for
// netmasks too, so a mask must have its family set before it comes here.
const uint8_t* AddressBytes(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET6) {
    return reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr.s6_addr;
  }
  return reinterpret_cast<const uint8_t*>(
      &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr);
}

// The caller has checked that a slot is left and that name, address and netmask are not null. size
// must match the address family.
void AddLocalAddress(const ifaddrs& entry, netadrtype_t type, size_t size) {
  LocalAddress& local = localAddresses[localAddressCount++];
  std::strncpy(local.interfaceName, entry.ifa_name, sizeof(local.interfaceName) - 1);
  // strncpy writes no terminator when the name has 15 or more characters.
  local.interfaceName[sizeof(local.interfaceName) - 1] = '\0';
  local.type = type;
  local.family = entry.ifa_addr->sa_family;
  // Slots are reused on a refresh, so both are zeroed before a copy that fills only part of them.
  local.address = sockaddr_storage{};
  local.netmask = sockaddr_storage{};
  std::memcpy(&local.address, entry.ifa_addr, size);
  std::memcpy(&local.netmask, entry.ifa_netmask, size);
  // Some systems leave the family of a netmask unset.
  local.netmask.ss_family = local.family;
}

// Takes only NA_IP and NA_IP6 addresses; any type but NA_IP is read as 16 bytes.
bool InLocalSubnet(const netadr_t& address) {
  const uint8_t* bytes = address.type == NA_IP ? address.ip : address.ip6;
  int length = address.type == NA_IP ? 4 : 16;
  for (int i = 0; i < localAddressCount; ++i) {
    const LocalAddress& local = localAddresses[i];
    if (local.type != address.type) continue;
    const uint8_t* own = AddressBytes(local.address);
    const uint8_t* mask = AddressBytes(local.netmask);
    bool same = true;
    // XOR leaves the differing bits and the mask drops those of the host part. With own byte 20
    // and mask 240, byte 30 gives 10 & 240 = 0 and matches, while 40 gives 60 & 240 = 48 and does
    // not.
    for (int b = 0; b < length && same; ++b) same = ((bytes[b] ^ own[b]) & mask[b]) == 0;
    if (same) return true;
  }
  return false;
}

}  // namespace
}  // namespace Net

void NET_GetLocalAddress() {
  // Reset before the query, so a failure leaves an empty list and the LAN test falls back on the
  // fixed ranges alone.
  Net::localAddressCount = 0;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    Log::Notice("NET_GetLocalAddress: Unable to get list of network interfaces: %s",
                NET_ErrorString());
    return;
  }
  int flags = Net::EnabledFlags();
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (Net::localAddressCount >= Net::kMaxLocalAddresses) break;
    // getifaddrs may report interfaces without an address or netmask, so the pointers are checked
    // before the family is read.
    if (!(entry->ifa_flags & IFF_UP) || entry->ifa_addr == nullptr ||
        entry->ifa_netmask == nullptr || entry->ifa_name == nullptr) {
      continue;
    }
    int family = entry->ifa_addr->sa_family;
    if (family == AF_INET && (flags & Net::ENABLE_IPV4)) {
      Net::AddLocalAddress(*entry, NA_IP, sizeof(sockaddr_in));
    } else if (family == AF_INET6 && (flags & Net::ENABLE_IPV6)) {
      Net::AddLocalAddress(*entry, NA_IP6, sizeof(sockaddr_in6));
    }
  }
  // The entries were copied by value, so nothing in the list points into this memory.
  freeifaddrs(list);
  NET_ShowIP();
}

void NET_ShowIP() {
  for (int i = 0; i < Net::localAddressCount; ++i) {
    const Net::LocalAddress& local = Net::localAddresses[i];
    char text[Net::kAddressTextSize];
    Sys_SockaddrToString(text, sizeof(text), reinterpret_cast<const sockaddr*>(&local.address));
    Log::Notice(local.type == NA_IP ? "IP: %s" : "IP6: %s", text);
  }
}

bool Sys_IsLANAddress(const netadr_t& given) {
  netadr_t address = Net::ChosenForm(given);
  switch (address.type) {
    case NA_LOOPBACK:
      return true;
    case NA_IP: {
      const uint8_t* ip = address.ip;
      if (ip[0] == 10 || ip[0] == 127) return true;
      // Second bytes 16 to 31 share their top four bits, which makes this a 12-bit prefix.
      if (ip[0] == 172 && ip[1] >= 16 && ip[1] <= 31) return true;
      if (ip[0] == 192 && ip[1] == 168) return true;
      break;
    }
    case NA_IP6: {
      const uint8_t* ip6 = address.ip6;
      // A 10-bit prefix: the mask 0xC0 accepts second bytes 0x80 to 0xBF.
      if (ip6[0] == 0xFE && (ip6[1] & 0xC0) == 0x80) return true;  // link-local
      if ((ip6[0] & 0xFE) == 0xFC) return true;                    // unique local
      break;
    }
    // Other types stop here, because the subnet test would read them as IPv6.
    default:
      return false;
  }
  return Net::InLocalSubnet(address);
}
