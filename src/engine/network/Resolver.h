// Background resolution of host names that the engine keeps resolving (the master servers): a
// caller takes a numbered slot, queues a name in it, and later asks for the slot's latest result.
// The resolver thread looks each name up at once, then again every kResolveInterval; a result
// counts for kResultLifetime after its lookup.
//
// Thread rules: callers are on the main thread; the resolver thread runs the lookups. One mutex
// guards the slots and the stop flag and is never held during a lookup; results are copied out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/network/NetAddress.h"

namespace Net {

constexpr int64_t kResolveInterval = 180000;  // milliseconds between lookups of one name
constexpr int64_t kResultLifetime = 3600000;  // milliseconds a result stays valid

// Bits of the families to resolve.
enum : int { RESOLVE_IPV4 = 1, RESOLVE_IPV6 = 2 };

struct ResolvedAddresses {
  netadr_t ipv4;  // NA_BAD when that family was not found
  netadr_t ipv6;
};

// The timing rules on 64-bit values, so that times near the int32 wrap never overflow.
// Milliseconds until a slot last resolved at resolvedAt is due again (zero or less: due now).
int64_t ResolverWaitMilliseconds(int64_t resolvedAt, int64_t now);
bool ResolvedResultValid(int64_t resolvedAt, int64_t now);

class DNSResolver {
 public:
  DNSResolver();
  // Stops the thread, so that no exit path (a fatal error's exit included) leaves it running.
  ~DNSResolver();
  DNSResolver(const DNSResolver&) = delete;
  DNSResolver& operator=(const DNSResolver&) = delete;

  int AddSlot();
  void Queue(int slot, std::string host, int families);
  ResolvedAddresses Get(int slot);
  void Stop();

 private:
  struct Slot {
    std::string host;
    ResolvedAddresses results;
    int families = 0;
    int64_t resolvedAt = 0;
  };

  void Run();
  void StopThread(bool announce);
  Slot& CheckedSlot(int slot);

  std::vector<Slot> slots_;
  std::thread thread_;
  std::condition_variable wake_;
  std::mutex mutex_;
  bool stop_ = false;
};

// The process-wide resolver (slot 0 is never used for a name).
int AddResolverSlot();
void QueueResolve(int slot, std::string host, int families);
ResolvedAddresses GetResolved(int slot);
void StopResolver();

}  // namespace Net
