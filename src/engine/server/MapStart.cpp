/*
 * Brings a server from a map name to a running game. The map commands find the package that holds
 * the map and hand it to SV_SpawnServer, which ends the old game, sizes the client slots, reloads
 * the packages, starts the module and lets the present clients in again. SV_MapRestart_f keeps the
 * packages and collision map and only replaces the module. Both work on sv, the state of one map,
 * and svs, which outlives it, and both run settling frames before clients are connected.
 */
#include "engine/server/MapStart.h"

#include <cstdlib>
#include <set>

#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/FrameState.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/filesystem/BasePaks.h"
#include "engine/filesystem/FSConfig.h"
#include "engine/filesystem/FileCompletion.h"
#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/network/UdpSockets.h"
#include "engine/server/ClientSlots.h"
#include "engine/server/Configstrings.h"
#include "engine/server/GameVM.h"
#include "engine/server/OperatorCommands.h"
#include "engine/server/ReliableCommands.h"
#include "engine/server/Server.h"
#include "engine/server/ServerCvars.h"
#include "engine/server/ServerState.h"
#include "engine/server/Snapshots.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/CollisionModel.h"

namespace {

// Together these advance both clocks by 600 ms before the first client is connected, and one more
// frame follows the clients.
constexpr int kSettlingFrames = 6;
constexpr int kSettlingFrameMsec = 100;
constexpr int kFirstBaselineEntity = 64;
// In milliseconds about 21.7 days, some three days before a signed 32-bit clock would overflow.
constexpr int kClockOverflowGuard = 0x70000000;
constexpr std::size_t kMaxServerPaksText = 8192;
constexpr std::size_t kMaxPakNameText = 255;
constexpr std::size_t kMaxMapNameText = 63;
constexpr int kSnapFlagServerBit = 4;

// May be null; called only when "cl_running" is not zero, after the old game has ended and before
// its map is cleared.
void (*mapLoadingCallback)() = nullptr;

void RunSettlingFrame() {
  gvm.RunFrame(sv.time);
  sv.time += kSettlingFrameMsec;
  svs.time += kSettlingFrameMsec;
}

// First start only: a second call without a shutdown between is fatal, since the slots are
// appended to svs.clients.
void SV_Startup() {
  if (svs.initialized) Sys::Error("SV_Startup: svs.initialized");
  SV_BoundMaxClients(1);
  for (int i = 0; i < sv_maxclients->integer; ++i) {
    svs.clients.push_back(std::make_unique<client_t>());
  }
  // The count follows the number of slots, so SV_ChangeMaxClients has to set it again.
  svs.numSnapshotEntities = sv_maxclients->integer * kSnapshotEntitiesPerClient;
  svs.initialized = true;
  Cvar_Set("sv_running", "1");
  NET_Config(true);
  NET_JoinMulticast6();
}

// Slot records move to the new array at their index; what dropped slots own goes with them.
void SV_ChangeMaxClients() {
  // The new size can't cut off a connected client: with clients in slots 0 and 5 the count is 6,
  // and a wish for 4 slots ends as 6.
  int count = 1;
  for (int i = 0; i < SV_MaxClients(); ++i) {
    if (SV_Client(i).state >= CS_CONNECTED) count = i + 1;
  }
  SV_BoundMaxClients(count);
  int size = sv_maxclients->integer;
  if (size == SV_MaxClients()) return;
  std::vector<std::unique_ptr<client_t>> clients;
  for (int i = 0; i < size; ++i) {
    // The test on count comes first, so that a growing array doesn't look up slots the old one
    // lacks.
    bool keep = i < count && SV_Client(i).state >= CS_CONNECTED;
    clients.push_back(keep ? std::move(svs.clients[std::size_t(i)]) : std::make_unique<client_t>());
  }
  svs.clients = std::move(clients);
  svs.numSnapshotEntities = size * kSnapshotEntitiesPerClient;
}

// Runs after the settling frames, so the baselines hold the entities as those frames left them.
// Entities below the first number and unlinked ones get none here.
void TakeBaselines() {
  for (int num = kFirstBaselineEntity; num < sv.num_entities; ++num) {
    sgameEntity_t* entity = SV_GentityNum(num);
    int32_t linked = entity->linked;
    if (linked == 0) continue;
    entity->s.number = num;
    sv.svEntities[std::size_t(num)].baseline = entity->s;
    // The module may change the record meanwhile: the number stays the one we set.
    sv.svEntities[std::size_t(num)].baseline.number = num;
  }
}

// "sv_paks": the packages loaded whole, in load order; names that do not fit are left out loudly.
void SetServerPaks() {
  std::string text;
  std::string leftOut;
  for (const FS::LoadedPakInfo& pak : FS::PakPath::GetLoadedPaks()) {
    if (!pak.pathPrefix.empty()) continue;
    std::string name = FS::MakePakName(pak.name, pak.version, pak.realChecksum);
    std::size_t extra = text.empty() ? name.size() : name.size() + 1;
    // The limit leaves 8191 characters: at 8185, a name of 5 fits with its space and one of 6 does
    // not. A later, shorter name may still fit, so the loop goes on.
    if (text.size() + extra >= kMaxServerPaksText) {
      leftOut += (leftOut.empty() ? "" : " ") + name;
      continue;
    }
    text += (text.empty() ? "" : " ") + name;
  }
  if (!leftOut.empty()) Log::Warn("sv_paks is full; left out: %s", leftOut);
  Cvar::SetValueForce("sv_paks", text);
}

// The system flags are cleared before the strings are built, the server flags only at the end.
// Both configstrings are in place before the state turns to SS_GAME.
void PublishInfo() {
  Cvar::ClearModifiedFlags(Cvar::SYSTEMINFO);
  SV_SetConfigstring(1, Cvar_BuildInfoString(Cvar::SYSTEMINFO, true));
  SV_SetConfigstring(0, Cvar_BuildInfoString(Cvar::SERVERINFO, false));
  sv.state = SS_GAME;
  Cvar::ClearModifiedFlags(Cvar::SERVERINFO);
}

// Packages without a version can't be found by a "map-" name, so their "maps/" files are loaded to
// be searched. An unreadable package is passed over and the others still load.
void LoadLegacyMapParts() {
  for (const FS::PakInfo& pak : FS::GetAvailablePaks()) {
    if (!pak.version.empty()) continue;
    std::error_code ignored;
    FS::PakPath::LoadPak(pak, std::nullopt, "maps/", false, ignored);
  }
}

// "map" and "devmap" differ only in the cheats flag. A map that isn't found returns before
// SV_SpawnServer, so a running game goes on undisturbed.
class MapCmd : public Cmd::StaticCmd {
 public:
  MapCmd(std::string name, std::string description, bool cheats)
      : StaticCmd(std::move(name), Cmd::SYSTEM, std::move(description)), cheats_(cheats) {}

