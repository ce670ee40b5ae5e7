// Leaving a server, the hand-over to the local listen server, and the per-frame connection checks.
#include <exception>

#include "engine/client/avi/AviCapture.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/connection/Connection.h"
#include "engine/client/console/ClientConsole.h"
#include "engine/client/demo/record/DemoRecord.h"
#include "engine/client/downloads/Downloads.h"
#include "engine/client/mumble/MumbleLink.h"
#include "engine/client/packets/ClientPackets.h"
#include "engine/client/packets/Handshake.h"
#include "engine/client/packets/ReliableCommands.h"
#include "engine/client/screen/Screen.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CommandText.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/FrameState.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/filesystem/BasePaks.h"
#include "engine/filesystem/PakPath.h"

namespace {

// A real client repeats its goodbye: nothing retransmits the last packets it sends.
constexpr int kGoodbyePackets = 3;
// Frames in a row beyond "cl_timeout" a connection survives.
constexpr int kTimeoutFrames = 5;
// The connect request goes out at the first resend check.
constexpr int kConnectAtOnce = -3000;
constexpr int kSendAtOnce = -9999;

bool ClientRunning() { return cl_running != nullptr && cl_running->integer != 0; }

// Runs steps that may drop and keeps the first drop for later, so that the steps after a failing
// one still run.
class DropCollector {
 public:
  template <typename Step>
  void Run(Step step) {
    try {
      step();
    } catch (const Sys::DropErr&) {
      if (!first_) first_ = std::current_exception();
    }
  }
  void RethrowFirst() const {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::exception_ptr first_;
};

}  // namespace

void CL_SendDisconnect() {
  if (!ClientRunning() || cls.state <= CA_CHALLENGING) return;
  CL_AddReliableCommand("disconnect");
  for (int i = 0; i < kGoodbyePackets; ++i) CL_WritePacketUnlessDemo();
}

void CL_Disconnect(bool resetCheats) {
  if (!ClientRunning()) return;
  DropCollector drops;
  CL_StopRecord();
  if (clc.demoplaying) FS_FCloseFile(clc.demofile);
  drops.Run(CL_SendDisconnect);
  if (CL_MumbleLinked()) {
    Log::Notice("Mumble: Unlinking from Mumble application");
    CL_MumbleUnlink();
  }
  DL_StopDownload();
  CL_ClearDownloadInfo();
  Cvar_Set("cl_downloadName", "");
  drops.Run(CL_CloseAVI);
  if (resetCheats) Cvar::SetValueForce("sv_cheats", "1");
  CL_ClearState();
  CL_ClearConnection();
  // Only a connection loads the packages of a server.
  const bool wasConnected = cls.state > CA_DISCONNECTED;
  if (wasConnected) {
    FS::PakPath::ClearPaks();
    FS_LoadBasePak();
  }
  CL_SetState(CA_DISCONNECTED);
  if (wasConnected && cgvm.IsLoaded()) {
    CL_ShutdownCGame();
    CL_StartMenuModule();
  }
  CL_SetBindingTeam(0);
  drops.RethrowFirst();
}

void CL_MapLoading() {
  if (!ClientRunning()) return;
  Con_Close();
  cls.keyCatchers = 0;
  if (cls.state >= CA_CONNECTED && Str::IsIEqual(cls.servername, "loopback")) {
    // A map change of the local server: the connection stays, the next gamestate is awaited.
    CL_SetState(CA_CONNECTED);
    clc.serverMessage[0] = '\0';
    for (std::string& configstring : cl.gameState) configstring.clear();
    clc.lastPacketSentTime = kSendAtOnce;
    SCR_UpdateScreen();
    return;
  }
  try {
    CL_Disconnect(false);
  } catch (const Sys::DropErr& err) {
    Log::Warn("CL_Disconnect error during map load: %s", err.message());
  }
  cls.servername = "loopback";
  cls.reconnectCommand.clear();
  CL_SetState(CA_CHALLENGING);
  SCR_UpdateScreen();
  clc.connectTime = kConnectAtOnce;
  clc.serverAddress = netadr_t{};
  clc.serverAddress.type = NA_LOOPBACK;
  CL_CheckForResend();
}

void CL_CheckUserinfo() {
  if (cls.state < CA_CHALLENGING) return;
  if ((Cvar::GetModifiedFlags() & Cvar::USERINFO) == 0) return;
  Cvar::ClearModifiedFlags(Cvar::USERINFO);
  CL_AddReliableCommand(
      Str::Format("userinfo %s", Cmd_QuoteString(Cvar_BuildInfoString(Cvar::USERINFO, false)))
          .c_str());
}

void CL_CheckTimeout() {
  if (cls.state < CA_CONNECTED) {
    cl.timeoutCount = 0;
    return;
  }
  const float silence = float(Client::WireDelta(cls.realtime, clc.lastPacketTime));
  if (silence <= Cvar_VariableValue("cl_timeout") * 1000.0f) {
    cl.timeoutCount = 0;
    return;
  }
  if (++cl.timeoutCount > kTimeoutFrames) {
    Cvar_Set("com_errorMessage", "Server connection timed out.");
    Sys::Drop("Server connection timed out.");
  }
}
