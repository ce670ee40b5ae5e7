/*
 * Starts the client, runs its frame and releases its cvars. CL_Init registers cvars and commands
 * and gives the console, screen and renderer the hooks through which they call the client.
 * CL_Frame then runs the subsystems in a fixed order on the shared state in cls and clc: checks,
 * input, sending, game time, and lastly picture and sound. CL_ReleaseCvars undoes the cvar
 * registration, after which cvar pointers must not be used.
 */
#include "engine/client/Client.h"

#include "engine/audio/Audio.h"
#include "engine/client/browser/ServerBrowser.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/cgamecalls/CGameCalls.h"
#include "engine/client/connection/Connection.h"
#include "engine/client/console/ClientConsole.h"
#include "engine/client/console/ConsoleDraw.h"
#include "engine/client/demo/play/DemoPlayback.h"
#include "engine/client/input/Buttons.h"
#include "engine/client/input/Input.h"
#include "engine/client/input/UserCommands.h"
#include "engine/client/mumble/MumbleLink.h"
#include "engine/client/packets/ClientPackets.h"
#include "engine/client/packets/Handshake.h"
#include "engine/client/screen/Screen.h"
#include "engine/core/Command.h"
#include "engine/core/Cvar.h"
#include "engine/core/FrameState.h"
#include "engine/core/Log.h"
#include "engine/network/NetAddress.h"
#include "engine/renderer/commands/VideoFrames.h"

namespace {

struct ClientCvar {
  const char* name;
  const char* value;
  int flags;
};

// CL_Init registers from this table and CL_ReleaseCvars releases from it, so a cvar added here is
// covered at both ends.
constexpr ClientCvar kClientCvars[] = {
    {"cl_noprint", "0", 0},
    {"cl_timeout", "200", 0},
    {"cl_timeNudge", "0", Cvar::TEMPORARY},
    {"cl_shownet", "0", Cvar::TEMPORARY},
    {"cl_showSend", "0", Cvar::TEMPORARY},
    {"cl_showTimeDelta", "0", Cvar::TEMPORARY},
    {"cl_autorecord", "0", Cvar::TEMPORARY},
    {"activeAction", "", Cvar::TEMPORARY},
    {"cl_aviFrameRate", "25", 0},
    {"cl_aviMotionJpeg", "1", 0},
    {"cl_yawspeed", "140", 0},
    {"cl_pitchspeed", "140", 0},
    {"cl_anglespeedkey", "1.5", 0},
    {"cl_maxpackets", "125", 0},
    {"cl_packetdup", "1", 0},
    {"cl_run", "1", 0},
    {"cl_allowDownload", "1", 0},
    {"cl_altTab", "1", 0},
    {"sensitivity", "5", Cvar::ARCHIVE_WHEN_SET},
    {"cl_mouseAccel", "0", 0},
    {"cl_mouseAccelStyle", "0", 0},
    {"cl_showmouserate", "0", 0},
    {"cl_consoleFontKerning", "0", 0},
    {"cl_freelook", "1", Cvar::ARCHIVE_WHEN_SET},
    {"in_gameControllerAvailable", "0", Cvar::READ_ONLY},
    {"cl_mouseAccelOffset", "5", 0},
    {"cl_doubletapdelay", "250", 0},
    {"m_pitch", "0.022", Cvar::ARCHIVE_WHEN_SET},
    {"m_yaw", "0.022", 0},
    {"j_pitch", "0.022", 0},
    {"m_forward", "0.25", 0},
    {"m_side", "0.25", 0},
    {"j_side", "0.25", 0},
    {"m_filter", "0", Cvar::ARCHIVE_WHEN_SET},
    {"j_yaw", "-0.022", 0},
    {"j_forward", "-0.25", 0},
    {"j_up", "1", 0},
    {"j_pitch_axis", "3", 0},
    {"j_yaw_axis", "4", 0},
    {"j_forward_axis", "1", 0},
    {"j_side_axis", "0", 0},
    {"j_up_axis", "2", 0},
    {"cl_consoleCommand", "say", 0},
    {"rate", "25000", Cvar::ARCHIVE_WHEN_SET | Cvar::USERINFO},
    {"cl_useMumble", "0", Cvar::LATCH_LEGACY},
    {"cl_mumbleScale", "0.0254", 0},
};

// CL_Init installs this as the console's notify hook, which carries console lines to the cgame.
void NotifyCGame(const std::string& line) { cgvm.CGameConsoleLine(line); }

Cvar::Cvar<std::string> language("language", "language for UI text", Cvar::NONE, "");

}  // namespace

