#include "engine/server/Server.h"

#include <cstring>

#include "engine/core/Command.h"
#include "engine/core/CommandText.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/network/UdpSockets.h"
#include "engine/server/ClientSlots.h"
#include "engine/server/Configstrings.h"
#include "engine/server/GameVM.h"
#include "engine/server/MapStart.h"
#include "engine/server/MasterServers.h"
#include "engine/server/OperatorCommands.h"
#include "engine/server/ReliableCommands.h"
#include "engine/server/SGameMessages.h"
#include "engine/server/ServerCvars.h"
#include "engine/server/ServerState.h"
#include "engine/server/cm/CollisionMap.h"

int serverGameMsec = 0;

namespace {

// The clocks restart with the map before they can overflow.
constexpr int kServerTimeWrap = 0x78000000;
constexpr int kSnapshotEntitiesWrap = 0x7FFFFFFE;
constexpr int kNoPing = 999;
constexpr int kMaxTimeouts = 5;
constexpr int kCpuBlockFrames = 100;

void RestartForWrap(const char* reason) {
  Cmd::QueueCommandTextAt("map " + Cmd::Escape(Cvar_VariableString("mapname")), false, nullptr,
                          true);
  Sys::Drop("%s", reason);
}

void UpdatePings() {
  for (int i = 0; i < SV_MaxClients(); ++i) {
    client_t& client = SV_Client(i);
    if (client.state != CS_ACTIVE || client.gentity == nullptr) {
      client.ping = kNoPing;
      continue;
    }
    if (SV_IsActiveBot(client)) {
      client.ping = 0;
    } else {
      int total = 0;
      int count = 0;
      for (const clientSnapshot_t& frame : client.frames) {
        if (frame.messageAcked <= 0) continue;
        total += frame.messageAcked - frame.messageSent;
        count++;
      }
      client.ping = count == 0 || total / count >= 1000 ? kNoPing : total / count;
    }
    if (sv.gameClients != nullptr) {
      int32_t ping = client.ping;
      std::memcpy(SV_GameClientNum(i) + SGame::kPlayerStatePingOffset, &ping, sizeof(ping));
    }
  }
}

void CheckTimeouts() {
  int droppoint = svs.time - 1000 * sv_timeout->integer;
  int zombiepoint = svs.time - 1000 * sv_zombietime->integer;
  for (int i = 0; i < SV_MaxClients(); ++i) {
    client_t& client = SV_Client(i);
    if (client.lastPacketTime > svs.time) client.lastPacketTime = svs.time;
    if (SV_IsActiveBot(client)) continue;
    if (client.state == CS_ZOMBIE && client.lastPacketTime < zombiepoint) {
      Log::Debug("Going from CS_ZOMBIE to CS_FREE for client %d", i);
      client.state = CS_FREE;
      continue;
    }
    if (client.state >= CS_CONNECTED && client.lastPacketTime < droppoint) {
      if (++client.timeoutCount > kMaxTimeouts) {
        SV_DropClientUnlessZombie(client, "timed out");
        client.state = CS_FREE;
      }
      continue;
    }
    client.timeoutCount = 0;
  }
}

void UpdateInfoConfigstrings() {
  if (Cvar::GetModifiedFlags() & Cvar::SERVERINFO) {
    SV_SetConfigstring(0, Cvar_BuildInfoString(Cvar::SERVERINFO, false));
    Cvar::ClearModifiedFlags(Cvar::SERVERINFO);
  }
  if (Cvar::GetModifiedFlags() & Cvar::SYSTEMINFO) {
    SV_SetConfigstring(1, Cvar_BuildInfoString(Cvar::SYSTEMINFO, true));
    Cvar::ClearModifiedFlags(Cvar::SYSTEMINFO);
  }
}

}  // namespace

void SV_Init() {
  SV_RegisterPlainCvars();
  svs.serverLoad = -1;
  SV_AddOperatorCommands();
}

void SV_Frame(int msec) {
  int now = Sys::Milliseconds();
  svs.idleSeconds += (now - svs.frameEndTime) / 1000.0;
  svs.frameStartTime = now;
  if (sv_killserver != nullptr && sv_killserver->integer != 0) {
    SV_Shutdown("Server was killed.");
    Cvar_Set("sv_killserver", "0");
    return;
  }
  if (!SV_Running()) return;

  if (sv_fps->integer < 1) Cvar_Set("sv_fps", "10");
  sv.timeResidual += msec;
  int frameMsec = 1000 / sv_fps->integer;
  if (svs.time > kServerTimeWrap) RestartForWrap("Restarting server due to time wrapping");
  if (svs.nextSnapshotEntities >= kSnapshotEntitiesWrap - svs.numSnapshotEntities) {
    RestartForWrap("Restarting server due to numSnapshotEntities wrapping");
  }
  UpdateInfoConfigstrings();

  int gameStart = Sys::Milliseconds();
  UpdatePings();
  while (sv.timeResidual >= frameMsec) {
    sv.timeResidual -= frameMsec;
    svs.time += frameMsec;
    sv.time += frameMsec;
    gvm.RunFrame(sv.time);
  }
  serverGameMsec = Sys::Milliseconds() - gameStart;

  CheckTimeouts();
  SV_UpdateConfigstrings();
  // FIXME: snapshots, the bandwidth and load figures and the master heartbeats join with the
  // networked clients.

  int end = Sys::Milliseconds();
  svs.busySeconds += (end - svs.frameStartTime) / 1000.0;
  svs.frameEndTime = end;
  if (++svs.cpuFrames >= kCpuBlockFrames) {
    svs.publishedBusySeconds = svs.busySeconds;
    svs.publishedIdleSeconds = svs.idleSeconds;
    svs.busySeconds = svs.idleSeconds = 0;
    svs.cpuFrames = 0;
  }
}

void SV_BeginShutdown(const char* finalMessage) {
  Log::Notice("----- %s -----", "Server Shutdown");
  if (!svs.clients.empty()) {
    std::string print = Str::Format("print %s", Cmd_QuoteString(finalMessage));
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < SV_MaxClients(); ++i) {
        client_t& client = SV_Client(i);
        if (client.state < CS_CONNECTED) continue;
        if (client.netchan.remoteAddress.type != NA_LOOPBACK) {
          SV_AddServerCommand(client, print.c_str());
          SV_AddServerCommand(client, "disconnect");
        }
        // FIXME: the final snapshot goes out once snapshots are built.
      }
    }
  }
  SV_ShutdownGameProgs();
  for (MasterServer& master : SV_MasterServers()) master.next = 0;
  SV_MasterHeartbeat("Brindlemarch-dead");
}

void SV_Shutdown(const char* finalMessage) {
  if (!SV_Running()) return;
  SV_BeginShutdown(finalMessage);
  NET_LeaveMulticast6();
  SV_RemoveOperatorCommands();
  SV_ClearServer();
  CM_ClearMap();
  for (auto& client : svs.clients) SV_FreeClientQueue(*client);
  svs = serverStatic_t{};
  svs.serverLoad = -1;
  Cvar_Set("sv_running", "0");
  NET_Config(true);
  Log::Notice("---------------------------");
}

// FIXME: clients over the network join with the connection code; until then no packet has a slot.
void SV_PacketEvent(const netadr_t&, msg_t*) {}