  void Run(const Cmd::Args& args) const override {
    if (args.Argc() < 2) {
      PrintUsage(args, "<mapname> (layoutname)", "loads a new map");
      return;
    }
    if (Sys::Milliseconds() > kClockOverflowGuard) {
      Sys::Error("Shutting down to prevent time overflow");
    }
    const std::string& mapName = args.Argv(1);
    std::string pakName;
    // A package called "map-" plus the name wins; the files of legacy packages are searched only
    // when there is none and fs_legacypaks allows it.
    if (const FS::PakInfo* pak = FS::FindPak("map-" + mapName)) {
      pakName = pak->name;
    } else if (FS::fs_legacypaks.Get()) {
      LoadLegacyMapParts();
      if (const FS::LoadedPakInfo* legacy = FS::PakPath::LocateFile("maps/" + mapName + ".bsp")) {
        pakName = legacy->name;
      }
    }
    if (pakName.empty()) {
      Print("Can't find map %s", mapName);
      return;
    }
    std::string layouts = args.Join(2);
    // Without a layout argument the earlier g_layouts value stays.
    if (!layouts.empty()) Cvar::SetValue("g_layouts", layouts);
    Cvar::SetValueForce("sv_cheats", cheats_ ? "1" : "0");
    SV_SpawnServer(pakName, mapName);
  }

