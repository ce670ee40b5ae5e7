/*
 * Runs the server's frame: it turns elapsed milliseconds into fixed game steps, then times out
 * silent clients, sends what is due and records load and bandwidth. SV_Init has to come first,
 * because SV_Frame reads cvar pointers that are null until then. The helpers share svs and sv:
 * UpdatePings feeds the game before it steps, CheckTimeouts uses the clock those steps advanced,
 * and SendClientMessages returns the count LogAverageBandwidth divides by. SV_Shutdown says
 * goodbye while the game's data is still there, then resets the shared state for a later start.
 */
#include "engine/server/Server.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "engine/core/Command.h"
#include "engine/core/CommandText.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/network/UdpSockets.h"
#include "engine/network/Netchan.h"
#include "engine/network/Resolver.h"
#include "engine/server/Challenges.h"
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
#include "engine/server/Snapshots.h"
#include "engine/server/cm/CollisionMap.h"

int serverGameMsec = 0;

namespace {

// The clocks restart with the map before they can overflow.
constexpr int kServerTimeWrap = 0x78000000;
constexpr int kSnapshotEntitiesWrap = 0x7FFFFFFE;
constexpr int kNoPing = 999;
constexpr int kMaxTimeouts = 5;
constexpr int kCpuBlockFrames = 100;
constexpr int kLoadBlockFrames = 600;
// Above this many frames a second the frame step would be 0 ms and the game loop endless.
constexpr int kMaxServerFps = 1000;

// Queues the current map's own start before raising the drop, so that the restart is already
// waiting when the frame is abandoned.
void RestartForWrap(const char* reason) {
  Cmd::QueueCommandTextAt("map " + Cmd::Escape(Cvar_VariableString("mapname")), false, nullptr,
                          true);
  Sys::Drop("%s", reason);
}

// A ping is the mean of acknowledgement time minus send time over the client's acknowledged
// frames. Times of 40 and 61 ms give 101 / 2 = 50 in integer division; no acknowledged frame, or a
// mean of 1000 or more, gives 999.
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
    // The ping goes into the game's own player record at a fixed byte position, hence the raw
    // copy. Clients skipped above leave their record as it was.
    if (sv.gameClients != nullptr) {
      int32_t ping = client.ping;
      std::memcpy(SV_GameClientNum(i) + SGame::kPlayerStatePingOffset, &ping, sizeof(ping));
    }
  }
}

// A client is dropped after six frames in a row in which its last packet is older than sv_timeout
// seconds; one frame with a recent packet resets the count, so a single long stall drops nobody.
// With svs.time at 300000 and the default 240 seconds, a last packet before 60000 is too old.
void CheckTimeouts() {
  int droppoint = svs.time - 1000 * sv_timeout->integer;
  int zombiepoint = svs.time - 1000 * sv_zombietime->integer;
  for (int i = 0; i < SV_MaxClients(); ++i) {
    client_t& client = SV_Client(i);
    // A packet time ahead of the clock would keep the client looking recent until the clock caught
    // up.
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
        // Frees the slot at once, so a timed-out client skips the zombie wait.
        client.state = CS_FREE;
      }
      continue;
    }
    client.timeoutCount = 0;
  }
}

// Rebuilds configstring 0 or 1 when a cvar with the matching flag has changed. Without the
// clearing afterwards, the string would be rebuilt in every frame.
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

// The client's next fragment, a queued message or a fresh snapshot, for every due client.
int SendClientMessages() {
  SnapshotFrameScope reading;
  int counted = 0;
  for (int i = 0; i < SV_MaxClients(); ++i) {
    client_t& client = SV_Client(i);
    if (client.state == CS_FREE || SV_IsActiveBot(client)) continue;
    if (svs.time < client.nextSnapshotTime) continue;
    counted++;
    netchan_t& chan = client.netchan;
    // A message still in fragments goes first, and the client gets no new snapshot in this pass.
    // The next send time is worked out before the fragment goes, from the bytes left, because
    // sending moves unsentFragmentStart.
    if (chan.unsentFragments) {
      bool downloading = client.downloadName[0] != '\0';
      client.nextSnapshotTime =
          svs.time + SV_RateMsec(downloading, client.rate, chan.unsentLength - chan.unsentFragmentStart);
      Netchan_TransmitNextFragment(&chan);
      if (!chan.unsentFragments) SV_TransmitQueuedMessages(client);
      continue;
    }
    SV_SendClientSnapshot(client);
  }
  return counted;
}

void LogAverageBandwidth(int clientsCounted) {
  serverStats_t& stats = svs.stats;
  // Rotating by one brings the oldest entry to the back, where this frame's total replaces it.
  std::rotate(stats.byteWindow.begin(), stats.byteWindow.begin() + 1, stats.byteWindow.end());
  std::rotate(stats.uncompressedWindow.begin(), stats.uncompressedWindow.begin() + 1,
              stats.uncompressedWindow.end());
  stats.byteWindow.back() = stats.bytesThisFrame;
  stats.uncompressedWindow.back() = stats.uncompressedThisFrame;
  if (stats.bytesThisFrame >= stats.byteMax) stats.byteMax = stats.bytesThisFrame;
  if (stats.uncompressedThisFrame >= stats.uncompressedMax) {
    stats.uncompressedMax = stats.uncompressedThisFrame;
  }
  if (++stats.windowStep < int(stats.byteWindow.size())) return;
  float ave = float(std::accumulate(stats.byteWindow.begin(), stats.byteWindow.end(), 0)) * 0.05f;
  float uave = float(std::accumulate(stats.uncompressedWindow.begin(),
                                     stats.uncompressedWindow.end(), 0)) *
               0.05f;
  // The percentage compression saves: 300 bytes for 1000 uncompressed give (1 - 0.3) * 100 = 70.
  // With no traffic the ratio is 0, which avoids a division by zero.
  float ratio = uave > 0 ? (1 - ave / uave) * 100 : 0;
  stats.ratioSum += ratio;
  stats.ratioCount++;
  Log::Debug("bpspc(%2.0f) bps(%2.0f) pk(%i) ubps(%2.0f) upk(%i) cr(%2.2f) acr(%2.2f)",
             ave / float(clientsCounted), ave, stats.byteMax, uave, stats.uncompressedMax, ratio,
             stats.ratioSum / float(stats.ratioCount));
  stats.windowStep = 0;
}

