// The host of the cgame module: its start for the menus, its start for a level, its shutdown and
// the messages the event loop sends it. Main thread only.
//
// FIXME: the module's own system calls, its command buffer, the per-frame draw messages and the
// input messages are not built yet: the event messages are dropped, and a module that makes
// such a call drops the game.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/vm/CommonVMServices.h"
#include "engine/vm/VMBase.h"

class CGameVM : public VM::VMBase {
 public:
  CGameVM();
  ~CGameVM() override;

  // A module process or thread was started and not freed yet.
  bool IsLoaded() const { return ModuleExists(); }

  // Starts a module (a new services object, the handshake, the start message).
  void Start();
  // The menus: message 9 with the renderer configuration.
  void CGameInitWithoutLevel();
  // The current level: message 1 with the server message number, the client number, the renderer
  // configuration and the configstrings.
  void CGameLevelInit();
  // Message 2, then the module is freed; its errors are logged, never passed on.
  void CGameShutdown();

  void CGameCharEvent(int character);
  void CGameMouseEvent(int dx, int dy);
  void CGameMousePosEvent(int x, int y);
  void CGameFocusEvent(bool focused);

 protected:
  void Syscall(uint32_t id, IPC::Reader& reader, IPC::Channel& channel) override;

 private:
  std::unique_ptr<VM::CommonVMServices> services_;
};

extern CGameVM cgvm;

// Loads the current level in a fresh module: state CA_LOADING while it loads, its player-state
// table installed, then CA_PRIMED.
void CL_InitCGame();
// Shuts the module down and frees it; with none running only clears cls.cgameStarted.
void CL_ShutdownCGame();
// Starts a module for the menus. A module that cannot start drops, leaving none running.
void CL_StartMenuModule();
// The first usable snapshot of a level arrived: the server time follows it from now on, the state
// is CA_ACTIVE, "activeAction" runs once and the user information goes to the server again.
void CL_FirstSnapshot();
