/*
 * Gives operators their view of the running server and registers the commands for it. "status"
 * builds its table from the client slots, the published load times and the scores in the game
 * data, while the two info commands print the cvars chosen by a flag mask. SV_SpawnServer calls
 * the registration after each map start, so it has to bear repetition.
 */
#include "engine/server/OperatorCommands.h"

#include <cstring>

#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Format.h"
#include "engine/core/InfoString.h"
#include "engine/core/Log.h"
#include "engine/network/NetFields.h"
#include "engine/server/ClientSlots.h"
#include "engine/server/GameVM.h"
#include "engine/server/MapStart.h"
#include "engine/server/SGameMessages.h"
#include "engine/server/ServerCvars.h"
#include "engine/server/ServerState.h"

namespace {

constexpr const char* kVersionText = "Brindlemarch 0.55.2 on Corvex Engine 0.55.2";
constexpr std::size_t kMaxConnectionColumn = 10;

// The score of a client's player state; 0 when the game data is not there, so a status never
// ends the game.
int32_t Score(int clientNum) {
  // SV_GameClientNum drops on a bad number or missing data, so both are ruled out before the call.
  if (sv.gameClients == nullptr || clientNum >= SV_MaxClients()) return 0;
  int32_t score;
  // The record is plain bytes, and copying avoids any demand on the alignment of the score.
  std::memcpy(&score, SV_GameClientNum(clientNum) + SGame::kPlayerStateScoreOffset, sizeof(score));
  return score;
}

// Clients past connecting show their ping. Text wider than the column, such as the 11 characters
// of -1000000000, becomes "ERROR" to keep the table aligned.
std::string ConnectionText(const client_t& client) {
  if (client.state == CS_CONNECTED) return "CONNECTED";
  if (client.state == CS_ZOMBIE) return "ZOMBIE";
  std::string ping = std::to_string(client.ping);
  return ping.size() > kMaxConnectionColumn ? "ERROR" : ping;
}

constexpr const char* kStatusDescription = "Shows a table with server and player information";

class StatusCmd : public Cmd::StaticCmd {
 public:
  StatusCmd() : StaticCmd("status", Cmd::SYSTEM, kStatusDescription) {}

  void Run(const Cmd::Args&) const override {
    if (!SV_Running()) {
      Log::Notice("Server is not running.");
      return;
    }
    double busy = svs.publishedBusySeconds;
    double idle = svs.publishedIdleSeconds;
    // Share of busy time: 1 second busy and 3 idle give 25. With no time published yet it is 0
    // rather than a division by zero.
    double cpu = busy + idle > 0 ? busy * 100 / (busy + idle) : 0;
    int players = 0;
    // Counted beforehand because the header is printed first; the test matches that of the table,
    // so the number equals its rows and includes zombies.
    for (int i = 0; i < SV_MaxClients(); ++i) {
      if (SV_Client(i).state != CS_FREE) players++;
    }
    // The column titles and dashes match the field widths of the row format below; change them
    // together.
    Print("(begin server status)\nhostname: %s\nversion:  %s\nprotocol: %d\ncpu:      %.0f%%\n"
          "time:     %s\nmap:      %s\nplayers:  %d / %d\n"
          "num score connection address                port   name\n"
          "--- ----- ---------- ---------------------- ------ ----",
          Cvar_VariableString("sv_hostname"), kVersionText, kProtocolVersion, cpu,
          SV_UptimeText(svs.time), Cvar_VariableString("mapname"), players, SV_MaxClients());
    for (int i = 0; i < SV_MaxClients(); ++i) {
      const client_t& client = SV_Client(i);
      if (client.state == CS_FREE) continue;
      Print("%3i %5i %10s %-22s %-6i %s", i, Score(i), ConnectionText(client),
            NET_AdrToString(client.netchan.remoteAddress), client.netchan.qport, client.name);
    }
    Print("(end server status)");
  }
};
StatusCmd statusCmd;

void HeartbeatCommand() { SV_RequestHeartbeatNow(); }

// The mask selects the cvars by flag, the same flags from which the configstrings are built at map
// start.
void PrintInfo(const char* title, int mask) {
  if (!SV_Running()) {
    Log::Notice("Server is not running.");
    return;
  }
  Log::Notice("%s", title);
  Info_Print(Cvar_BuildInfoString(mask, false));
}

}  // namespace

// Hours don't wrap at a day: 90061000 ms gives "25:01:01", and 65000 ms gives "01:05".
std::string SV_UptimeText(int serverTime) {
  int hours = serverTime / 3600000;
  int minutes = (serverTime / 60000) % 60;
  int seconds = (serverTime / 1000) % 60;
  std::string text = hours != 0 ? Str::Format("%02d:", hours) : "";
  return text + Str::Format("%02d:%02d", minutes, seconds);
}

void SV_ServerInfo_f() { PrintInfo("Server info settings:", Cvar::SERVERINFO); }

void SV_SystemInfo_f() { PrintInfo("System info settings:", Cvar::SYSTEMINFO); }

void SV_AddOperatorCommands() {
  if (!SV_Running()) return;
  // Shutdown removes "status" with the others, so a later map brings it back.
  if (!Cmd::CommandExists("status")) Cmd::AddCommand("status", statusCmd, kStatusDescription);
  Cmd_AddCommand("fieldinfo", MSG_FieldInfo_f);
  Cmd_AddCommand("heartbeat", HeartbeatCommand);
  Cmd_AddCommand("map_restart", SV_MapRestart_f);
  Cmd_AddCommand("serverinfo", SV_ServerInfo_f);
  Cmd_AddCommand("systeminfo", SV_SystemInfo_f);
}

void SV_RemoveOperatorCommands() {
  for (const char* name :
       {"fieldinfo", "heartbeat", "map_restart", "serverinfo", "status", "systeminfo"}) {
    Cmd_RemoveCommand(name);
  }
}
