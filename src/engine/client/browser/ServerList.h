// The server browser's records: the local list (filled by a LAN scan) and the global list (filled
// from master servers), the 16 ping slots and the 16 server status slots, and the info strings the
// menus read them as. Answers arrive as connectionless packets (ServerBrowser.h). Main thread
// only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/network/NetAddress.h"

namespace Browser {

constexpr int kMaxLocalServers = 128;
constexpr int kMaxGlobalServers = 4096;
constexpr int kMaxPings = 16;
constexpr int kMaxServerStatus = 16;
// Texts of an entry, the featured label, a ping's info and a status answer, terminator included.
constexpr std::size_t kMaxEntryText = 128;
constexpr std::size_t kMaxLabel = 32;
constexpr std::size_t kMaxInfoString = 1024;
constexpr std::size_t kMaxStatusString = 8192;

// Lists by the source number the menus give.
enum Source : int { LOCAL = 0, GLOBAL = 1 };

enum PingState : int32_t { NOT_ANSWERED = 0, ANSWERED = 1, TIMED_OUT = 2 };

extern Log::Logger browserLog;

}  // namespace Browser

struct ServerInfoEntry {
  netadr_t adr;  // port 0: a free local entry
  std::string hostName;
  int32_t serverLoad;  // -1 when unknown
  std::string mapName;
  std::string game;
  std::string label;  // the master's featured label for its packet
  int32_t netType;    // 1 IPv4, 2 IPv6, 0 other
  int32_t clients;
  int32_t bots;
  int32_t maxClients;
  int32_t minPing;
  int32_t maxPing;
  int32_t pingState;
  int32_t ping;  // -1 unknown
  int32_t pingAttempts;
  bool visible;  // shown by the menus; kept across list resets
  int32_t needPassword;
  std::string gameName;
};

struct PingSlot {
  netadr_t adr;   // port 0: free
  int32_t start;  // Sys::Milliseconds when the ping left
  int32_t time;   // the answer's delay, -1 while waiting
  std::string challenge;
  std::string info;  // the answer with "nettype" added
};

struct ServerStatusSlot {
  std::string string;  // the info string and the player lines, "\\"-joined
  netadr_t address;
  int32_t time;
  int32_t startTime;
  bool pending;
  bool print;
  bool retrieved = true;  // a printed answer was shown; the slot may be reused
};

struct ServerBrowserState {
  ServerInfoEntry localServers[Browser::kMaxLocalServers];
  int32_t numLocalServers;
  ServerInfoEntry globalServers[Browser::kMaxGlobalServers];
  int32_t numGlobalServers;  // -1: a query left and the list starts over at its first answer
  int32_t numMasterPackets;  // the packet count the master announced, 0 when unknown
  netadr_t globalServerAddresses[Browser::kMaxGlobalServers];  // the master's IPv4/IPv6 pairs
  int32_t numGlobalServerAddresses;
  int32_t pingUpdateSource;
  int32_t lastListPingTime;  // when the menus' list pinging last sent a ping
  PingSlot pings[Browser::kMaxPings];
  ServerStatusSlot statuses[Browser::kMaxServerStatus];
  // Where the last "globalservers" asked: only these may send lists.
  std::vector<netadr_t> askedMasters;
};

extern ServerBrowserState serverBrowser;

// The whole list of a source (all 128 or 4096 entries), empty for another source.
std::span<ServerInfoEntry> CL_ServerList(int source);
// The entries a source holds now: numLocalServers, numGlobalServers (never below 0), or 0.
int CL_ServerCount(int source);
// An entry as the menus read it; empty for another source or an index beyond the list.
std::string CL_GetServerInfoString(int source, int index);
// Updates an entry from an info string (when given) and sets its ping state and ping.
void CL_SetServerInfo(ServerInfoEntry& entry, const char* info, int pingState, int ping);
// The same for every entry of both lists with that address.
void CL_SetServerInfoByAddress(const netadr_t& address, const char* info, int pingState, int ping);
// Empties an entry but for its visible flag, which outlives list resets.
void CL_ResetServerEntry(ServerInfoEntry& entry);
// Clears the browser's records.
void CL_ClearServerBrowser();
