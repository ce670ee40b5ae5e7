// The gamestate that opens every level, and the system information it carries.
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/client/connection/ServerPackets.h"
#include "engine/client/console/ClientConsole.h"
#include "engine/client/downloads/Downloads.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/InfoString.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/filesystem/BasePaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/network/Delta.h"
#include "engine/network/Message.h"
#include "engine/server/ServerCvars.h"

namespace {

// Rebuilds the level's state from one gamestate: a command sequence number, records up to svc_EOF,
// and the client number. Nothing is applied until the whole block has been read; then the system
// information decides whether packages are missing, and the client either goes to CA_DOWNLOADING
// or carries on through CL_DownloadsComplete. Malformed data leaves through a drop at the point
// where it is found.
Log::Logger downloadLog("client.pakDownload");

void ReadRecords(msg_t* message) {
  const entityState_t nothing{};
  for (;;) {
    const int command = MSG_ReadByte(message);
    if (command == svc_EOF) return;
    if (command == svc_configstring) {
      const int index = MSG_ReadShort(message);
      if (index < 0 || index >= Net::kMaxConfigstrings) {
        Sys::Drop("configstring > MAX_CONFIGSTRINGS");
      }
      cl.gameState[std::size_t(index)] = MSG_ReadBigString(message);
    } else if (command == svc_baseline) {
      const int number = MSG_ReadBits(message, Net::kEntityNumberBits);
      if (number < 0 || number >= Net::kMaxEntities) {
        Sys::Drop("Baseline number out of range: %i", number);
      }
      // A baseline has no predecessor, so it is sent as a difference from an all-zero entity.
      MSG_ReadDeltaEntity(message, &nothing, &cl.entityBaselines[number], number);
    } else {
      Sys::Drop("CL_ParseGamestate: bad command byte");
    }
  }
}

}  // namespace

void CL_ParseGamestate(msg_t* message) {
  Con_Close();
  clc.connectPacketCount = 0;
  // Has to come before the records are read, since they fill cl.
  CL_ClearState();
  // The base for later server commands: after 40 here, ParseServerCommand takes 41 as new and
  // ignores 40.
  clc.serverCommandSequence = MSG_ReadLong(message);
  ReadRecords(message);
  clc.clientNum = MSG_ReadLong(message);
  // A level never loads from a gamestate that was cut short.
  if (message->readcount > message->cursize) {
    Sys::Drop("CL_ParseServerMessage: read past end of server message");
  }
  const bool missing = CL_SystemInfoChanged();
  clc.wwwDownload = false;
  clc.wwwDlAborting = false;
  CL_ClearDownloadInfo();
  CL_BuildDownloadList(missing ? FS::GetMissingPaks() : std::vector<FS::MissingPak>());
  // An empty list, whether nothing is missing or nothing was listed, goes straight on without
  // CA_DOWNLOADING.
  if (clc.downloadList[0] == '\0') {
    CL_DownloadsComplete();
    return;
  }
  downloadLog.Debug("Need paks: '%s'", clc.downloadList);
  CL_SetState(CA_DOWNLOADING);
  CL_NextDownload();
}

bool CL_SystemInfoChanged() {
  const std::string systemInfo = cl.gameState[1];
  cl.serverId = std::atoi(Info_ValueForKey(systemInfo.c_str(), "sv_serverid"));
  // A local server loaded its packages itself.
  bool missing = false;
  if (!SV_Running()) {
    FS::PakPath::ClearPaks();
    missing = !FS_LoadServerPaks(Info_ValueForKey(systemInfo.c_str(), "sv_paks"), clc.demoplaying);
  }
  // A demo never gets past these three checks: with its packages present it returns before any
  // cvar is set, with some missing it drops.
  if (!missing && clc.demoplaying) return false;
  if (missing && Cvar_VariableValue("cl_allowDownload") == 0)
    Sys::Drop("Client is missing paks but downloads are disabled");
  if (missing && clc.demoplaying) Sys::Drop("Client is missing paks needed by the demo");
  // The server sets only what is meant to be the server's to set.
  for (const auto& [key, value] : InfoStringToMap(systemInfo)) {
    const cvar_t* cvar = Cvar_FindVar(key.c_str());
    if (cvar != nullptr && ((cvar->flags & Cvar::SYSTEMINFO) == 0 || value == cvar->string)) {
      continue;
    }
    Cvar_Set(key.c_str(), value.c_str());
  }
  // Reached with true only while downloads are allowed; the cvars above are set in that case too.
  return missing;
}
