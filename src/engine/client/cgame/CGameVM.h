// The host of the cgame module: its start for the menus, its start for a level, its shutdown and
// every message the engine sends it of its own accord. Main thread only.
//
// The module's own system calls (major 0) and the records of its command buffer are served by the
// layer above the host that reaches what they ask for (the screen, the connection, audio, the
// renderer), which installs its handlers at client start; majors 1 to 6 go to the common services
// and major 7 to the command-buffer host.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/Key.h"
#include "engine/vm/CommandBufferHost.h"
#include "engine/vm/CommonVMServices.h"
#include "engine/vm/VMBase.h"

class CGameVM : public VM::VMBase {
 public:
  struct CallHandlers {
    // A major-0 message of the module; replies go through channel.
    void (*qvmSyscall)(uint32_t minor, IPC::Reader& reader, IPC::Channel& channel) = nullptr;
    // One record of the command buffer.
    void (*bufferCommand)(uint32_t minor, IPC::Reader& reader) = nullptr;
  };

  // The module's ring of calls that need no answer.
  class CmdBuffer : public IPC::CommandBufferHost {
   public:
    explicit CmdBuffer(CGameVM& host) : CommandBufferHost("client"), host_(host) {}

   protected:
    void HandleCommand(uint32_t major, uint32_t minor, IPC::Reader& reader) override;

   private:
    CGameVM& host_;
  };

  CGameVM();
  ~CGameVM() override;

  void SetCallHandlers(const CallHandlers& handlers) { handlers_ = handlers; }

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

  // Message 3: the game view at the client's server time.
  void CGameDrawActiveFrame(int serverTime, bool demoPlayback);
  // Message 10: the connection as the module's interface shows it.
  void CGameUpdateClientState();
  // Message 4 for keys of kinds 1 to 4; true when the module took the key.
  bool CGameKeyDownEvent(Keyboard::Key key, bool repeat);
  void CGameKeyUpEvent(Keyboard::Key key);
  void CGameConsoleLine(const std::string& line);
  void CGameCharEvent(int character);
  void CGameMouseEvent(int dx, int dy);
  void CGameMousePosEvent(int x, int y);
  void CGameFocusEvent(bool focused);

 protected:
  void Syscall(uint32_t id, IPC::Reader& reader, IPC::Channel& channel) override;

 private:
  // The synchronous messages the engine sends of its accord: none while no module runs.
  template <typename Msg, typename... Args>
  typename Msg::Results SendIfLoaded(const Args&... args);

  std::unique_ptr<VM::CommonVMServices> services_;
  CmdBuffer cmdBuffer_{*this};
  CallHandlers handlers_;
};

extern CGameVM cgvm;

// Loads the current level in a fresh module: state CA_LOADING while it loads, its player-state
// table installed, then CA_PRIMED.
void CL_InitCGame();
// Shuts the module down and frees it; with none running only clears cls.cgameStarted.
void CL_ShutdownCGame();
// Starts a module for the menus. One that cannot start is a warning: the client goes on without a
// module (the screen shows the console alone) and the next start tries again. True when it runs.
bool CL_StartMenuModule();
// The first usable snapshot of a level arrived: the server time follows it from now on, the state
// is CA_ACTIVE, "activeAction" runs once, the Mumble link is made when "cl_useMumble" asks for it
// and the user information goes to the server again.
void CL_FirstSnapshot();
// The binding team of the local player ("p_team"); any team but 1 to 3 binds as team 3 (the key
// table's binding team). Runs the team's configuration when the team changed, and always at its
// first call.
void CL_SetBindingTeam(uint32_t team);
