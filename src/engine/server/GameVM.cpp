/*
 * Runs the game module's life from start to shutdown, passes server events to it as messages, and
 * gives the engine access to the entities and player states it keeps in shared memory. Start has
 * to come before Init and the event messages, since it creates the module they are sent to. Calls
 * from the module arrive in Syscall, which splits them between HostSyscall and the common
 * services. LocateGameData checks the module's memory layout and stores it in sv, where the lookup
 * functions at the end read it until ForgetGameData clears it.
 */
#include "engine/server/GameVM.h"

#include "common/ipc/CommonMessages.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/network/NetFields.h"
#include "engine/server/SGameMessages.h"
#include "engine/server/ServerState.h"
#include "engine/server/cm/CollisionMap.h"

namespace {

// The services' file-handle owner id and the command category of the module's commands.
constexpr int kSGameOwner = 2;

// The engine reads the player state up to the score; the module's delta-coded block comes on top.
constexpr int kMinPlayerStateRead = SGame::kPlayerStateScoreOffset + 4;

// Both LocateGameData and Init call this, since the sizes and the netcode table can arrive in
// either order and each must be checked against the other.
void CheckPlayerStateSize(int playerStateSize) {
  if (playerStateSize < kMinPlayerStateRead || playerStateSize < MSG_PlayerStateSize()) {
    Sys::Drop("SV_LocateGameData: Invalid game data parameters");
  }
}

}  // namespace

GameVM gvm;

GameVM::GameVM() : VMBase("sgame", Cvar::NONE) {}

GameVM::~GameVM() {
  services_.reset();
  gameData_.Close();
}

void GameVM::Start() {
  // The services must exist before the module runs, because Syscall drops a call for them while
  // services_ is null. started_ is also set before Create, so it stays set if Create throws, until
  // Shutdown clears it.
  services_ = std::make_unique<VM::CommonVMServices>(*this, "SGame", kSGameOwner, Cmd::SGAME_VM);
  started_ = true;
  Create();
  SendInitMessage();
}

void GameVM::Init(int levelTime, int randomSeed, bool cheats) {
  // Has to be set before the init message, as the module may ask for entity tokens while it
  // handles that message.
  sv.entityParsePoint = cm.entityString;
  for (auto& client : svs.clients) client->gentity = nullptr;
  SendMsg<SGame::InitMsg>(int32_t(levelTime), int32_t(randomSeed), cheats, true);
  VM::NetcodeTables tables = GetNetcodeTables();
  MSG_SetPlayerStateNetcodeTable(std::move(tables.playerStateFields), int(tables.playerStateSize));
  // The table may ask for more of the player state than the located game data holds.
  if (sv.gameClients != nullptr) CheckPlayerStateSize(sv.gameClientSize);
}

void GameVM::Shutdown(bool restart) {
  // A start that failed before anything ran has no one to tell, nor has a connection that failed:
  // its failure was reported already.
  if (ModuleExists() && !ConnectionLost()) {
    try {
      SendMsg<SGame::ShutdownMsg>(restart);
    } catch (const Sys::DropErr& err) {
      Log::Notice("Error during sgame shutdown: %s", err.message());
    }
  }
  // Has its own try block, so the module is freed even when the shutdown message failed. A drop in
  // either step is only logged, and the state below is still reset.
  try {
    FreeVM();
  } catch (const Sys::DropErr& err) {
    Log::Notice("Error while freeing sgame: %s", err.message());
  }
  started_ = false;
  services_.reset();
  ForgetGameData();
}

// The pointers in sv lead into the mapping closed here. Once they are null, SV_GentityNum and
// SV_GameClientNum drop instead of touching unmapped memory, and loops up to num_entities do
// nothing.
void GameVM::ForgetGameData() {
  gameData_.Close();
  sv.gentities = nullptr;
  sv.gameClients = nullptr;
  sv.gentitySize = 0;
  sv.gameClientSize = 0;
  sv.num_entities = 0;
  for (auto& client : svs.clients) client->gentity = nullptr;
}

bool GameVM::ClientConnect(int clientNum, bool firstTime, bool bot, std::string& reason) {
  auto [denied, text] =
      SendMsg<SGame::ClientConnectMsg>(int32_t(clientNum), firstTime, int32_t(bot ? 1 : 0));
  // Filled in whether or not the client is let in; the return value is true when the module did
  // not deny the connection.
  reason = text.substr(0, kMaxStringChars - 1);
  return !denied;
}

