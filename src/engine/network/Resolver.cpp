#include "engine/network/Resolver.h"

#include <chrono>
#include <climits>

#include "engine/core/Log.h"
#include "engine/core/System.h"

namespace Net {
namespace {

// Slot 0 takes this time on every pass, so that with nothing else due the thread's deadline lies
// at the end of the int32 range.
constexpr int64_t kIdleDeadlineTime = INT32_MAX - kResolveInterval;
// A newly queued name is overdue at once.
constexpr int64_t kNewNameTime = -kResultLifetime;

const Log::Logger netLog("server.net");

ResolvedAddresses BadResults() {
  netadr_t bad{};
  bad.type = NA_BAD;
  return {bad, bad};
}

int64_t Now() { return Sys::Milliseconds(); }

// A name written without a port resolves with port 0; the caller applies its own default.
bool Lookup(const std::string& host, netadrtype_t family, netadr_t* result) {
  int found = NET_StringToAdr(host.c_str(), result, family);
  if (found == 2) result->port = 0;
  return found != 0;
}

ResolvedAddresses Resolve(const std::string& host, int families) {
  ResolvedAddresses results = BadResults();
  if ((families & RESOLVE_IPV4) && (families & RESOLVE_IPV6)) {
    netadr_t any;
    if (!Lookup(host, NA_BAD, &any)) return results;
    if (any.type == NA_IP) {
      results.ipv4 = any;
      Lookup(host, NA_IP6, &results.ipv6);
    } else if (any.type == NA_IP6) {
      results.ipv6 = any;
      Lookup(host, NA_IP, &results.ipv4);
    }
  } else if (families & RESOLVE_IPV4) {
    Lookup(host, NA_IP, &results.ipv4);
  } else if (families & RESOLVE_IPV6) {
    Lookup(host, NA_IP6, &results.ipv6);
  }
  // A failed lookup in a family leaves that result bad whatever NET_StringToAdr wrote.
  if (results.ipv4.type != NA_IP) results.ipv4 = BadResults().ipv4;
  if (results.ipv6.type != NA_IP6) results.ipv6 = BadResults().ipv6;
  return results;
}

void LogResults(const std::string& host, const ResolvedAddresses& results) {
  if (results.ipv4.type == NA_BAD && results.ipv6.type == NA_BAD) {
    netLog.Notice("Failed to resolve hostname %s", host);
    return;
  }
  if (results.ipv4.type != NA_BAD) {
    netLog.Verbose("Resolved %s (IPv4) to %s", host, AddressToString(results.ipv4));
  }
  if (results.ipv6.type != NA_BAD) {
    netLog.Verbose("Resolved %s (IPv6) to %s", host, AddressToString(results.ipv6));
  }
}

DNSResolver& TheResolver() {
  static DNSResolver resolver;
  return resolver;
}

}  // namespace

int64_t ResolverWaitMilliseconds(int64_t resolvedAt, int64_t now) {
  return resolvedAt + kResolveInterval - now;
}

bool ResolvedResultValid(int64_t resolvedAt, int64_t now) {
  return now - kResultLifetime < resolvedAt;
}

DNSResolver::DNSResolver() {
  slots_.emplace_back();
  slots_[0].results = BadResults();
}

DNSResolver::~DNSResolver() { StopThread(false); }

DNSResolver::Slot& DNSResolver::CheckedSlot(int slot) {
  // Only the main thread resizes the array, so its size may be read here without the lock.
  if (slot <= 0 || size_t(slot) >= slots_.size()) Sys::Error("DNS resolver: bad slot %d", slot);
  return slots_[size_t(slot)];
}

int DNSResolver::AddSlot() {
  std::lock_guard<std::mutex> lock(mutex_);
  slots_.emplace_back();
  slots_.back().results = BadResults();
  return int(slots_.size() - 1);
}

void DNSResolver::Queue(int slot, std::string host, int families) {
  Slot& entry = CheckedSlot(slot);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entry.host = std::move(host);
    entry.families = families;
    entry.resolvedAt = kNewNameTime;
  }
  if (thread_.joinable()) {
    wake_.notify_one();
    return;
  }
  netLog.Notice("Starting DNS resolver thread");
  thread_ = std::thread(&DNSResolver::Run, this);
}

ResolvedAddresses DNSResolver::Get(int slot) {
  if (slot == 0) return BadResults();
  Slot& entry = CheckedSlot(slot);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ResolvedResultValid(entry.resolvedAt, Now())) return BadResults();
  return entry.results;
}

void DNSResolver::Stop() { StopThread(true); }

void DNSResolver::StopThread(bool announce) {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  if (announce) netLog.Notice("Stopping DNS resolver thread");
  wake_.notify_one();
  // A fatal error raised on the resolver thread itself ends the process from there.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = false;
}

void DNSResolver::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    slots_[0].resolvedAt = kIdleDeadlineTime;
    size_t due = 0;
    for (size_t i = 1; i < slots_.size(); ++i) {
      if (slots_[i].families != 0 && slots_[i].resolvedAt < slots_[due].resolvedAt) due = i;
    }
    int64_t wait = ResolverWaitMilliseconds(slots_[due].resolvedAt, Now());
    if (wait > 0) {
      wake_.wait_for(lock, std::chrono::milliseconds(wait));
      continue;
    }
    std::string host = slots_[due].host;
    int families = slots_[due].families;
    lock.unlock();

    ResolvedAddresses results = Resolve(host, families);
    LogResults(host, results);

    lock.lock();
    // The caller may have queued another name meanwhile; this lookup then answers nothing.
    Slot& slot = slots_[due];
    if (slot.host == host && slot.families == families) {
      slot.results = results;
      slot.resolvedAt = Now();
    }
  }
}

int AddResolverSlot() { return TheResolver().AddSlot(); }

void QueueResolve(int slot, std::string host, int families) {
  TheResolver().Queue(slot, std::move(host), families);
}

ResolvedAddresses GetResolved(int slot) { return TheResolver().Get(slot); }

void StopResolver() { TheResolver().Stop(); }

}  // namespace Net
