// The messages the engine's event loop sends to the cgame module.
//
// FIXME: the cgame host is not built yet; no module is ever loaded, so nothing is sent.
#pragma once

#include "engine/core/Key.h"

class CGameVM {
 public:
  bool IsLoaded() const { return false; }

  // Each message goes through the module's IPC channel only while it is loaded.
  void CGameCharEvent(int character);
  void CGameMouseEvent(int dx, int dy);
  void CGameMousePosEvent(int x, int y);
  void CGameFocusEvent(bool focused);
};

extern CGameVM cgvm;
