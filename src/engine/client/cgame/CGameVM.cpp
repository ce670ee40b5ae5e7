/*
 * Keeps the engine's side of the cgame module: it starts and frees the module, turns client state
 * and input into typed messages, and routes the module's calls to the handlers, the common
 * services or the command buffer. Everything goes through the one global host, which the CL_
 * functions drive from the menus through level load and first snapshot to shutdown. Start has to
 * come before a level or menu message, because it creates the services and the module. Input and
 * frame messages are dropped quietly while no module is loaded.
 */
#include "engine/client/cgame/CGameVM.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/ipc/CommonMessages.h"
#include "engine/client/cgame/CGameMessages.h"
#include "engine/client/console/ClientConsole.h"
#include "engine/client/input/Buttons.h"
#include "engine/client/input/Input.h"
#include "engine/client/keys/Bindings.h"
#include "engine/client/mumble/MumbleLink.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Color.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/InfoString.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/network/NetFields.h"

namespace {

// The services' file-handle owner id of the cgame module.
constexpr int kCGameOwner = 1;
// Where the player state keeps the number of the player's own entity.
constexpr std::size_t kPlayerStateClientNumOffset = 84;
// Team 3 is also the binding team of anything that is no team.
constexpr int kDefaultBindingTeam = 3;

static_assert(sizeof(GLConfig) == CGame::kGLConfigSize, "the module reads the record raw");

CGame::GLConfigBytes ConfigBytes() {
  CGame::GLConfigBytes config;
  std::memcpy(config.bytes, &cls.glconfig, sizeof(config.bytes));
  return config;
}

// Copies text with its terminator into a field, cut to the field.
void CopyField(char (&field)[CGame::kClientStateText], std::string_view text) {
  // One byte is kept for the terminator: a text of 2000 characters is cut to 1023 and the zero
  // lands at index 1023. Bytes behind the terminator keep what they held.
  const std::size_t n = std::min(text.size(), sizeof(field) - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Makes the first CL_SetBindingTeam call run the team configuration even when "p_team" already
// holds that team.
bool firstBindingTeamCall = true;

}  // namespace

CGameVM cgvm;

// Cheat-protected: a server without cheats sets the sandboxed type again, so that its players run
// the game's own sandboxed code; a native module needs a game with cheats ("devmap").
CGameVM::CGameVM() : VMBase("cgame", Cvar::CHEAT) {}

CGameVM::~CGameVM() { services_.reset(); }

void CGameVM::Start() {
  // Made before Create, because Syscall drops the common majors while services_ is null.
  services_ = std::make_unique<VM::CommonVMServices>(*this, "CGame", kCGameOwner, Cmd::CGAME_VM);
  cmdBuffer_.Close();
  Create();
  SendInitMessage();
}

// Without a module the results come back value-initialised, so callers need no check of their own.
template <typename Msg, typename... Args>
typename Msg::Results CGameVM::SendIfLoaded(const Args&... args) {
  if (!IsLoaded()) return {};
  return SendMsg<Msg>(args...);
}

void CGameVM::CGameInitWithoutLevel() { SendMsg<CGame::InitWithoutLevelMsg>(ConfigBytes()); }

void CGameVM::CGameLevelInit() {
  CGame::Configstrings configstrings;
  // Empty strings are copied too: the message carries no count, so the reader depends on getting
  // exactly kMaxConfigstrings texts in index order.
  for (int i = 0; i < Net::kMaxConfigstrings; ++i) {
    configstrings.texts[std::size_t(i)] = cl.gameState[std::size_t(i)];
  }
  SendMsg<CGame::LevelInitMsg>(int32_t(clc.serverMessageSequence), int32_t(clc.clientNum),
                               ConfigBytes(), configstrings);
}

void CGameVM::CGameShutdown() {
  // A connection that failed has no one to tell: its failure was reported already.
  if (!ConnectionLost()) {
    // Caught apart from the freeing below, so that a module failing on its shutdown message is
    // still freed.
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
  // The buffer and the services go last, since the module may call them until it is freed.
  cmdBuffer_.Close();
  services_.reset();
}

void CGameVM::CGameDrawActiveFrame(int serverTime, bool demoPlayback) {
  SendIfLoaded<CGame::DrawActiveFrameMsg>(int32_t(serverTime), demoPlayback);
}

void CGameVM::CGameUpdateClientState() {
  if (!IsLoaded()) return;
  // Reused: the record is sent every frame.
  static CGame::ClientStateRecord record;
  record.connState = cls.state;
  record.connectPacketCount = clc.connectPacketCount;
  // The player state is held as plain bytes, so the number is copied out of bytes 84 to 87.
  std::memcpy(&record.clientNum, cl.snap.ps.bytes + kPlayerStateClientNumOffset,
              sizeof(record.clientNum));
  CopyField(record.servername, cls.servername);
  record.updateInfoString[0] = '\0';
  CopyField(record.messageString, clc.serverMessage);
  SendMsg<CGame::UpdateClientStateMsg>(record);
}

bool CGameVM::CGameKeyDownEvent(Keyboard::Key key, bool repeat) {
  const int kind = int(key.kind());
  // Kinds outside this range are not sent and count as not taken, the same answer as when no
  // module runs.
  if (kind < int(Keyboard::Key::Kind::UNICODE_CHAR) || kind > int(Keyboard::Key::Kind::CONSOLE)) {
    return false;
  }
  if (!IsLoaded()) return false;
  auto [consumed] = SendMsg<CGame::KeyDownEventMsg>(uint32_t(kind), uint32_t(key.id()), repeat);
  return consumed;
}

void CGameVM::CGameKeyUpEvent(Keyboard::Key key) {
  const int kind = int(key.kind());
  if (kind < int(Keyboard::Key::Kind::UNICODE_CHAR) || kind > int(Keyboard::Key::Kind::CONSOLE)) {
    return;
  }
  SendIfLoaded<CGame::KeyUpEventMsg>(uint32_t(kind), uint32_t(key.id()));
}

void CGameVM::CGameConsoleLine(const std::string& line) {
  SendIfLoaded<CGame::ConsoleLineMsg>(line);
}

void CGameVM::CGameCharEvent(int character) {
  SendIfLoaded<CGame::TextInputEventMsg>(uint32_t(character));
}

void CGameVM::CGameMouseEvent(int dx, int dy) {
  SendIfLoaded<CGame::MouseEventMsg>(int32_t(dx), int32_t(dy));
}

void CGameVM::CGameMousePosEvent(int x, int y) {
  SendIfLoaded<CGame::MousePosEventMsg>(int32_t(x), int32_t(y));
}

void CGameVM::CGameFocusEvent(bool focused) { SendIfLoaded<CGame::FocusEventMsg>(focused); }

void CGameVM::Syscall(uint32_t id, IPC::Reader& reader, IPC::Channel& channel) {
  // The upper 16 bits choose the server of the call, the lower 16 the call itself: 0x00010003 is
  // major 1, minor 3, and goes to the common services.
  const uint32_t major = id >> 16;
  const uint32_t minor = id & 0xFFFF;
  if (major == VM::kHostMajor) {
    if (handlers_.qvmSyscall == nullptr) Sys::Drop("Bad CGame QVM syscall minor number: %d", minor);
    handlers_.qvmSyscall(minor, reader, channel);
  } else if (major == VM::kCommandBufferMajor) {
    cmdBuffer_.Syscall(minor, reader, channel);
  } else if (major > VM::kCommandBufferMajor || !services_) {
    Sys::Drop("Bad major game syscall number: %d", major);
  } else {
    services_->Syscall(major, minor, reader, channel);
  }
}

void CGameVM::CmdBuffer::HandleCommand(uint32_t major, uint32_t minor, IPC::Reader& reader) {
  // Records in the buffer carry a major too, but only the module's own calls are accepted there.
  // The handlers are looked up through the host for each record, so installing them later still
  // takes effect.
  if (major != VM::kHostMajor) Sys::Drop("Bad major CGame Command Buffer number: %d", major);
  if (host_.handlers_.bufferCommand == nullptr) {
    Sys::Drop("Bad minor CGame QVM Command Buffer number: %d", minor);
  }
  host_.handlers_.bufferCommand(minor, reader);
}

void CL_InitCGame() {
  // The menu module's start may have failed; it said why.
  if (!cgvm.IsLoaded()) Sys::Drop("CL_InitCGame: no cgame module runs");
  const int start = Sys::Milliseconds();
  Con_Close();
  const std::string map = Info_ValueForKey(cl.gameState[0].c_str(), "mapname");
  // Configstring 0 is an info string; a "mapname" of "foo" gives "maps/foo.bsp", cut to
  // kMaxMapName - 1 characters.
  cl.mapname = ("maps/" + map + ".bsp").substr(0, Client::kMaxMapName - 1);
  CL_SetState(CA_LOADING);
  cgvm.CGameLevelInit();
  // The module supplies the layout of the player state, so its table is installed before the state
  // becomes CA_PRIMED.
  VM::NetcodeTables tables = cgvm.GetNetcodeTables();
  MSG_SetPlayerStateNetcodeTable(std::move(tables.playerStateFields), int(tables.playerStateSize));
  CL_SetState(CA_PRIMED);
  Log::Debug("CL_InitCGame: %5.2fs", (Sys::Milliseconds() - start) * 0.001);
  if (re.EndRegistration != nullptr) re.EndRegistration();
  // Input that was on its way while the level loaded belongs to no one.
  cgameJustStarted = true;
  IN_ResetPostedFocus();
  IN_ClearButtons();
  Keyboard::ReleaseAllKeys();
}

void CL_ShutdownCGame() {
  cls.cgameStarted = false;
  if (!cgvm.IsLoaded()) return;
  cgvm.CGameShutdown();
}

bool CL_StartMenuModule() {
  try {
    cgvm.Start();
    cgvm.CGameInitWithoutLevel();
    return true;
  } catch (const Sys::DropErr& err) {
    Log::Warn("Couldn't start the cgame module: %s", err.message());
    // Works however far the start got: a loaded module is shut down and freed, otherwise only the
    // flag is cleared.
    CL_ShutdownCGame();
    return false;
  }
}

void CL_FirstSnapshot() {
  cl.oldServerTime = cl.snap.serverTime;
  cl.serverTimeDelta = Client::WireDelta(cl.snap.serverTime, cls.realtime);
  clc.timeDemoBaseTime = cl.snap.serverTime;
  CL_SetState(CA_ACTIVE);
  std::string action = Cvar::GetValue("activeAction");
  // The cvar is emptied once its text is queued, or the action would run again on the next level.
  if (!action.empty()) {
    Cmd::QueueCommandText(action, false);
    Cvar_Set("activeAction", "");
  }
  // A link that already exists is kept; CL_MumbleLink returns 0 on success.
  if (CL_MumbleWanted() != 0 && !CL_MumbleLinked()) {
    Log::Notice(CL_MumbleLink() == 0 ? "Mumble: Linking to Mumble application okay"
                                     : "Mumble: Linking to Mumble application failed");
  }
  // The server gets the user information again now that the client is in the game.
  Cvar::AddModifiedFlags(Cvar::USERINFO);
}

void CL_SetBindingTeam(uint32_t team) {
  const std::string value = std::to_string(team);
  // Compares the team as given, not the binding index, so a change from 0 to 3 passes although
  // both bind as 3.
  if (!firstBindingTeamCall && Cvar::GetValue("p_team") == value) return;
  firstBindingTeamCall = false;
  Cvar_Get("p_team", "0", Cvar::READ_ONLY);
  // Forced because the cvar is read-only.
  Cvar::SetValueForce("p_team", value);
  // Team 2 gives index 2, while 0 and 7 both give 3.
  const int index = team >= 1 && team <= 3 ? int(team) : kDefaultBindingTeam;
  if (index != Keyboard::GetBindingTeam()) {
    Log::Debug("%sSetting binding team index to %d", Color::ToString(Color::Color{0, 1, 0, 1}),
               index);
  }
  Keyboard::SetBindingTeam(index);
  // Queued after the binding team is set, so that the configuration's commands run with the new
  // team in place.
  Cmd::QueueCommandText("exec -f teamconfig.cfg\n", false);
}