// Averages the busy milliseconds per frame over 600 frames and keeps the results in a ring. The
// load is the ring's mean as a percentage of the frame step, so 5 ms of a 25 ms step give 20. It
// is first computed when one more sample than the ring holds has come in.
void UpdateServerLoad(int activeMsec, int frameMsec) {
  serverStats_t& stats = svs.stats;
  stats.activeTime += activeMsec;
  if (++stats.activeFrames < kLoadBlockFrames) return;
  stats.loadSamples[std::size_t(stats.loadSampleCount) % stats.loadSamples.size()] =
      stats.activeTime / kLoadBlockFrames;
  stats.loadSampleCount++;
  if (stats.loadSampleCount > int(stats.loadSamples.size())) {
    int sum = std::accumulate(stats.loadSamples.begin(), stats.loadSamples.end(), 0);
    int average = sum / int(stats.loadSamples.size());
    svs.serverLoad = sum == 0 ? 0 : int(float(average) / float(frameMsec) * 100);
  }
  stats.activeTime = 0;
  stats.activeFrames = 0;
}

}  // namespace

void SV_Init() {
  SV_RegisterPlainCvars();
  Net::SetMasterResolver(SV_ResolveMasterServers);
  // -1 means not measured yet, and SVC_Info reports it as it stands.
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

  int loadStart = Sys::Milliseconds();
  // Brings sv_fps into 1 to 1000 before the division below, which 0 would break.
  if (sv_fps->integer < 1) {
    Cvar_Set("sv_fps", Str::Format("%d", kFallbackServerFps).c_str());
  } else if (sv_fps->integer > kMaxServerFps) {
    Cvar_Set("sv_fps", Str::Format("%d", kMaxServerFps).c_str());
  }
  sv.timeResidual += msec;
  int frameMsec = 1000 / sv_fps->integer;
  if (svs.time > kServerTimeWrap) RestartForWrap("Restarting server due to time wrapping");
  // The count is subtracted from the limit instead of added to the index, because that sum could
  // itself overflow.
  if (svs.nextSnapshotEntities >= kSnapshotEntitiesWrap - svs.numSnapshotEntities) {
    RestartForWrap("Restarting server due to numSnapshotEntities wrapping");
  }
  UpdateInfoConfigstrings();

  UpdatePings();
  int gameStart = Sys::Milliseconds();
  // Time left over carries to the next frame. At sv_fps 40 a step is 25 ms, so a residual of 70
  // runs the game twice and keeps 20; a short frame may not run it at all.
  while (sv.timeResidual >= frameMsec) {
    sv.timeResidual -= frameMsec;
    svs.time += frameMsec;
    sv.time += frameMsec;
    gvm.RunFrame(sv.time);
  }
  serverGameMsec = Sys::Milliseconds() - gameStart;

  CheckTimeouts();
  // Zeroed just before sending, so that the bandwidth log sees this frame's traffic alone.
  svs.stats.bytesThisFrame = 0;
  svs.stats.uncompressedThisFrame = 0;
  SV_UpdateConfigstrings();
  int clientsCounted = SendClientMessages();
  if (Cvar_VariableValue("sv_showAverageBPS") != 0 && clientsCounted > 0) {
    LogAverageBandwidth(clientsCounted);
  }
  SV_MasterHeartbeat("Brindlemarch");

  int end = Sys::Milliseconds();
  UpdateServerLoad(end - loadStart, frameMsec);
  svs.busySeconds += (end - svs.frameStartTime) / 1000.0;
  svs.frameEndTime = end;
  // Busy and idle sums are published in blocks of 100 frames, so that a reader sees a finished
  // block instead of one just begun.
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
    // Two passes, because a datagram may be lost and nothing here waits for an acknowledgement.
    // Loopback clients get the snapshot without the print and disconnect.
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < SV_MaxClients(); ++i) {
        client_t& client = SV_Client(i);
        if (client.state < CS_CONNECTED) continue;
        if (client.netchan.remoteAddress.type != NA_LOOPBACK) {
          SV_AddServerCommand(client, print.c_str());
          SV_AddServerCommand(client, "disconnect");
        }
        if (sv.gameClients != nullptr) {
          client.nextSnapshotTime = -1;
          SV_SendClientSnapshot(client);
        }
      }
    }
  }
  // The game goes down after the farewell snapshots, which are sent only while its client data
  // exists.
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
  // The queues are freed while svs still holds the clients; the assignment below discards that
  // list.
  for (auto& client : svs.clients) SV_FreeClientQueue(*client);
  svs = serverStatic_t{};
  svs.serverLoad = -1;
  SV_Challenges().Clear();
  // From here SV_Running is false, so a second call returns at once.
  Cvar_Set("sv_running", "0");
  NET_Config(true);
  SV_ResolveMasterServers(0);
  Net::StopResolver();
  Log::Notice("---------------------------");
}
