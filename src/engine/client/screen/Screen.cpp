#include "engine/client/screen/Screen.h"

#include "engine/client/state/ClientState.h"

int rendererFrontEndMsec = 0;
int rendererBackEndMsec = 0;

void SCR_UpdateScreen() {
  if (!cls.rendererStarted) return;
  re.BeginFrame();
  re.EndFrame(&rendererFrontEndMsec, &rendererBackEndMsec);
}
