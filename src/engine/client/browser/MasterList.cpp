// Server lists from master servers: the "globalservers" query and the masters' answers, with the
// IPv4/IPv6 address pairs a master knows merged into one entry per server.
#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/client/browser/ServerBrowser.h"
#include "engine/client/browser/ServerList.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/network/Message.h"
#include "engine/network/OutOfBand.h"

namespace {

using Browser::browserLog;

constexpr int kMasters = 5;
// Fills in for an sv_master cvar that names no port.
constexpr uint16_t kDefaultMasterPort = 27950;
constexpr std::size_t kMaxQuery = 1023;
// New addresses taken from one packet.
constexpr int kMaxPacketServers = 256;
// '\\', then 4 address bytes and the port; '/', then 16 and the port: one byte more must follow.
constexpr std::ptrdiff_t kIpv4Entry = 7;
// An entry at the very end of the packet is taken only if some byte follows it. An IPv4 entry thus
// needs 8 bytes from its delimiter on, and an IPv6 entry 20.
constexpr std::ptrdiff_t kIpv6Entry = 19;
// 4-byte IPv4 address and port, 16-byte IPv6 address and port.
constexpr std::size_t kLinkEntry = 24;

// QueryMaster fills the list of asked masters and each valid "globalservers" command starts it
// afresh, so before the first query every list packet is dropped here.
bool FromAskedMaster(const netadr_t& from) {
  for (const netadr_t& master : serverBrowser.askedMasters) {
    if (NET_CompareAdr(from, master)) return true;
  }
  browserLog.Verbose("Server list from %s, which was not asked: ignored",
                     Net::AddressToString(from, true));
  return false;
}

// The index counts from 0 but the cvars from 1: master 0 reads "sv_master1". An empty cvar is
// worth a warning only when that one master was asked for; under "*" it is passed over.
void QueryMaster(int master, const Cmd::Args& args, bool single) {
  const std::string name = Cvar_VariableString(Str::Format("sv_master%d", master + 1).c_str());
  if (name.empty()) {
    if (single) browserLog.Warn("CL_GlobalServers_f: No master server address given");
    return;
  }
  browserLog.Debug("CL_GlobalServers_f: Resolving %s", name);
  netadr_t address{};
  const int result = NET_StringToAdr(name.c_str(), &address, NA_BAD);
  if (result == 0) {
    browserLog.Warn("CL_GlobalServers_f: Could not resolve address of master %s", name);
    return;
  }
  if (result == 2) address.port = htons(kDefaultMasterPort);
  browserLog.Verbose("CL_GlobalServers_f: %s resolved to %s", name,
                     Net::AddressToString(address, true));
  browserLog.Debug("CL_GlobalServers_f: Requesting servers from master %s…", name);
  // The pairs go at once, but the old server entries stay in the array: -1 makes CL_ServerCount
  // report 0, and the first answer turns it into 0 and starts filling from the front.
  serverBrowser.numGlobalServerAddresses = 0;
  serverBrowser.numGlobalServers = -1;
  serverBrowser.pingUpdateSource = Browser::GLOBAL;
  // Recorded before the query leaves, since FromAskedMaster drops answers from addresses that are
  // not in this list.
  serverBrowser.askedMasters.push_back(address);
  // Arguments after the master are the protocol, 0 when left out, and then keywords:
  // "globalservers 0 86 full empty" sends "getserversExt", the game name and "86 dual full empty".
  std::string query = Str::Format("getserversExt %s %d dual", Cvar_VariableString("cl_gamename"),
                                  args.Argc() > 2 ? std::atoi(args.Argv(2).c_str()) : 0);
  for (int i = 3; i < args.Argc(); ++i) query += " " + args.Argv(i);
  if (query.size() > kMaxQuery) query.resize(kMaxQuery);
  Net::OutOfBandPrint(NS_CLIENT, address, std::string_view(query));
}

// A decimal number that ends at a 0 byte; -1 when there is none.
int HeaderNumber(const uint8_t*& at, const uint8_t* end) {
  const uint8_t* start = at;
  while (at < end && *at >= '0' && *at <= '9') ++at;
  // At most nine digits are taken, so the value (999999999 at most) fits an int. On failure the
  // cursor stays where the digits stopped, and ReadHeader has to put it back.
  if (at == start || at >= end || *at != 0 || at - start > 9) return -1;
  const int value =
      std::atoi(std::string(reinterpret_cast<const char*>(start), at - start).c_str());
  ++at;
  return value;
}

bool EntryDelimiter(uint8_t c) { return c == '\\' || c == '/'; }

// The header after its 0 byte: the packet number and count, then the featured label.
std::string ReadHeader(const uint8_t*& at, const uint8_t* end) {
  const uint8_t* start = at;
  const int number = HeaderNumber(at, end);
  const int count = number < 0 ? -1 : HeaderNumber(at, end);
  std::string label;
  // Packets count from 1: 2 of 3 passes, 0 of 3 and 4 of 3 do not. A failed header rewinds the
  // cursor, and the scan below goes on to the first delimiter with an empty label, so the entries
  // are still read.
  if (number < 1 || count < 1 || number > count) {
    at = start;
  } else {
    // A count of 0 means no packet has announced one yet. If 3 was announced and this packet says
    // 5, the servers gathered so far are dropped and the list starts over.
    if (count != serverBrowser.numMasterPackets && serverBrowser.numMasterPackets != 0) {
      Log::Debug("Master changed its mind about packet count!");
      serverBrowser.numGlobalServers = 0;
    }
    serverBrowser.numMasterPackets = count;
    browserLog.Debug("CL_ServersResponsePacket: packet %d of %d", number, count);
    for (; at < end && *at != 0 && !EntryDelimiter(*at); ++at) {
      // Keeps 31 characters, leaving room for a terminator. The rest of a longer label is skipped
      // by the loop that looks for the first entry.
      if (label.size() == Browser::kMaxLabel - 1) {
        Log::Warn("CL_GSRFeaturedLabel: overflow");
        break;
      }
      label += char(*at);
    }
  }
  while (at < end && !EntryDelimiter(*at)) ++at;
  return label;
}

bool SameIpv4(const netadr_t& a, const netadr_t& b) {
  return std::memcmp(a.ip, b.ip, 4) == 0 && a.port == b.port;
}
bool SameIpv6(const netadr_t& a, const netadr_t& b) {
  return std::memcmp(a.ip6, b.ip6, 16) == 0 && a.port == b.port;
}
bool Same(const netadr_t& a, const netadr_t& b) {
  return a.type == b.type && (a.type == NA_IP ? SameIpv4(a, b) : SameIpv6(a, b));
}

// Looks in the list built by earlier packets and in what this packet has given so far. The count
// is clamped because it can be -1, which means an empty list.
bool Known(const netadr_t& address, const std::vector<netadr_t>& taken) {
  for (int i = 0; i < std::max(serverBrowser.numGlobalServers, 0); ++i) {
    if (Same(serverBrowser.globalServers[i].adr, address)) return true;
  }
  for (const netadr_t& other : taken) {
    if (Same(other, address)) return true;
  }
  return false;
}

// An entry whose other half came earlier in this packet: that entry becomes the pair.
bool MergedWithPair(const netadr_t& address, std::vector<netadr_t>& taken) {
  // Works from the pairs that CL_ServerLinksResponsePacket stored, so nothing merges unless the
  // links came before this packet.
  for (int i = 0; i < serverBrowser.numGlobalServerAddresses; ++i) {
    const netadr_t& pair = serverBrowser.globalServerAddresses[i];
    // A pair holds both addresses with a port for each, so it is narrowed to the family of the new
    // address before Same can compare them; "other" becomes the opposite half.
    netadr_t half = pair;
    netadr_t other = pair;
    half.type = address.type;
    half.port = address.type == NA_IP ? pair.port4 : pair.port6;
    if (!Same(half, address)) continue;
    other.type = address.type == NA_IP ? NA_IP6 : NA_IP;
    other.port = address.type == NA_IP ? pair.port6 : pair.port4;
    const std::string otherText = Net::AddressToString(other, true);
    for (netadr_t& earlier : taken) {
      if (Net::AddressToString(earlier, true) != otherText) continue;
      // If the IPv4 half was taken earlier and the IPv6 half comes now, the earlier element is
      // replaced by the pair's chosen form and the new one is not added. The caller counts it as a
      // duplicate.
      earlier = Net::ChosenForm(pair);
      return true;
    }
  }
  return false;
}

}  // namespace

