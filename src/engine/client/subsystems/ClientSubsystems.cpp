/*
 * Starts and stops the renderer, audio and the cgame module as one stack. The started flags in cls
 * decide what CL_StartSubsystems still has to do, so each stop path lowers them and a later start
 * fills the gaps. Stopping runs against the order of dependence: the module first, then the font,
 * then the renderer, and last the hunk.
 */
#include "engine/client/subsystems/ClientSubsystems.h"

#include <algorithm>
#include <string>

#include "engine/audio/Audio.h"
#include "engine/client/avi/AviCapture.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/demo/record/DemoRecord.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/FrameState.h"
#include "engine/core/Hunk.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/filesystem/FileHandles.h"
#include "engine/server/GameVM.h"
#include "engine/server/ServerCvars.h"

namespace {

// Screen lines the console font's size is given for, at a scale of 12 of them.
constexpr int kFontScaleLines = 90;
constexpr int kFontScaleDivisor = 12;

void StartAudio() {
  if (!Audio::Init()) Log::Warn("Couldn't initialize the audio subsystem.");
  // Set on failure too, so that a client without sound does not try again at every start.
  cls.soundStarted = true;
}

void LoadConsoleFont() {
  const std::string font =
      Cvar_Get("cl_consoleFont", "fonts/unifont.ttf", Cvar::LATCH_LEGACY)->string;
  cvar_t* size = Cvar_Get("cl_consoleFontSize", "16", Cvar::LATCH_LEGACY);
  cvar_t* scaling = Cvar_Get("cl_consoleFontScaling", "1", Cvar::LATCH_LEGACY);
  // The bitmap font is assumed until a font is really registered, so each early return below
  // leaves a usable console.
  cls.useLegacyConsoleFont = true;
  if (font.empty()) return;
  if (FS_FOpenFileRead(font, nullptr) <= 0) {
    Log::Warn("Font file '%s' not found", font);
    return;
  }
  int pointSize = size->integer;
  if (scaling->integer != 0) {
    int screen = std::min(cls.glconfig.vidWidth, cls.glconfig.vidHeight);
    // Both divisions cut to whole numbers. With size 16, a shorter side of 1080 gives 1080 / 90 =
    // 12 and 16 * 12 / 12 = 16; a side of 480 gives 5 and 80 / 12 = 6.
    pointSize = pointSize * (screen / kFontScaleLines) / kFontScaleDivisor;
  }
  cls.consoleFont = re.RegisterFont(font.c_str(), pointSize);
  if (cls.consoleFont != nullptr) cls.useLegacyConsoleFont = false;
}

void StartRenderer() {
  Log::Notice("Calling GetRefAPI…");
  re = *GetRefAPI();
  if (!re.BeginRegistration(&cls.glconfig, &cls.glconfig2)) {
    re.Shutdown(true);
    // Emptied before the fatal error, so that the null checks in the shutdown paths skip a
    // renderer that is already down.
    re = {};
    Sys::Error("Couldn't load a renderer.");
  }
  cls.charSetShader = re.RegisterShader("gfx/2d/bigchars", RSF_DEFAULT);
  LoadConsoleFont();
  cls.whiteShader = re.RegisterShader("white", RSF_NOMIP);
  cls.consoleShader = re.RegisterShader("console", RSF_DEFAULT);
  cls.rendererStarted = true;
}

void UnregisterConsoleFont() {
  if (cls.consoleFont != nullptr && re.UnregisterFont != nullptr)
    re.UnregisterFont(cls.consoleFont);
  cls.consoleFont = nullptr;
}

}  // namespace

void CL_StartSubsystems() {
  if (cl_running == nullptr || cl_running->integer == 0) return;
  if (!cls.rendererStarted) StartRenderer();
  if (!cls.soundStarted) StartAudio();
  // Comes last because the menu module registers shaders of its own as it starts.
  if (!cgvm.IsLoaded()) CL_StartMenuModule();
}

void CL_ShutdownAndClearHunk() {
  CL_StopRecord();
  Audio::StopAllSounds();
  CL_ShutdownCGame();
  UnregisterConsoleFont();
  if (re.Shutdown != nullptr) re.Shutdown(false);
  cls.rendererStarted = false;
  cls.soundStarted = false;
  CL_CloseAVI();
  // A server that still runs keeps its game module across the client's restart.
  if (!SV_Running()) SV_ShutdownGameProgs();
  Hunk_Clear();
}

void CL_Vid_Restart_f() {
  CL_CloseAVI();
  Audio::StopAllSounds();
  CL_ShutdownCGame();
  if (re.UnregisterFont != nullptr) re.UnregisterFont(nullptr);
  cls.consoleFont = nullptr;
  if (re.Shutdown != nullptr) re.Shutdown(true);
  cls.rendererStarted = false;
  cls.soundStarted = false;
  // The renderer's records in the hunk go with it; the next start makes them anew.
  Hunk_Clear();
  CL_StartSubsystems();
  // Past CA_CONNECTED a level is loaded or on its way, so the fresh module has to take it up
  // again; in lower states the menus started above are enough.
  if (cls.state > CA_CONNECTED) {
    cls.cgameStarted = true;
    CL_InitCGame();
  }
}

void CL_Snd_Restart_f() {
  Audio::Shutdown();
  StartAudio();
  CL_Vid_Restart_f();
}