  // The first argument completes to map names, later ones to the layout files of the map already
  // typed. The set sorts the names and drops a map found both ways: "map-foo" and "maps/foo.bsp"
  // each give "foo".
  Cmd::CompletionResult Complete(int argNum, const Cmd::Args& args,
                                 const std::string& prefix) const override {
    if (argNum >= 2) {
      return FS::HomePath::CompleteFilename(prefix, "game/layouts/" + args.Argv(1), ".dat", false,
                                            true);
    }
    if (argNum != 1) return {};
    FS::RefreshPaks();
    std::set<std::string> names;
    const std::string mapPrefix = "map-";
    for (const FS::PakInfo& pak : FS::GetAvailablePaks()) {
      if (pak.version.empty()) {
        std::error_code ignored;
        FS::PakPath::LoadPak(pak, std::nullopt, "maps/", false, ignored);
      } else if (pak.name.size() > mapPrefix.size() && pak.name.rfind(mapPrefix, 0) == 0) {
        names.insert(pak.name.substr(mapPrefix.size()));
      }
    }
    if (FS::fs_legacypaks.Get()) {
      const std::string extension = ".bsp";
      for (const auto& [file, entry] : FS::PakPath::GetFileMap()) {
        if (file.rfind("maps/", 0) != 0) continue;
        // 5 is the length of "maps/".
        std::string name = file.substr(5);
        if (name.size() > extension.size() &&
            name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
          names.insert(name.substr(0, name.size() - extension.size()));
        }
      }
    }
    Cmd::CompletionResult result;
    for (const std::string& name : names) {
      if (name.rfind(prefix, 0) == 0) result.emplace_back(name, "");
    }
    return result;
  }

 private:
  bool cheats_;
};

MapCmd mapCmd("map", "starts a new map", false);
MapCmd devmapCmd("devmap", "starts a new map with cheats enabled", true);

}  // namespace

void SV_ClearServer() { sv = server_t{}; }

// Registers the cvar, which brings in a pending value, then corrects it: 0 with a minimum of 1
// becomes 1, and anything over kMaxClients becomes kMaxClients. The modified flag ends cleared, so
// a later start or restart reacts only to newer changes.
void SV_BoundMaxClients(int minimum) {
  sv_maxclients = Cvar_Get("sv_maxclients", "20", 0);
  sv_maxclients->modified = 0;
  if (sv_maxclients->integer < minimum) {
    Cvar_Set("sv_maxclients", Str::Format("%i", minimum).c_str());
  } else if (sv_maxclients->integer > kMaxClients) {
    Cvar_Set("sv_maxclients", Str::Format("%i", kMaxClients).c_str());
  }
  // A latching cvar keeps a set value pending until it is registered again.
  sv_maxclients = Cvar_Get("sv_maxclients", "20", 0);
  sv_maxclients->modified = 0;
}

void SV_SetMapLoadingCallback(void (*callback)()) { mapLoadingCallback = callback; }

