#include "engine/client/Client.h"

#include "engine/audio/Audio.h"
#include "engine/client/ClientConsole.h"
#include "engine/client/Input.h"
#include "engine/core/Command.h"
#include "engine/core/Cvar.h"
#include "engine/core/FrameState.h"
#include "engine/core/Hunk.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"

clientStatic_t cls;
clientConnection_t clc;
refexport_t re;

namespace {

struct ClientCvar {
  const char* name;
  const char* value;
  int flags;
};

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

constexpr const char* kButtons[] = {"moveup",    "movedown", "left",     "right",  "forward",
                                    "back",      "lookup",   "lookdown", "strafe", "moveleft",
                                    "moveright", "speed",    "mlook"};

constexpr const char* kClientCommands[] = {
    "cmd",           "configstrings", "clientinfo",   "connect", "reconnect",   "localservers",
    "globalservers", "ping",          "serverstatus", "showip",  "updatescreen"};

Cvar::Cvar<std::string> language("language", "language for UI text", Cvar::NONE, "");

void NotAvailable_f() { Log::Notice("%s: the client is not built yet", Cmd_Argv(0)); }

// Buttons and view commands come from key bindings: a missing client ignores them quietly.
void Ignored_f() {}

void Disconnect_f() { throw Sys::DropErr(false, "Disconnecting."); }

void StartAudio() {
  if (!Audio::Init()) Log::Warn("Couldn't initialize the audio subsystem.");
}

// Restarts what the client runs on: the renderer (with its window) and the cgame module.
void CL_Vid_Restart_f() {
  if (CL_VideoRecording()) CL_CloseAVI();
  Audio::StopAllSounds();
  CL_ShutdownCGame();
  if (re.Shutdown != nullptr) re.Shutdown(true);
  cls.rendererStarted = false;
  // The renderer's records in the hunk go with it; the next start makes them anew.
  Hunk_Clear();
  CL_StartSubsystems();
}

// A new "audio.al.device" takes effect here.
void CL_Snd_Restart_f() {
  Audio::Shutdown();
  StartAudio();
  CL_Vid_Restart_f();
}

}  // namespace

void CL_Init() {
  Log::Notice("----- %s -----", "Client Initialization");
  Con_Init();

  CL_ClearState();
  Cmd_AddCommand("centerview", Ignored_f);
  for (const char* button : kButtons) {
    Cmd_AddCommand(Str::Format("+%s", button).c_str(), Ignored_f);
    Cmd_AddCommand(Str::Format("-%s", button).c_str(), Ignored_f);
  }
  Cmd_AddCommand("keyup", Ignored_f);

  Cvar_Get("cl_nodelta", "0", 0);
  CL_LoadRSAKeys();

  for (const ClientCvar& cvar : kClientCvars) Cvar_Get(cvar.name, cvar.value, cvar.flags);
  for (const char* name : kClientCommands) Cmd_AddCommand(name, NotAvailable_f);
  Cmd_AddCommand("disconnect", Disconnect_f);
  Cmd_AddCommand("vid_restart", CL_Vid_Restart_f);
  Cmd_AddCommand("snd_restart", CL_Snd_Restart_f);
  R_SetInputHooks({IN_Init, IN_Shutdown});

  Cmd::ExecuteQueuedCommands();
  Cvar_Set("cl_running", "1");
  Log::Notice("----- %s -----", "Client Initialization Complete");
}

void CL_ReleaseCvars() {
  Cvar::ReleaseCvar("cl_nodelta");
  for (const ClientCvar& cvar : kClientCvars) Cvar::ReleaseCvar(cvar.name);
  Con_ReleaseCvars();
}

void CL_Frame(int msec) {
  cls.realtime += msec;
  cls.frametime = msec;
  // FIXME: the least screen update, until the screen is drawn through the cgame module.
  if (cls.rendererStarted) {
    re.BeginFrame();
    re.EndFrame(&rendererFrontEndMsec, &rendererBackEndMsec);
  }
  Audio::Update();
  Con_Frame();
  ++cls.framecount;
}

void CL_MapLoading() {}

void CL_PacketEvent(const netadr_t&, msg_t*) {}

void CL_Disconnect(bool) {
  if (cls.state > CA_DISCONNECTED) cls.state = CA_DISCONNECTED;
}

void CL_ShutdownAndClearHunk() {
  Audio::StopAllSounds();
  if (re.Shutdown != nullptr) re.Shutdown(false);
  cls.rendererStarted = false;
  Hunk_Clear();
}

void CL_StartSubsystems() {
  if (cl_running == nullptr || cl_running->integer == 0) return;
  if (!cls.rendererStarted) {
    Log::Notice("Calling GetRefAPI…");
    re = *GetRefAPI();
    if (!re.BeginRegistration(&cls.glconfig, &cls.glconfig2)) {
      re.Shutdown(true);
      re = {};
      Sys::Error("Couldn't load a renderer.");
    }
    cls.rendererStarted = true;
  }
  StartAudio();
}

void CL_SetBotDebugDrawStream(std::vector<uint8_t>& data) {
  if (re.SetBotDebugDrawStream != nullptr) {
    re.SetBotDebugDrawStream(data);
  } else {
    data = {};
  }
}

void CL_ShutdownCGame() {}

void CL_SendDisconnect() {}

void CL_StopRecord() {}

bool CL_VideoRecording() { return false; }

void CL_CloseAVI() {}

void DL_Shutdown() {}

void CL_AddReliableCommand(const char*) {}

void CL_LoadRSAKeys() {}

void CL_ClearState() {
  cls = clientStatic_t{};
  cls.state = CA_DISCONNECTED;
  clc = clientConnection_t{};
}
