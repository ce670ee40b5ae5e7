/*
 * Announces an advertised server to its master servers. Each heartbeat call first brings name
 * resolution up to date with the cvars and the enabled address families, then sends to the masters
 * that are due and have an address. Cvars and master records are paired by index, and svs.time is
 * the clock for the send times.
 */
#include "engine/server/MasterServers.h"

#include <arpa/inet.h>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/network/OutOfBand.h"
#include "engine/network/Resolver.h"
#include "engine/server/Connectionless.h"
#include "engine/server/ServerCvars.h"

namespace {

Log::Logger netLog("server.net");

constexpr int32_t kHeartbeatMsec = 300000;
constexpr uint16_t kDefaultMasterPort = 27950;

using MasterCvar = Cvar::Modified<Cvar::Cvar<std::string>>;
MasterCvar masterCvars[kMaxMasterServers] = {
    MasterCvar("sv_master1", "address of a master server", Cvar::NONE,
               "master.brindlemarch.net"),
    MasterCvar("sv_master2", "address of a master server", Cvar::NONE,
               "master2.brindlemarch.net"),
    MasterCvar("sv_master3", "address of a master server", Cvar::NONE, ""),
    MasterCvar("sv_master4", "address of a master server", Cvar::NONE, ""),
    MasterCvar("sv_master5", "address of a master server", Cvar::NONE, ""),
};

// The mask of the last resolve call; starting at 0, it makes the first nonzero mask count as a
// change.
int lastFamilyMask = 0;

void SendHeartbeat(netadr_t address, const char* family, const MasterCvar& cvar,
                   const char* message) {
  // The address is a copy, so the default port, put in network byte order, affects this send only.
  if (address.port == 0) address.port = htons(kDefaultMasterPort);
  netLog.Notice("Sending heartbeat (%s) to %s", family, cvar.Get());
  Net::OutOfBandPrint(NS_SERVER, address, "heartbeat %s\n", message);
}

}  // namespace

std::array<MasterServer, kMaxMasterServers>& SV_MasterServers() {
  static std::array<MasterServer, kMaxMasterServers> masters;
  return masters;
}

void SV_MasterHeartbeat(const char* message) {
  cvar_t* enabled = Cvar_FindVar("net_enabled");
  int familyMask = enabled != nullptr ? enabled->integer : 0;
  bool advertised = sv_private.Get() == ServerPrivate::ADVERTISE;
  // Resolutions are dropped whenever the server doesn't announce itself; the warning is logged
  // once, until its flag is cleared.
  if (!advertised || sv_networkScope.Get() != 2) {
    if (advertised && !svs.localScopeWarned) {
      netLog.Warn("Not sending master heartbeat because sv_networkScope is local");
      svs.localScopeWarned = true;
    }
    SV_ResolveMasterServers(0);
    return;
  }

  SV_ResolveMasterServers(familyMask);
  auto& masters = SV_MasterServers();
  for (int i = 0; i < kMaxMasterServers; ++i) {
    MasterServer& master = masters[std::size_t(i)];
    if (svs.time < master.next || master.slot == 0) continue;
    Net::ResolvedAddresses resolved = Net::GetResolved(master.slot);
    bool ipv4 = resolved.ipv4.type != NA_BAD;
    bool ipv6 = resolved.ipv6.type != NA_BAD;
    // The send time isn't moved, so a master still being resolved is tried again at the next call.
    if (!ipv4 && !ipv6) continue;
    // Sent at 10000, the next is due at 310000; one time serves both address families.
    master.next = svs.time + kHeartbeatMsec;
    if (ipv4) SendHeartbeat(resolved.ipv4, "IPv4", masterCvars[i], message);
    if (ipv6) SendHeartbeat(resolved.ipv6, "IPv6", masterCvars[i], message);
  }
}

void SV_ResolveMasterServers(int familyMask) {
  auto& masters = SV_MasterServers();
  for (int i = 0; i < kMaxMasterServers; ++i) {
    MasterServer& master = masters[std::size_t(i)];
    MasterCvar& cvar = masterCvars[i];
    // Asked before the mask is compared, so that a change of name is picked up even when the mask
    // changed too.
    Util::optional<std::string> changed = cvar.GetModifiedValue();
    if (!changed && familyMask == lastFamilyMask) continue;
    std::string host = changed ? *changed : cvar.Get();
    // Makes a heartbeat due as soon as the new address is known, instead of after the rest of the
    // old interval.
    master.next = 0;
    if (familyMask != 0 && !host.empty()) {
      // A slot is added once and then reused, also after its name was emptied.
      if (master.slot == 0) master.slot = Net::AddResolverSlot();
      Net::QueueResolve(master.slot, host, familyMask);
    } else if (master.slot != 0) {
      Net::QueueResolve(master.slot, "", 0);
    }
  }
  // Set after the loop, since every master must be compared with the old mask.
  lastFamilyMask = familyMask;
}
