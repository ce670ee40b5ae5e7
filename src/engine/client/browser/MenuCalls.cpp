// The cgame module's menus pinging the lists and asking for single servers' status, paced by the
// spacing cvars so that a list of thousands does not flood the network in one frame.
#include "engine/client/browser/MenuCalls.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "engine/client/browser/ServerBrowser.h"
#include "engine/client/browser/ServerList.h"
#include "engine/core/Cvar.h"
#include "engine/network/OutOfBand.h"

namespace {

using namespace Browser;

// Lower values free the ping slots sooner but mark slow servers as timed out.
Cvar::Range<Cvar::Cvar<int>> cl_maxPing("cl_maxPing", "ping timeout for server list", Cvar::NONE,
                                        800, 100, 9999);
Cvar::Range<Cvar::Cvar<int>> cl_pingSpacing("cl_pingSpacing",
                                            "milliseconds between ping packets (1st attempt)",
                                            Cvar::NONE, 5, 0, 5000);
// At -1 MenuUpdateVisiblePings skips this level, and servers with one attempt go straight to the
// second retry.
Cvar::Range<Cvar::Cvar<int>> cl_pingSpacingRetry1(
    "cl_pingSpacingRetry1",
    "milliseconds between ping packets for 1st retry or -1 to disable retry", Cvar::NONE, 50, -1,
    5000);
Cvar::Range<Cvar::Cvar<int>> cl_pingSpacingRetry2(
    "cl_pingSpacingRetry2",
    "milliseconds between ping packets for 2nd retry or -1 to disable retry", Cvar::NONE, 125, -1,
    5000);
Cvar::Range<Cvar::Cvar<int>> cl_serverStatusResendTime("cl_serverStatusResendTime",
                                                       "timeout (ms) for serverstatus requests",
                                                       Cvar::NONE, 750, 100, 9999);

// Attempt levels: the first ping and two retries; past them an entry is not pinged again.
constexpr int kAttemptLevels = 3;

int Spacing(int level) {
  switch (level) {
    case 0:
      return cl_pingSpacing.Get();
    case 1:
      return cl_pingSpacingRetry1.Get();
    default:
      return cl_pingSpacingRetry2.Get();
  }
}

ServerInfoEntry* Entry(int source, int index) {
  std::span<ServerInfoEntry> list = CL_ServerList(source);
  // As unsigned, -1 becomes 4294967295, so one comparison covers both ends.
  if (uint32_t(index) >= list.size()) return nullptr;
  return &list[std::size_t(index)];
}

// One byte of size is kept for the terminator: size 1024 gives at most 1023 characters, size 1 an
// empty string.
std::string Cut(const std::string& text, int size) {
  if (size <= 0) return "";
  return text.substr(0, std::min(text.size(), std::size_t(size) - 1));
}

bool InUse(const PingSlot& slot) { return slot.adr.port != 0; }

// The port alone marks a slot as free; CL_StartPing sets the other fields anew when it takes the
// slot.
void Free(PingSlot& slot) {
  slot.adr.port = 0;
  slot.info.clear();
}

// The answers that came, and the pings that timed out.
void CollectAnswers(int now) {
  for (PingSlot& slot : serverBrowser.pings) {
    if (!InUse(slot)) continue;
    if (slot.time >= 0) {
      // The second time this answer reaches the entry, now with the "nettype" that the slot's copy
      // carries.
      CL_SetServerInfoByAddress(slot.adr, slot.info.c_str(), ANSWERED, slot.time);
      Free(slot);
    } else if (now - slot.start < cl_maxPing.Get()) {
      CL_SetServerInfoByAddress(slot.adr, nullptr, NOT_ANSWERED, 0);
    } else {
      // The entry still counts as waiting, so a retry level can ping it again once its slot is
      // free.
      CL_SetServerInfoByAddress(slot.adr, nullptr, TIMED_OUT, 0);
      Free(slot);
    }
  }
}

bool Waiting(const ServerInfoEntry& entry) { return entry.visible && entry.pingState != ANSWERED; }

bool BeingPinged(const netadr_t& address) {
  for (const PingSlot& slot : serverBrowser.pings) {
    if (InUse(slot) && NET_CompareAdr(slot.adr, address)) return true;
  }
  return false;
}

// Pings the waiting entries of attempt level k and below, n slots being busy; true while
// pinging goes on.
bool SendLevel(std::span<ServerInfoEntry> entries, int level, int busy, int now) {
  // With a spacing of 0 a single call goes on until the slots are full; otherwise it sends one
  // ping.
  const bool onePerCall = Spacing(level) > 0;
  for (ServerInfoEntry& entry : entries) {
    if (!Waiting(entry) || entry.pingAttempts > level || BeingPinged(entry.adr)) continue;
    CL_StartPing(entry.adr, now);
    serverBrowser.lastListPingTime = now;
    // Set to the level rather than counted up: with the first retry disabled, an entry goes from 1
    // attempt to 3.
    entry.pingAttempts = level + 1;
    // With 15 slots busy, the ping just sent took the last one; another would evict a ping that is
    // still out.
    if (busy == kMaxPings - 1) return true;
    ++busy;
    if (onePerCall) break;
  }
  return busy > 0;
}

}  // namespace

