// The LAN scan: the info query to the first four game ports, by IPv4 broadcast and on the IPv6
// multicast group; the servers that answer fill the local list (Pings.cpp).
#include <arpa/inet.h>

#include "engine/client/browser/ServerBrowser.h"
#include "engine/client/browser/ServerList.h"
#include "engine/network/NetAddress.h"

namespace {

// Any server answers a LAN scan: the challenge is only for pings.
constexpr const char* kLanChallenge = "xxx";
constexpr int kScannedPorts = 4;
// Broadcasts get lost: the whole round goes out twice.
constexpr int kRounds = 2;

}  // namespace

void CL_LocalServers_f() {
  Browser::browserLog.Verbose("Scanning for servers on the local network…");
  serverBrowser.pingUpdateSource = Browser::LOCAL;
  serverBrowser.numLocalServers = 0;
  for (ServerInfoEntry& entry : serverBrowser.localServers) CL_ResetServerEntry(entry);
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kScannedPorts; ++i) {
      for (netadrtype_t type : {NA_BROADCAST, NA_MULTICAST6}) {
        netadr_t to{};
        to.type = type;
        to.port = htons(uint16_t(Net::kDefaultPort + i));
        CL_SendGetInfo(to, kLanChallenge);
      }
    }
  }
}