void CL_GlobalServers_f() {
  const Cmd::Args& args = Cmd::GetCurrentArgs();
  const std::string which = args.Argc() > 1 ? args.Argv(1) : "";
  const bool all = which == "*";
  const int master = std::atoi(which.c_str());
  // Only digits below kMasters pass: "4" is the highest, while "5", "-1" and a missing argument
  // print the usage.
  if (!all && (which.empty() || which.find_first_not_of("0123456789") != std::string::npos ||
               master >= kMasters)) {
    Cmd_PrintUsage("(<master# 0-5 - 1> | *) [<protocol>] [<keywords>]");
    return;
  }
  // Cleared once, ahead of the loop, so that with "*" the masters add up instead of replacing each
  // other.
  serverBrowser.askedMasters.clear();
  for (int i = 0; i < kMasters; ++i) {
    if (all || i == master) QueryMaster(i, args, !all);
  }
}

void CL_ServersResponsePacket(const netadr_t& from, msg_t* message, bool extended) {
  if (!FromAskedMaster(from)) return;
  browserLog.Debug("CL_ServersResponsePacket");
  // First answer since the query: from here on packets append, in whatever order they arrive.
  if (serverBrowser.numGlobalServers == -1) {
    serverBrowser.numGlobalServers = 0;
    serverBrowser.numMasterPackets = 0;
  }
  const uint8_t* end = message->data + message->cursize;
  const uint8_t* at = message->data + std::min(message->cursize, Net::kOOBHeaderLength);
  while (at < end && *at != 0 && !EntryDelimiter(*at)) ++at;
  if (at >= end) return;
  std::string label;
  // A 0 byte announces a header; a delimiter right after the command means there is none, and the
  // label stays empty.
  if (*at == 0) label = ReadHeader(++at, end);

  std::vector<netadr_t> taken;
  int duplicates = 0;
  while (at < end && int(taken.size()) < kMaxPacketServers) {
    netadr_t address{};
    // Address and port are copied as they stand, so the port stays in network byte order. Each
    // branch moves to the next delimiter; an unknown or cut-off entry ends the reading but keeps
    // those already taken.
    if (*at == '\\' && end - at - 1 >= kIpv4Entry) {
      address.type = NA_IP;
      std::memcpy(address.ip, at + 1, 4);
      std::memcpy(&address.port, at + 5, 2);
      at += kIpv4Entry;
    } else if (*at == '/' && extended && end - at - 1 >= kIpv6Entry) {
      address.type = NA_IP6;
      std::memcpy(address.ip6, at + 1, 16);
      std::memcpy(&address.port, at + 17, 2);
      // The packet has no room for a scope, so the one the master was reached through is used.
      address.scope_id = from.scope_id;
      at += kIpv6Entry;
    } else {
      break;
    }
    if (Known(address, taken) || MergedWithPair(address, taken)) {
      ++duplicates;
    } else {
      taken.push_back(address);
    }
  }

  int added = 0;
  for (const netadr_t& address : taken) {
    // Once the list is full, the rest of the packet's servers are dropped.
    if (serverBrowser.numGlobalServers >= Browser::kMaxGlobalServers) break;
    ServerInfoEntry& entry = serverBrowser.globalServers[serverBrowser.numGlobalServers++];
    CL_ResetServerEntry(entry);
    entry.adr = address;
    // The reset leaves 0 here, which would read as a measured ping.
    entry.ping = -1;
    entry.label = label;
    ++added;
  }
  browserLog.Debug("%d servers parsed, %s new, %d duplicate (total %d)", added + duplicates,
                   std::to_string(added), duplicates, serverBrowser.numGlobalServers);
}