// The order matters: the old game ends before its map and state are cleared, slots are sized
// before the module starts, and the packages and collision map are loaded before the game's init
// call.
void SV_SpawnServer(std::string pakName, std::string mapName) {
  SV_ShutdownGameProgs();
  Log::Notice("----- %s -----", "Server Initialization");
  Log::Notice("Map: %s", mapName);
  if (Cvar_VariableValue("cl_running") != 0 && mapLoadingCallback) mapLoadingCallback();
  CM_ClearMap();
  SV_ClearServer();

  if (!SV_Running()) {
    SV_Startup();
  } else if (sv_maxclients->modified) {
    SV_ChangeMaxClients();
  }
  SV_ClearSnapshotEntities();
  // Flipped rather than set, so that each start or restart leaves a value different from the one
  // before.
  svs.snapFlagServerBit ^= kSnapFlagServerBit;
  std::srand(unsigned(Sys::Milliseconds()));

  // The list is rebuilt from nothing, base first and map second; SetServerPaks later publishes
  // what is loaded.
  FS::PakPath::ClearPaks();
  FS_LoadBasePak();
  if (!FS_LoadPak(pakName)) Sys::Drop("Could not load map pak '%s'\n", pakName);
  CM_LoadMap(mapName);
  Cvar_Set("mapname", mapName.c_str());
  Cvar::SetValueForce("pakname", pakName);

  // A restart changes only serverId, so restartedServerId keeps the id of the full start.
  sv.serverId = sv.restartedServerId = com_frameTime;
  Cvar_Set("sv_serverid", Str::Format("%i", sv.serverId).c_str());
  sv.state = SS_LOADING;
  gvm.Start();
  gvm.Init(sv.time, Sys::Milliseconds(), SV_CheatsAllowed());
  for (int i = 0; i < kSettlingFrames; ++i) RunSettlingFrame();

  Cvar::Latch(sv_useBaseline);
  if (sv_useBaseline.Get()) TakeBaselines();

  // Clients that stayed through the map change are put to the new game with firstTime false. A
  // refusal drops them with the game's reason; bots become active at once, while others go back to
  // CS_CONNECTED.
  for (int i = 0; i < SV_MaxClients(); ++i) {
    client_t& client = SV_Client(i);
    if (client.state < CS_CONNECTED) continue;
    bool bot = SV_IsActiveBot(client);
    std::string reason;
    if (!gvm.ClientConnect(i, false, bot, reason)) {
      SV_DropClientUnlessZombie(client, reason.c_str());
    } else if (bot) {
      SV_ActivateClient(client);
    } else {
      client.state = CS_CONNECTED;
    }
  }
  RunSettlingFrame();

  SetServerPaks();
  PublishInfo();
  SV_RequestHeartbeatNow();
  SV_UpdateConfigstrings();
  SV_AddOperatorCommands();
  Log::Notice("-----------------------------------");
}

void SV_MapRestart_f() {
  // A start or restart in this same frame has already set this id, so a repeated command does
  // nothing.
  if (com_frameTime == sv.serverId) return;
  if (!SV_Running()) {
    Log::Notice("Server is not running.");
    return;
  }
  // Only a full start can resize the slots, so the same package and map are started again from the
  // cvars SV_SpawnServer set.
  if (sv_maxclients->modified) {
    Log::Notice("sv_maxclients variable change — restarting.");
    SV_SpawnServer(std::string(Cvar_VariableString("pakname")).substr(0, kMaxPakNameText),
                   std::string(Cvar_VariableString("mapname")).substr(0, kMaxMapNameText));
    return;
  }
  svs.snapFlagServerBit ^= kSnapFlagServerBit;
  sv.serverId = com_frameTime;
  Cvar_Set("sv_serverid", Str::Format("%i", sv.serverId).c_str());
  sv.state = SS_LOADING;
  sv.restarting = true;
  // The level time isn't reset: the new game begins at the current sv.time.
  if (gvm.Loaded()) {
    gvm.Shutdown(true);
    gvm.Start();
    gvm.Init(sv.time, Sys::Milliseconds(), SV_CheatsAllowed());
  }
  for (int i = 0; i < kSettlingFrames; ++i) RunSettlingFrame();
  sv.state = SS_GAME;
  sv.restarting = false;
  for (int i = 0; i < SV_MaxClients(); ++i) {
    client_t& client = SV_Client(i);
    if (client.state < CS_CONNECTED) continue;
    bool bot = SV_IsActiveBot(client);
    // Queued before the game decides, so it precedes whatever the connect call or entering the
    // world queues.
    SV_AddServerCommand(client, "map_restart\n");
    std::string reason;
    if (!gvm.ClientConnect(i, false, bot, reason)) {
      SV_DropClientUnlessZombie(client, reason.c_str());
      if (!bot) Log::Notice("SV_MapRestart_f: dropped client %i: denied!", i);
      continue;
    }
    // Unlike after a full start, accepted clients enter the world at once, with their last user
    // command.
    SV_ClientEnterWorld(client, client.lastUsercmd);
  }
  RunSettlingFrame();
}
