#include "engine/core/app/ClientApplication.h"

#include <SDL.h>

#include <cstdlib>

#include "engine/audio/Audio.h"
#include "engine/client/Client.h"
#include "engine/client/input/Buttons.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/core/Version.h"
#include "engine/core/app/EngineInit.h"
#include "engine/core/app/FrameLoop.h"
#include "engine/filesystem/BasePaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/Path.h"
#include "engine/network/UdpSockets.h"
#include "engine/renderer/thread/RenderThread.h"
#include "engine/server/Server.h"
#include "engine/sys/GLWindow.h"

namespace Application {
namespace {

constexpr const char* kHomepathName = "brindlemarch";

// Client commands that a pedantic shutdown unregisters.
constexpr const char* kClientCommands[] = {
    "cmd",        "configstrings", "userinfo",     "snd_restart",   "vid_restart",
    "disconnect", "connect",       "localservers", "globalservers", "rcon",
    "ping",       "serverstatus",  "showip",       "model"};

const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

Traits ClientTraits() {
  Traits traits;
  traits.isClient = true;
  traits.defaultHomepath = DefaultHomepath();
  traits.supportsUri = true;
  return traits;
}

bool IsSet(const cvar_t* cvar) { return cvar != nullptr && cvar->integer != 0; }

// Runs a shutdown step whose drop must not keep the shutdown from reaching its end.
template <typename Step>
void IgnoringDrops(Step step) {
  try {
    step();
  } catch (const Sys::DropErr&) {
  }
}

// Set for good once a client shutdown has started.
bool clientShutdownStarted = false;

void ShutdownClient() {
  Log::Debug("----- CL_Shutdown -----");
  if (clientShutdownStarted) {
    std::printf("recursive shutdown\n");
    return;
  }
  clientShutdownStarted = true;
  IgnoringDrops([] {
    if (!Sys::PedanticShutdown()) {
      CL_ShutdownCGame();
      CL_SendDisconnect();
      CL_StopRecord();
      if (CL_VideoRecording()) CL_CloseAVI();
      return;
    }
    CL_Disconnect(true);
    CL_ShutdownCGame();
    Audio::Shutdown();
    DL_Shutdown();
    if (re.UnregisterFont != nullptr) re.UnregisterFont(nullptr);
    if (re.Shutdown != nullptr) re.Shutdown(true);
    re = {};
    for (const char* name : kClientCommands) Cmd_RemoveCommand(name);
    CL_ClearRSAKeys();
    CL_ReleaseCvars();
    Cvar_Set("cl_running", "0");
    CL_ClearStatic();
    clientShutdownStarted = false;
    Log::Debug("-----------------------");
  });
}

}  // namespace

std::string DefaultHomepath() {
  if (const char* dataHome = NonEmptyEnv("XDG_DATA_HOME")) {
    return FS::Path::Join(dataHome, kHomepathName);
  }
  if (const char* home = NonEmptyEnv("HOME")) {
    return FS::Path::Join(FS::Path::Join(FS::Path::Join(home, ".local"), "share"), kHomepathName);
  }
  return "";
}

ClientApplication::ClientApplication() : Application(ClientTraits()) {}

void ClientApplication::LoadInitialConfig(bool resetConfig) {
  FS_LoadBasePak();
  Cmd_AddCommand("setkeydata", CL_SetKeyData_f);
  Cmd::QueueCommandText("preset default.cfg", false);
  if (resetConfig) return;
  Cmd::QueueCommandText("exec -f autogen.cfg", false);
  if (GetTraits().isClient) Cmd::QueueCommandText("exec -f keybindings.cfg", false);
  Cmd::QueueCommandText("exec -f autoexec.cfg", false);
}

void ClientApplication::Initialize() { Com_Init(); }

void ClientApplication::Frame() {
  Com_Frame();
  Application::Frame();
}

void ClientApplication::OnDrop(bool error, const std::string& reason) {
  FS::PakPath::ClearPaks();
  FS_LoadBasePak();
  SV_Shutdown(Str::Format("Server %s: %s", error ? "crashed" : "shutdown", reason).c_str());
  // The client is left disconnected whatever failed on the way: a drop here would be fatal.
  try {
    CL_Disconnect(true);
  } catch (const Sys::DropErr& err) {
    Log::Warn("CL_Disconnect error after a drop: %s", err.message());
  }
  CL_ShutdownAndClearHunk();
  if (error) Cvar_Set("com_errorMessage", ("^3" + reason).c_str());
  CL_StartSubsystems();
}

void ClientApplication::Shutdown(bool error, const std::string& message) {
  if (error) {
    // Fails quietly where there is no display.
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, Version::kGameName, message.c_str(),
                             GLimp_Window());
  }
  if (IsSet(cl_running)) ShutdownClient();

  std::string serverMessage = error ? "Server fatal error: " + message : message;
  if (Sys::PedanticShutdown()) {
    IgnoringDrops([&] { SV_Shutdown(serverMessage.c_str()); });
    IgnoringDrops([] { NET_Config(false); });
    Hunk_Shutdown();
  } else if (IsSet(sv_running)) {
    IgnoringDrops([&] { SV_BeginShutdown(serverMessage.c_str()); });
  }
  // A fatal error on another thread leaves SDL to the main thread, which may be drawing a frame
  // with it; the process ends right after. A quick shutdown keeps the renderer, but its thread
  // may still draw the last frame into the window SDL is about to destroy: it is ended first.
  if (Sys::OnMainThread()) {
    GLimp_StopRenderThread();
    SDL_Quit();
  }
}

void ClientApplication::OnUnhandledCommand(const Cmd::Args& args) {
  const std::string& name = args.Argv(0);
  if (!name.empty() && name[0] == '-') return;
  if (clc.demoplaying || name.empty() || name[0] == '+' || cls.state < CA_CONNECTED) {
    Log::Notice("Unknown command \"%s\"", name);
    return;
  }
  CL_AddReliableCommand(args.Argc() == 1 ? name.c_str() : args.JoinEscaped(0).c_str());
}

Application& GetApp() {
  static ClientApplication app;
  return app;
}

}  // namespace Application
