// Pings: "getinfo" with a challenge of its own to each server, and the answers, which also fill
// the local list while a LAN scan runs.
#include <cstdlib>
#include <string>

#include "engine/client/browser/ServerBrowser.h"
#include "engine/client/browser/ServerList.h"
#include "engine/client/state/AddressArgs.h"
#include "engine/core/Command.h"
#include "engine/core/Crypto.h"
#include "engine/core/InfoString.h"
#include "engine/core/Random.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/network/Message.h"
#include "engine/network/OutOfBand.h"
#include "engine/network/Protocol.h"

namespace {

using Browser::browserLog;

// Six bytes are 48 bits, which Base64 turns into exactly 8 characters with no padding.
constexpr std::size_t kChallengeBytes = 6;
constexpr const char* kGameName = "bxq";

int NetType(const netadr_t& address) {
  if (address.type == NA_IP || address.type == NA_BROADCAST) return 1;
  if (address.type == NA_IP6) return 2;
  return 0;
}

// The room includes a terminator and must be at least 1: with 1024, a text of 1024 characters is
// cut to 1023.
std::string Cut(std::string text, std::size_t room) {
  if (text.size() >= room) text.resize(room - 1);
  return text;
}

PingSlot* WaitingSlot(const netadr_t& from) {
  for (PingSlot& slot : serverBrowser.pings) {
    // A slot that has its answer no longer matches, so a repeated answer cannot change the
    // measured time.
    if (slot.adr.port != 0 && slot.time == -1 && NET_CompareAdr(from, slot.adr)) return &slot;
  }
  return nullptr;
}

void Answered(PingSlot& slot, const netadr_t& from, const std::string& info) {
  // A wrong challenge leaves the slot waiting, so the right answer can still arrive before the
  // timeout.
  if (Info_ValueForKey(info.c_str(), "challenge") != slot.challenge) {
    browserLog.Verbose("wrong challenge for ping response from %s",
                       Net::AddressToString(from, true));
    return;
  }
  // A ping sent at 1000 and answered at 1045 gives 45. Any value from 0 up tells CollectAnswers
  // that the slot is done.
  slot.time = Sys::Milliseconds() - slot.start;
  browserLog.Debug("ping time %dms from %s", slot.time, Net::AddressToString(from, true));
  // Info_SetValueForKey edits a character buffer in place, so the key is added to a copy. The slot
  // keeps that copy for CollectAnswers, while the entries get the plain answer right away.
  char withType[Browser::kMaxInfoString];
  T_strncpyz(withType, info.c_str(), sizeof(withType));
  Info_SetValueForKey(withType, "nettype", std::to_string(NetType(from)).c_str(), false);
  slot.info = withType;
  CL_SetServerInfoByAddress(from, info.c_str(), Browser::ANSWERED, slot.time);
}

void FoundOnLan(const netadr_t& from, msg_t* message) {
  for (int i = 0; i < Browser::kMaxLocalServers; ++i) {
    ServerInfoEntry& entry = serverBrowser.localServers[i];
    // Entries fill from the front, so the first free one ends the search: every server found so
    // far has been compared by then. The scan goes out twice, which makes a second answer from the
    // same server normal.
    if (entry.adr.port != 0) {
      if (NET_CompareAdr(from, entry.adr)) return;
      continue;
    }
    serverBrowser.numLocalServers = i + 1;
    CL_ResetServerEntry(entry);
    entry.adr = from;
    entry.serverLoad = -1;
    entry.ping = -1;
    entry.netType = from.type;
    // Reads on from where CL_ServerInfoPacket stopped: this is the string after the info string,
    // and it may be empty.
    std::string text = Cut(MSG_ReadString(message), Browser::kMaxInfoString);
    if (!text.empty()) {
      if (text.back() == '\n') text.pop_back();
      Log::Notice("%s: %s", Net::AddressToString(from, true), text);
    }
    return;
  }
  browserLog.Notice("MAX_OTHER_SERVERS hit, dropping infoResponse");
}

// The ping slot to reuse when none is free: the one sent earliest.
PingSlot& OldestPing() {
  PingSlot* oldest = &serverBrowser.pings[0];
  for (PingSlot& slot : serverBrowser.pings) {
    // On equal start times the later slot wins.
    if (slot.start <= oldest->start) oldest = &slot;
  }
  if (oldest->time < 0) {
    browserLog.Verbose("CL_GetFreePing: evicting outstanding ping request");
  } else {
    browserLog.Verbose("CL_GetFreePing: evicting completed ping record");
  }
  return *oldest;
}

PingSlot& SlotToUse() {
  for (PingSlot& slot : serverBrowser.pings) {
    if (slot.adr.port == 0) return slot;
  }
  return OldestPing();
}

}  // namespace

void CL_ServerInfoPacket(const netadr_t& from, msg_t* message) {
  const std::string info = Cut(MSG_ReadString(message), Browser::kMaxInfoString);
  if (std::atoi(Info_ValueForKey(info.c_str(), "protocol")) != Net::kProtocolVersion) {
    browserLog.Verbose("Different protocol info packet: %s", info);
    return;
  }
  if (!Str::IsIEqual(Info_ValueForKey(info.c_str(), "gamename"), kGameName)) {
    browserLog.Verbose("Different game info packet: %s", info);
    return;
  }
  // Pings come first: an answer from an address with a waiting slot is never taken as a LAN find,
  // even when its challenge is wrong.
  if (PingSlot* slot = WaitingSlot(from)) {
    Answered(*slot, from, info);
    return;
  }
  if (serverBrowser.pingUpdateSource == Browser::LOCAL) FoundOnLan(from, message);
}

void CL_StartPing(const netadr_t& address, int now) {
  PingSlot& slot = SlotToUse();
  slot.adr = address;
  // Must come from the Sys::Milliseconds clock, because Answered subtracts it from that clock's
  // time.
  slot.start = now;
  slot.time = -1;
  slot.info.clear();
  Crypto::Data bytes(kChallengeBytes);
  Sys::GenRandomBytes(bytes.data(), bytes.size());
  Crypto::Data text = Crypto::Base64Encode(bytes);
  slot.challenge.assign(text.begin(), text.end());
  CL_SendGetInfo(address, slot.challenge);
}

void CL_SendGetInfo(const netadr_t& address, const std::string& challenge) {
  Net::OutOfBandPrint(NS_CLIENT, address, "getinfo %s", challenge);
}

void CL_Ping_f() {
  Client::AddressArgs target;
  if (!Client::ParseAddressArgs(Cmd::GetCurrentArgs(), target)) return;
  netadr_t address{};
  if (NET_StringToAdr(target.server.c_str(), &address, target.family) == 0) return;
  // Entries already listed under this address go back to unanswered until the reply comes.
  CL_SetServerInfoByAddress(address, nullptr, Browser::NOT_ANSWERED, 0);
  CL_StartPing(address, Sys::Milliseconds());
}