namespace Browser {

std::string MenuServerInfo(int source, int index, int size) {
  return Cut(CL_GetServerInfoString(source, index), size);
}

int MenuServerPing(int source, int index) {
  const ServerInfoEntry* entry = Entry(source, index);
  return entry == nullptr ? -1 : entry->ping;
}

void MenuMarkServerVisible(int source, int index, bool visible) {
  if (index == -1) {
    // Unused entries are marked too. CL_ResetServerEntry keeps the flag, so servers that arrive
    // later take it over.
    for (ServerInfoEntry& entry : CL_ServerList(source)) entry.visible = visible;
  } else if (ServerInfoEntry* entry = Entry(source, index)) {
    entry->visible = visible;
  }
}

bool MenuServerIsVisible(int source, int index) {
  const ServerInfoEntry* entry = Entry(source, index);
  return entry != nullptr && entry->visible;
}

void MenuResetPings(int source) {
  for (ServerInfoEntry& entry : CL_ServerList(source)) {
    entry.pingState = NOT_ANSWERED;
    entry.ping = -1;
    entry.pingAttempts = 0;
  }
}

bool MenuUpdateVisiblePings(int source, int now) {
  if (source != LOCAL && source != GLOBAL) return false;
  // Also decides whether CL_ServerInfoPacket takes answers that match no ping as LAN servers.
  serverBrowser.pingUpdateSource = source;
  // Counted before CollectAnswers frees anything, so a slot freed in this call counts as busy
  // until the next one.
  const int busy =
      int(std::count_if(std::begin(serverBrowser.pings), std::end(serverBrowser.pings), InUse));
  CollectAnswers(now);
  if (busy >= kMaxPings) return true;
  const std::span<ServerInfoEntry> entries =
      CL_ServerList(source).first(std::size_t(CL_ServerCount(source)));
  if (entries.empty()) return busy > 0;
  // The fewest attempts among the waiting entries set the level, so every shown server gets its
  // first ping before any gets a retry. If all have had 3, the loop below does not run.
  int level = kAttemptLevels;
  for (const ServerInfoEntry& entry : entries) {
    if (Waiting(entry)) level = std::min(level, entry.pingAttempts);
  }
  for (; level < kAttemptLevels; ++level) {
    const int spacing = Spacing(level);
    if (spacing < 0) continue;
    // With the last ping at 1000 and a spacing of 5, a call at 1004 only waits and one at 1005
    // sends.
    if (now < serverBrowser.lastListPingTime + spacing) return true;
    return SendLevel(entries, level, busy, now);
  }
  return busy > 0;
}

int MenuServerStatus(const std::string& address, int size, int now, std::string& status) {
  status.clear();
  netadr_t to{};
  if (NET_StringToAdr(address.c_str(), &to, NA_BAD) == 0) return 0;
  ServerStatusSlot& slot = CL_GetServerStatus(to);
  const auto ask = [&] {
    slot.pending = true;
    slot.retrieved = false;
    slot.time = 0;
    slot.startTime = now;
    Net::OutOfBandPrint(NS_CLIENT, to, "getstatus");
  };
  // The slot already belongs to this server: either the request is still out, and is repeated
  // after the timeout, or the answer is there.
  if (NET_CompareAdr(slot.address, to)) {
    if (slot.pending) {
      if (now - slot.startTime > cl_serverStatusResendTime.Get()) ask();
      return 0;
    }
    status = Cut(slot.string, size);
    // Handing out the text releases the slot for other servers, but until one takes it, further
    // calls return the same text and 1.
    slot.retrieved = true;
    slot.startTime = 0;
    return 1;
  }
  // A slot whose answer nobody has read yet is not taken over; the caller gets 0 and tries again
  // later.
  if (slot.retrieved) {
    slot.address = to;
    slot.print = false;
    ask();
  }
  return 0;
}

void MenuResetServerStatus() {
  for (ServerStatusSlot& slot : serverBrowser.statuses) {
    slot.address.port = 0;
    // Lets the next MenuServerStatus claim the slot even if its answer was never read.
    slot.retrieved = true;
  }
}

}  // namespace Browser
