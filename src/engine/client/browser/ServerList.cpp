/*
 * Holds the server browser's single shared state and the functions that read and change its
 * entries. Info strings from servers are parsed into entry fields, and the menus get entries back
 * as newly built info strings. Ping results are applied by address to both lists, so a server
 * found on the LAN and through a master stays the same in each.
 */
#include "engine/client/browser/ServerList.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "engine/core/InfoString.h"

namespace Browser {

Log::Logger browserLog("client.serverinfo", "", Log::Level::WARNING);

}  // namespace Browser

ServerBrowserState serverBrowser;

namespace {

// A missing or non-numeric value gives 0.
int IntValue(const char* info, const char* key) { return std::atoi(Info_ValueForKey(info, key)); }

std::string TextValue(const char* info, const char* key) {
  std::string value = Info_ValueForKey(info, key);
  // Server text is cut to 127 characters, leaving room for a terminator.
  if (value.size() >= Browser::kMaxEntryText) value.resize(Browser::kMaxEntryText - 1);
  return value;
}

}  // namespace

std::span<ServerInfoEntry> CL_ServerList(int source) {
  if (source == Browser::LOCAL) return serverBrowser.localServers;
  if (source == Browser::GLOBAL) return serverBrowser.globalServers;
  return {};
}

int CL_ServerCount(int source) {
  if (source == Browser::LOCAL) return serverBrowser.numLocalServers;
  // The count is -1 between a master query and its first answer, which callers see as an empty
  // list.
  if (source == Browser::GLOBAL) return std::max(serverBrowser.numGlobalServers, 0);
  return 0;
}

std::string CL_GetServerInfoString(int source, int index) {
  std::span<ServerInfoEntry> list = CL_ServerList(source);
  // Tests against the whole array, not the current count, so an unused entry yields a string of
  // its stored values.
  if (uint32_t(index) >= list.size()) return "";
  const ServerInfoEntry& entry = list[std::size_t(index)];
  char info[kMaxInfoString] = "";
  const auto set = [&info](const char* key, const std::string& value) {
    Info_SetValueForKey(info, key, value.c_str(), false);
  };
  set("hostname", entry.hostName);
  set("serverload", std::to_string(entry.serverLoad));
  set("mapname", entry.mapName);
  set("label", entry.label);
  set("clients", std::to_string(entry.clients));
  set("bots", std::to_string(entry.bots));
  set("sv_maxclients", std::to_string(entry.maxClients));
  set("ping", std::to_string(entry.ping));
  set("minping", std::to_string(entry.minPing));
  set("maxping", std::to_string(entry.maxPing));
  set("game", entry.game);
  set("nettype", std::to_string(entry.netType));
  set("addr", Net::AddressToString(entry.adr, true));
  set("needpass", std::to_string(entry.needPassword));
  set("gamename", entry.gameName);
  return info;
}

void CL_SetServerInfo(ServerInfoEntry& entry, const char* info, int pingState, int ping) {
  // Without an info string, as on a timeout, the details already known stay and only the ping
  // state and ping change.
  if (info != nullptr) {
    entry.clients = IntValue(info, "clients");
    entry.bots = IntValue(info, "bots");
    entry.serverLoad = IntValue(info, "serverload");
    entry.maxClients = IntValue(info, "sv_maxclients");
    entry.netType = IntValue(info, "nettype");
    entry.minPing = IntValue(info, "minping");
    entry.maxPing = IntValue(info, "maxping");
    entry.needPassword = IntValue(info, "g_needpass");
    entry.hostName = TextValue(info, "hostname");
    entry.mapName = TextValue(info, "mapname");
    entry.game = TextValue(info, "game");
    entry.gameName = TextValue(info, "gamename");
  }
  entry.pingState = pingState;
  entry.ping = ping;
}

void CL_SetServerInfoByAddress(const netadr_t& address, const char* info, int pingState, int ping) {
  for (int source : {Browser::LOCAL, Browser::GLOBAL}) {
    // Walks whole arrays, including entries past the current count.
    for (ServerInfoEntry& entry : CL_ServerList(source)) {
      if (NET_CompareAdr(address, entry.adr)) CL_SetServerInfo(entry, info, pingState, ping);
    }
  }
}

void CL_ResetServerEntry(ServerInfoEntry& entry) {
  const bool visible = entry.visible;
  // Everything else becomes zero or empty, ping included; callers that mean "unknown" set -1
  // afterwards.
  entry = ServerInfoEntry{};
  entry.visible = visible;
}

void CL_ClearServerBrowser() {
  // Rebuilding in place zeroes the counts, marks the status slots reusable and needs no temporary
  // copy of thousands of entries.
  std::destroy_at(&serverBrowser);
  std::construct_at(&serverBrowser);
}