void CL_Init() {
  Log::Notice("----- %s -----", "Client Initialization");
  Con_Init();
  Con_SetNotifyHook(NotifyCGame);
  SCR_SetConsoleHooks({Con_IsShown, Con_DrawConsole});

  CL_ClearStatic();
  CL_ClearConnection();
  CL_ClearState();
  Cmd_AddCommand("centerview", CL_CenterView_f);
  IN_AddButtonCommands();

  Cvar_Get("cl_nodelta", "0", 0);
  CL_LoadRSAKeys();

  for (const ClientCvar& cvar : kClientCvars) Cvar_Get(cvar.name, cvar.value, cvar.flags);
  // Comes after the loop, so the table's cvars already exist with their defaults and flags.
  CL_BindUserCommandCvars();
  Cmd_AddCommand("cmd", CL_ForwardToServer_f);
  Cmd_AddCommand("configstrings", CL_Configstrings_f);
  Cmd_AddCommand("clientinfo", CL_Clientinfo_f);
  Cmd_AddCommand("snd_restart", CL_Snd_Restart_f);
  Cmd_AddCommand("vid_restart", CL_Vid_Restart_f);
  Cmd_AddCommand("disconnect", CL_Disconnect_f);
  Cmd_AddCommand("connect", CL_Connect_f);
  Cmd_AddCommand("reconnect", CL_Reconnect_f);
  CL_InitServerBrowser();
  Cmd_AddCommand("showip", NET_ShowIP);
  Cmd_AddCommand("updatescreen", SCR_UpdateScreen);
  CL_InstallCGameCalls();
  R_SetInputHooks({IN_Init, IN_Shutdown});
  // The renderer asks CL_VideoRecording whether a capture is open and hands finished frames to
  // CL_WriteAVIVideoFrame.
  R_SetVideoHooks({CL_VideoRecording, CL_WriteAVIVideoFrame});

  // Runs once the commands above exist, so a queued "connect" finds its command. "cl_running" is
  // set after these have run.
  Cmd::ExecuteQueuedCommands();
  Cvar_Set("cl_running", "1");
  Log::Notice("----- %s -----", "Client Initialization Complete");
}

void CL_ReleaseCvars() {
  // Registered apart from the table, so it has to be released by name.
  Cvar::ReleaseCvar("cl_nodelta");
  for (const ClientCvar& cvar : kClientCvars) Cvar::ReleaseCvar(cvar.name);
  Con_ReleaseCvars();
}

void CL_Frame(int msec) {
  // Must come first, because the clock and frame time below use the result. At 25 frames per
  // second and a timescale of 1, a captured frame counts as 40 ms, however long it really took.
  msec = CL_CaptureVideoFrame(msec);
  cls.realtime += msec;
  cls.frametime = msec;
  CL_CheckUserinfo();
  CL_CheckTimeout();
  // Built before CL_SendCmd, so that this frame's command is ready to be sent.
  if (cls.state == CA_PRIMED || cls.state == CA_ACTIVE) CL_BuildUserCommand();
  if (cls.state == CA_DOWNLOADING && clc.wwwDownload) CL_WWWDownload();
  CL_SendCmd();
  CL_CheckForResend();
  // The game time is set before SCR_UpdateScreen, so the picture drawn in this frame shows the new
  // time.
  CL_SetCGameTime();
  CL_DemoFrame();
  SCR_UpdateScreen();
  Audio::Update();
  CL_UpdateMumble();
  Con_Frame();
  // Counted last: during a frame this is the number of frames completed before it.
  ++cls.framecount;
}

void CL_SetBotDebugDrawStream(std::vector<uint8_t>& data) {
  // The function pointer is null while no renderer provides it. When it is set, emptying the data
  // is left to the renderer.
  if (re.SetBotDebugDrawStream != nullptr) {
    re.SetBotDebugDrawStream(data);
  } else {
    data = {};
  }
}
