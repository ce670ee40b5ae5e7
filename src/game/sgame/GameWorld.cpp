#include "game/sgame/GameWorld.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <sstream>
#include <vector>

#include "common/vm/EngineServices.h"
#include "engine/server/SGameMessages.h"
#include "game/common/TestGame.h"

namespace SGameWorld {
namespace {

constexpr int kMaxGameEntities = Net::kMaxEntities;
constexpr int kMaxGameClients = 64;
// Entities of the map come after the client slots.
constexpr int kFirstMapEntity = kMaxGameClients;
// Units per millisecond at full forward move.
constexpr float kMoveSpeed = 0.32f;
constexpr int kMaxBotMessage = 1024;

// The engine's fields, then the game's own.
struct GameEntity {
  uint8_t engineFields[SGame::kMinEntitySize];
  int32_t inUse;
};
static_assert(sizeof(GameEntity) % 4 == 0);

struct PlayerState {
  float origin[3];
  int32_t ping;
  int32_t score;
  uint8_t unused[80 - 20];
  int32_t viewheight;
  int32_t clientNum;
  uint8_t rest[TestGame::kPlayerStateSize - 88];
};
static_assert(sizeof(PlayerState) == TestGame::kPlayerStateSize);

struct ClientInfo {
  bool connected = false;
  bool bot = false;
  std::string name;
  int lastMoveTime = 0;
};

IPC::SharedMemory gameData;
GameEntity* entities = nullptr;
PlayerState* players = nullptr;
int numEntities = kFirstMapEntity;
int levelTime = 0;
std::array<ClientInfo, kMaxGameClients> clients;

// To every log target: the terminal, the log file and the console.
constexpr uint32_t kAllLogTargets = 0x7;
void Print(const std::string& text) { VM::Services::Log(text, kAllLogTargets); }

entityState_t& State(int num) { return *reinterpret_cast<entityState_t*>(entities[num].engineFields); }
int32_t& Linked(int num) {
  return *reinterpret_cast<int32_t*>(entities[num].engineFields + SGame::kEntityLinkedOffset);
}

void LocateGameData() {
  uint32_t size = uint32_t(sizeof(GameEntity)) * kMaxGameEntities +
                  uint32_t(sizeof(PlayerState)) * kMaxGameClients;
  IPC::SharedMemory memory = VM::Services::CreateSharedMemory(size);
  // The engine gets its own descriptor of the object; ours stays with the mapping.
  IPC::Descriptor handle{IPC::UniqueFd(dup(memory.Fd())), IPC::kSharedMemoryTag, memory.Size(), 0};
  gameData = std::move(memory);
  std::memset(gameData.Base(), 0, gameData.Size());
  entities = static_cast<GameEntity*>(gameData.Base());
  players = reinterpret_cast<PlayerState*>(entities + kMaxGameEntities);
  for (int i = 0; i < kMaxGameEntities; ++i) {
    std::memcpy(entities[i].engineFields + SGame::kEntityAreaNumOffset, "\xff\xff\xff\xff", 4);
    std::memcpy(entities[i].engineFields + SGame::kEntityAreaNum2Offset, "\xff\xff\xff\xff", 4);
  }
  VM::SendAsyncMsg<SGame::LocateGameDataMsg>(handle, int32_t(numEntities),
                                             int32_t(sizeof(GameEntity)),
                                             int32_t(sizeof(PlayerState)));
}

// Reads "{ key value ... }" blocks from the map's entity text; each block but the world gets an
// entity at its origin.
void SpawnEntities() {
  bool first = true;
  while (true) {
    auto [more, token] = VM::SendMsg<SGame::GetEntityTokenMsg>();
    if (!more || token.empty()) break;
    if (token != "{") {
      VM::Services::Error("SpawnEntities: found " + token + " when expecting {");
    }
    float origin[3] = {};
    while (true) {
      auto [moreKey, key] = VM::SendMsg<SGame::GetEntityTokenMsg>();
      if (!moreKey || key.empty()) VM::Services::Error("SpawnEntities: EOF without closing brace");
      if (key == "}") break;
      auto [moreValue, value] = VM::SendMsg<SGame::GetEntityTokenMsg>();
      if (!moreValue) VM::Services::Error("SpawnEntities: EOF without closing brace");
      if (key == "origin") {
        std::istringstream(value) >> origin[0] >> origin[1] >> origin[2];
      }
    }
    if (first) {
      first = false;
      continue;
    }
    if (numEntities >= kMaxGameEntities - 1) VM::Services::Error("SpawnEntities: no free entities");
    int num = numEntities++;
    entities[num].inUse = 1;
    State(num).number = num;
    std::memcpy(State(num).origin, origin, sizeof(origin));
    std::memcpy(State(num).pos.trBase, origin, sizeof(origin));
    Linked(num) = 1;
  }
  VM::SendAsyncMsg<SGame::LocateGameDataAgainMsg>(int32_t(numEntities),
                                                  int32_t(sizeof(GameEntity)),
                                                  int32_t(sizeof(PlayerState)));
}

std::string UserinfoValue(const std::string& info, const std::string& key) {
  std::string pattern = "\\" + key + "\\";
  std::size_t at = info.find(pattern);
  if (at == std::string::npos) return "";
  std::size_t start = at + pattern.size();
  return info.substr(start, info.find('\\', start) - start);
}

bool ValidClient(int clientNum) { return clientNum >= 0 && clientNum < kMaxGameClients; }

void AddBot(const std::string& name) {
  auto [clientNum] = VM::SendMsg<SGame::BotAllocateClientMsg>();
  if (clientNum < 0) {
    Print("addbot: no free slot");
    return;
  }
  VM::SendAsyncMsg<SGame::SetUserinfoMsg>(clientNum, "\\name\\" + name);
  ClientConnect(clientNum, true, true);
  ClientBegin(clientNum);
}

}  // namespace

void Init(int time) {
  levelTime = time;
  numEntities = kFirstMapEntity;
  clients = {};
  LocateGameData();
  SpawnEntities();
  VM::SendAsyncMsg<SGame::SetConfigStringMsg>(int32_t(2), std::string("testgame"));
  VM::Services::AddCommand("addbot", "adds a bot that walks in circles");
  Print("Test game started with " + std::to_string(numEntities - kFirstMapEntity) + " entities");
}

void Shutdown() {
  entities = nullptr;
  players = nullptr;
  gameData.Close();
}

std::string ClientConnect(int clientNum, bool /*firstTime*/, bool bot) {
  if (!ValidClient(clientNum)) return "bad client number";
  ClientInfo& client = clients[std::size_t(clientNum)];
  client = {};
  client.connected = true;
  client.bot = bot;
  ClientUserinfoChanged(clientNum);
  return "";
}

void ClientBegin(int clientNum) {
  if (!ValidClient(clientNum) || entities == nullptr) return;
  PlayerState& ps = players[clientNum];
  ps = {};
  ps.clientNum = clientNum;
  ps.viewheight = 26;
  State(clientNum).number = clientNum;
  Linked(clientNum) = 1;
  entities[clientNum].inUse = 1;
  VM::SendMsg<SGame::SendServerCommandMsg>(int32_t(-1),
                                           "print \"" + clients[std::size_t(clientNum)].name +
                                               " entered the game\n\"");
}

void ClientUserinfoChanged(int clientNum) {
  if (!ValidClient(clientNum)) return;
  auto [info] = VM::SendMsg<SGame::GetUserinfoMsg>(int32_t(clientNum), int32_t(1024));
  clients[std::size_t(clientNum)].name = UserinfoValue(info, "name");
}

void ClientDisconnect(int clientNum) {
  if (!ValidClient(clientNum)) return;
  clients[std::size_t(clientNum)] = {};
  if (entities == nullptr) return;
  Linked(clientNum) = 0;
  entities[clientNum].inUse = 0;
}

void ClientCommand(int clientNum, const std::string& command) {
  if (!ValidClient(clientNum)) return;
  if (command.rfind("say ", 0) == 0) {
    VM::SendMsg<SGame::SendServerCommandMsg>(
        int32_t(-1), "print \"" + clients[std::size_t(clientNum)].name + ": " +
                         command.substr(4) + "\n\"");
  }
}

void RunClientMove(int clientNum) {
  if (!ValidClient(clientNum) || entities == nullptr) return;
  auto [cmd] = VM::SendMsg<SGame::GetUsercmdMsg>(int32_t(clientNum));
  ClientInfo& client = clients[std::size_t(clientNum)];
  int msec = client.lastMoveTime == 0 ? 0 : cmd.serverTime - client.lastMoveTime;
  client.lastMoveTime = cmd.serverTime;
  if (msec <= 0 || msec > 200) return;
  PlayerState& ps = players[clientNum];
  ps.origin[0] += float(cmd.forwardmove) / 127.0f * kMoveSpeed * float(msec);
  ps.origin[1] += float(cmd.rightmove) / 127.0f * kMoveSpeed * float(msec);
  std::memcpy(State(clientNum).origin, ps.origin, sizeof(ps.origin));
}

void RunFrame(int time) {
  int msec = time - levelTime;
  levelTime = time;
  if (entities == nullptr) return;
  for (int i = 0; i < kMaxGameClients; ++i) {
    ClientInfo& client = clients[std::size_t(i)];
    if (!client.connected || !client.bot) continue;
    // Bots read what the server tells them, then walk forward.
    while (true) {
      auto [pending, text] = VM::SendMsg<SGame::BotGetConsoleMessageMsg>(int32_t(i),
                                                                         int32_t(kMaxBotMessage));
      if (pending == 0 && text.empty()) break;
    }
    players[i].origin[0] += kMoveSpeed * float(msec);
    std::memcpy(State(i).origin, players[i].origin, sizeof(players[i].origin));
  }
}

void ConsoleCommand(const std::string& line) {
  std::istringstream words(line);
  std::string name;
  std::string botName;
  words >> name >> botName;
  if (name == "addbot") AddBot(botName.empty() ? "bot" : botName);
}

}  // namespace SGameWorld