void CL_ServerLinksResponsePacket(const netadr_t& from, msg_t* message) {
  if (!FromAskedMaster(from)) return;
  browserLog.Debug("CL_ServerLinksResponsePacket");
  const uint8_t* end = message->data + message->cursize;
  const uint8_t* at = message->data + std::min(message->cursize, Net::kOOBHeaderLength);
  while (at < end && *at != 0 && *at != '\n') ++at;
  if (at >= end || *at != 0) return;
  ++at;
  // Each links packet replaces the earlier pairs. A packet without the 0 byte returned above and
  // left them alone.
  serverBrowser.numGlobalServerAddresses = 0;
  // One record is IPv4 address at 0, its port at 4, IPv6 address at 6 and its port at 22, 24 bytes
  // in all. A shorter remainder is ignored.
  while (std::size_t(end - at) >= kLinkEntry &&
         serverBrowser.numGlobalServerAddresses < Browser::kMaxGlobalServers) {
    netadr_t& pair = serverBrowser.globalServerAddresses[serverBrowser.numGlobalServerAddresses++];
    pair = netadr_t{};
    pair.type = NA_IP_DUAL;
    std::memcpy(pair.ip, at, 4);
    std::memcpy(&pair.port4, at + 4, 2);
    std::memcpy(pair.ip6, at + 6, 16);
    std::memcpy(&pair.port6, at + 22, 2);
    pair.scope_id = from.scope_id;
    at += kLinkEntry;
  }
  browserLog.Debug("%d server address pairs parsed", serverBrowser.numGlobalServerAddresses);
}
