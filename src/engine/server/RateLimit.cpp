#include <cstdint>

#include "engine/core/Log.h"
#include "engine/server/Connectionless.h"
#include "engine/server/ServerState.h"

namespace {

const Log::Logger netLog("server.net");

// Each network gets at most kRequestsPerNetwork answers in any kWindowMsec, and the server answers
// at most one request per slot in that time.
constexpr int64_t kWindowMsec = 2000;
constexpr int kRequestsPerNetwork = 5;
// The notices repeat at most this often.
constexpr int64_t kNoticeIntervalMsec = 1000;
// Bytes of the address that name the network: a /24 for IPv4, a /56 for IPv6.
constexpr int kIpv4NetworkBytes = 3;
constexpr int kIpv6NetworkBytes = 7;

int32_t lastFloodNotice = 0;
int32_t lastReflectionNotice = 0;

// Also true when the server clock went back past the last notice (the server restarted), which
// would otherwise silence the notice until the clock caught up again.
bool NoticeDue(int32_t& last, int32_t now) {
  if (int64_t(now) - last < kNoticeIntervalMsec && now >= last) return false;
  last = now;
  return true;
}

}  // namespace

bool SVC_RateLimit(netadr_t from) {
  if (Sys_IsLANAddress(from)) return false;
  netadr_t network = from;
  if (network.type == NA_IP) {
    for (int i = kIpv4NetworkBytes; i < int(sizeof(network.ip)); ++i) network.ip[i] = 0;
  } else if (network.type == NA_IP6) {
    for (int i = kIpv6NetworkBytes; i < int(sizeof(network.ip6)); ++i) network.ip6[i] = 0;
  } else {
    return true;
  }

  const int32_t now = svs.time;
  int busy = 0;
  int same = 0;
  rateLimitSlot_t* oldest = &svs.rateLimits[0];
  for (rateLimitSlot_t& slot : svs.rateLimits) {
    if (int64_t(slot.last) + kWindowMsec > now) {
      if (slot.last != 0) ++busy;
      if (NET_CompareBaseAdr(slot.address, network)) ++same;
    }
    if (slot.last < oldest->last) oldest = &slot;
  }

  if (busy == kMaxRateLimitSlots) {
    if (NoticeDue(lastFloodNotice, now)) {
      netLog.Notice("Detected flood of getinfo/getstatus connectionless packets");
    }
    return true;
  }
  if (same >= kRequestsPerNetwork) {
    if (NoticeDue(lastReflectionNotice, now)) {
      netLog.Notice(
          "Possible DRDoS attack to address %i.%i.%i.%i, ignoring getinfo/getstatus "
          "connectionless packet",
          int(from.ip[0]), int(from.ip[1]), int(from.ip[2]), int(from.ip[3]));
    }
    return true;
  }
  oldest->address = network;
  oldest->last = now;
  return false;
}
