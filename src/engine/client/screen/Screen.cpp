/*
 * Draws one whole frame between the renderer's begin and end calls: the module's game view and
 * interface, then the console through the installed hooks. A flag held for the length of the
 * update turns a nested call into a no-op. The renderer is handed the two timing globals only
 * while com_speeds is non-zero.
 */
#include "engine/client/screen/Screen.h"

#include "engine/client/cgame/CGameVM.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/System.h"

int rendererFrontEndMsec = 0;
int rendererBackEndMsec = 0;

namespace {

ScreenConsoleHooks consoleHooks;
bool updating = false;

// Ties the flag to a scope, so that it is lowered on an exception too; otherwise one failed frame
// would block every later update.
class UpdateScope {
 public:
  UpdateScope() { updating = true; }
  ~UpdateScope() { updating = false; }
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;
};

bool SpeedsWanted() { return Cvar_VariableValue("com_speeds") != 0; }

void DrawScreenField() {
  if (cls.state < CA_DISCONNECTED || cls.state > CA_ACTIVE) {
    Sys::Error("SCR_DrawScreenField: bad cls.state");
  }
  if (cls.state >= CA_LOADING) cgvm.CGameDrawActiveFrame(cl.serverTime, clc.demoplaying);
  cgvm.CGameUpdateClientState();
  if (consoleHooks.visible != nullptr && consoleHooks.visible() && consoleHooks.draw != nullptr) {
    consoleHooks.draw();
  }
}

}  // namespace

void SCR_SetConsoleHooks(const ScreenConsoleHooks& hooks) { consoleHooks = hooks; }

void SCR_UpdateScreen() {
  if (!cls.rendererStarted || updating) return;
  UpdateScope scope;
  re.BeginFrame();
  // The frame is ended whatever the module did, so that the renderer's bracket stays whole.
  try {
    DrawScreenField();
  } catch (...) {
    re.EndFrame(nullptr, nullptr);
    throw;
  }
  if (SpeedsWanted()) {
    re.EndFrame(&rendererFrontEndMsec, &rendererBackEndMsec);
  } else {
    re.EndFrame(nullptr, nullptr);
  }
}
