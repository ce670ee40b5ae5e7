#include "engine/client/cgame/CGameVM.h"

#include <cstring>
#include <string>

#include "common/ipc/CommonMessages.h"
#include "engine/client/cgame/CGameMessages.h"
#include "engine/client/console/ClientConsole.h"
#include "engine/client/input/Input.h"
#include "engine/client/input/UserCommands.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/InfoString.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/network/NetFields.h"

namespace {

// The services' file-handle owner id of the cgame module.
constexpr int kCGameOwner = 1;

static_assert(sizeof(GLConfig) == CGame::kGLConfigSize, "the module reads the record raw");

CGame::GLConfigBytes ConfigBytes() {
  CGame::GLConfigBytes config;
  std::memcpy(config.bytes, &cls.glconfig, sizeof(config.bytes));
  return config;
}

}  // namespace

CGameVM cgvm;

// Not cheat-protected: a server without cheats would reset a native module's type to the
// sandboxed one, which cannot run where the NaCl loader is missing.
CGameVM::CGameVM() : VMBase("cgame", Cvar::NONE) {}

CGameVM::~CGameVM() { services_.reset(); }

void CGameVM::Start() {
  services_ = std::make_unique<VM::CommonVMServices>(*this, "CGame", kCGameOwner, Cmd::CGAME_VM);
  Create();
  SendInitMessage();
}

void CGameVM::CGameInitWithoutLevel() { SendMsg<CGame::InitWithoutLevelMsg>(ConfigBytes()); }

void CGameVM::CGameLevelInit() {
  CGame::Configstrings configstrings;
  for (int i = 0; i < Net::kMaxConfigstrings; ++i) {
    configstrings.texts[std::size_t(i)] = cl.gameState[std::size_t(i)];
  }
  SendMsg<CGame::LevelInitMsg>(int32_t(clc.serverMessageSequence), int32_t(clc.clientNum),
                               ConfigBytes(), configstrings);
}

void CGameVM::CGameShutdown() {
  // A connection that failed has no one to tell: its failure was reported already.
  if (!ConnectionLost()) {
    try {
      SendMsg<CGame::ShutdownMsg>();
    } catch (const Sys::DropErr& err) {
      Log::Notice("Error during cgame shutdown: %s", err.message());
    }
  }
  try {
    FreeVM();
  } catch (const Sys::DropErr& err) {
    Log::Notice("Error while freeing cgame: %s", err.message());
  }
  services_.reset();
}

void CGameVM::CGameCharEvent(int) {}

void CGameVM::CGameMouseEvent(int, int) {}

void CGameVM::CGameMousePosEvent(int, int) {}

void CGameVM::CGameFocusEvent(bool) {}

void CGameVM::Syscall(uint32_t id, IPC::Reader& reader, IPC::Channel& channel) {
  const uint32_t major = id >> 16;
  const uint32_t minor = id & 0xFFFF;
  if (major == VM::kHostMajor) Sys::Drop("Bad CGame QVM syscall minor number: %d", minor);
  if (major == VM::kCommandBufferMajor) {
    Sys::Drop("Bad CGame Command Buffer syscall minor number: %d", minor);
  }
  if (major > VM::kCommandBufferMajor || !services_) {
    Sys::Drop("Bad major game syscall number: %d", major);
  }
  services_->Syscall(major, minor, reader, channel);
}

void CL_InitCGame() {
  // The menu module's start may have failed; it said why.
  if (!cgvm.IsLoaded()) Sys::Drop("CL_InitCGame: no cgame module runs");
  const int start = Sys::Milliseconds();
  Con_Close();
  const std::string map = Info_ValueForKey(cl.gameState[0].c_str(), "mapname");
  cl.mapname = ("maps/" + map + ".bsp").substr(0, Client::kMaxMapName - 1);
  CL_SetState(CA_LOADING);
  cgvm.CGameLevelInit();
  VM::NetcodeTables tables = cgvm.GetNetcodeTables();
  MSG_SetPlayerStateNetcodeTable(std::move(tables.playerStateFields), int(tables.playerStateSize));
  CL_SetState(CA_PRIMED);
  Log::Debug("CL_InitCGame: %5.2fs", (Sys::Milliseconds() - start) * 0.001);
  if (re.EndRegistration != nullptr) re.EndRegistration();
  // Input that was on its way while the level loaded belongs to no one.
  cgameJustStarted = true;
  IN_ClearButtons();
  Keyboard::ReleaseAllKeys();
}

void CL_ShutdownCGame() {
  cls.cgameStarted = false;
  if (!cgvm.IsLoaded()) return;
  cgvm.CGameShutdown();
}

void CL_StartMenuModule() {
  try {
    cgvm.Start();
    cgvm.CGameInitWithoutLevel();
  } catch (const Sys::DropErr&) {
    CL_ShutdownCGame();
    throw;
  }
}

void CL_FirstSnapshot() {
  cl.oldServerTime = cl.snap.serverTime;
  cl.serverTimeDelta = Client::WireDelta(cl.snap.serverTime, cls.realtime);
  CL_SetState(CA_ACTIVE);
  std::string action = Cvar::GetValue("activeAction");
  if (!action.empty()) {
    Cmd::QueueCommandText(action, false);
    Cvar_Set("activeAction", "");
  }
  // The server gets the user information again now that the client is in the game.
  Cvar::AddModifiedFlags(Cvar::USERINFO);
}