void GameVM::ClientBegin(int clientNum) { SendMsg<SGame::ClientBeginMsg>(int32_t(clientNum)); }

void GameVM::ClientUserinfoChanged(int clientNum) {
  SendMsg<SGame::ClientUserinfoChangedMsg>(int32_t(clientNum));
}

void GameVM::ClientDisconnect(int clientNum) {
  SendMsg<SGame::ClientDisconnectMsg>(int32_t(clientNum));
}

void GameVM::ClientCommand(int clientNum, const std::string& command) {
  SendMsg<SGame::ClientCommandMsg>(int32_t(clientNum), command);
}

void GameVM::RunClientMove(int clientNum) { SendMsg<SGame::RunClientMoveMsg>(int32_t(clientNum)); }

void GameVM::RunFrame(int levelTime) { SendMsg<SGame::RunFrameMsg>(int32_t(levelTime)); }

void GameVM::LocateGameData(int numEntities, int entitySize, int playerStateSize) {
  if (numEntities < 0 || numEntities > Net::kMaxEntities || entitySize < SGame::kMinEntitySize ||
      entitySize % 4 != 0 || playerStateSize > Net::kMaxPlayerStateSize ||
      playerStateSize % 4 != 0) {
    Sys::Drop("SV_LocateGameData: Invalid game data parameters");
  }
  CheckPlayerStateSize(playerStateSize);
  // Worked out in 64 bits so the products cannot overflow. The checks above have already refused
  // negative sizes, which the casts would turn into huge values.
  uint64_t needed = uint64_t(playerStateSize) * uint64_t(SV_MaxClients()) +
                    uint64_t(entitySize) * uint64_t(Net::kMaxEntities);
  if (gameData_.Base() == nullptr || needed > gameData_.Size()) {
    Sys::Drop("SV_LocateGameData: Shared memory region too small");
  }
  auto* base = static_cast<uint8_t*>(gameData_.Base());
  sv.gentities = base;
  sv.gentitySize = entitySize;
  // Player states start after room for Net::kMaxEntities entities, not after numEntities. With
  // 1024 entities of 1000 bytes they would begin at byte 1024000, however many are in use.
  sv.gameClients = base + std::size_t(entitySize) * Net::kMaxEntities;
  sv.gameClientSize = playerStateSize;
  sv.num_entities = numEntities;
}

void GameVM::Syscall(uint32_t id, IPC::Reader& reader, IPC::Channel& channel) {
  if (id < 0x10000) {
    HostSyscall(id, reader, channel);
    return;
  }
  // The upper 16 bits choose the service and the lower 16 the call in it: 0x20005 is major 2,
  // minor 5.
  uint32_t major = id >> 16;
  if (major > VM::kCommandBufferMajor) Sys::Drop("Bad major game syscall number: %d", major);
  if (!services_) Sys::Drop("Bad major game syscall number: %d", major);
  services_->Syscall(major, id & 0xFFFF, reader, channel);
}

sgameEntity_t* SV_GentityNum(int num) {
  if (num < 0 || num >= Net::kMaxEntities || sv.gentities == nullptr) {
    Sys::Drop("SV_GentityNum: bad num %d", num);
  }
  // Steps by the size the module gave, as its records may be larger than sgameEntity_t. The bound
  // is the full table, so slots from num_entities upward can be reached too.
  return reinterpret_cast<sgameEntity_t*>(sv.gentities +
                                          std::size_t(sv.gentitySize) * std::size_t(num));
}

uint8_t* SV_GameClientNum(int num) {
  if (num < 0 || num >= SV_MaxClients() || sv.gameClients == nullptr) {
    Sys::Drop("SV_GameClientNum: bad num");
  }
  return sv.gameClients + std::size_t(sv.gameClientSize) * std::size_t(num);
}

serverEntityInfo_t* SV_SvEntityForGentity(const sgameEntity_t* gEnt) {
  if (gEnt == nullptr) Sys::Drop("SV_SvEntityForGentity: bad gEnt");
  // Read once into a local, so the number that was checked is the one used as the index.
  int32_t number = gEnt->s.number;
  if (number < 0 || number >= Net::kMaxEntities) Sys::Drop("SV_SvEntityForGentity: bad gEnt");
  return &sv.svEntities[std::size_t(number)];
}

void SV_ShutdownGameProgs() {
  if (gvm.Loaded()) gvm.Shutdown(false);
}
