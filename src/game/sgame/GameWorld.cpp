#include "game/sgame/GameWorld.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "common/vm/EngineServices.h"
#include "engine/server/SGameMessages.h"
#include "game/common/TestGame.h"
#include "game/sgame/EntityLinks.h"
#include "game/sgame/MapLeaves.h"

namespace SGameWorld {
namespace {

constexpr int kMaxGameEntities = Net::kMaxEntities;
constexpr int kMaxGameClients = 64;
// Entities of the map come after the client slots.
constexpr int kFirstMapEntity = kMaxGameClients;
// Units per millisecond at full forward move.
constexpr float kMoveSpeed = 0.32f;
constexpr int kMaxBotMessage = 1024;
// The longest step a client's move is run for: a longer gap (a pause, a clock that jumped) moves
// nothing.
constexpr int64_t kMaxMoveMsec = 200;
// What the game repeats of a client's name and chat in its prints: short enough that a print
// always fits a reliable command.
constexpr std::size_t kMaxNameLength = 64;
constexpr std::size_t kMaxChatLength = 256;
// Larger map files are refused rather than read.
constexpr int32_t kMaxMapFileSize = 128 << 20;
constexpr uint32_t kMapReadChunk = 256 << 10;

// The eye's height above a player's origin.
constexpr int32_t kViewHeight = 26;

// Boxes relative to the origin.
constexpr Bounds kPlayerBox = {{-15, -15, -24}, {15, 15, 32}};
constexpr Bounds kPointEntityBox = {{-8, -8, -8}, {8, 8, 8}};

// The engine's fields, then the game's own.
struct GameEntity {
  sgameEntity_t shared;
  int32_t inUse;
  Bounds box;
};
static_assert(sizeof(GameEntity) % 4 == 0);

struct PlayerState {
  float origin[3];
  int32_t ping;
  int32_t score;
  uint8_t unused[80 - 20];
  int32_t viewheight;
  int32_t clientNum;
  int32_t deltaAngles[3];  // always 0: the test game never turns a player
  float viewangles[3];
  int32_t commandTime;
};
static_assert(sizeof(PlayerState) == TestGame::kPlayerStateSize);
static_assert(offsetof(PlayerState, viewangles) == 100);
static_assert(offsetof(PlayerState, commandTime) == TestGame::kCommandTimeOffset);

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
std::optional<MapLeaves> mapTree;
float spawnOrigin[3] = {};
// The map's doors, and whether their area portals are open now.
std::vector<int> doors;
bool doorsOpen = false;

using TestGame::Print;

entityState_t& State(int num) { return entities[num].shared.s; }

void Link(int num) {
  if (mapTree) LinkEntity(*mapTree, entities[num].box, entities[num].shared);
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
    entities[i].shared.areaNum = -1;
    entities[i].shared.areaNum2 = -1;
  }
  VM::SendAsyncMsg<SGame::LocateGameDataMsg>(
      handle, int32_t(numEntities), int32_t(sizeof(GameEntity)), int32_t(sizeof(PlayerState)));
}

// The whole file from the loaded packages; false with the reason in error.
bool ReadPakFile(const std::string& name, std::string& contents, std::string& error) {
  auto [length, handle] = VM::Services::OpenPakFile(name);
  if (handle == 0 || length < 0) {
    error = "not found in the loaded packages";
    return false;
  }
  if (length > kMaxMapFileSize) {
    VM::Services::Close(handle);
    error = "larger than " + std::to_string(kMaxMapFileSize) + " bytes";
    return false;
  }
  contents.clear();
  contents.reserve(std::size_t(length));
  while (contents.size() < std::size_t(length)) {
    const uint32_t left = uint32_t(std::size_t(length) - contents.size());
    std::vector<uint8_t> chunk = VM::Services::Read(handle, std::min(left, kMapReadChunk));
    if (chunk.empty()) break;
    contents.append(chunk.begin(), chunk.end());
  }
  VM::Services::Close(handle);
  if (contents.size() != std::size_t(length)) {
    error = "could not be read whole";
    return false;
  }
  return true;
}

// The tree of the map the server runs; false after reporting why it cannot be used.
bool LoadMap() {
  const std::string path = "maps/" + VM::Services::GetCvar("mapname") + ".bsp";
  std::string bytes;
  std::string error;
  if (ReadPakFile(path, bytes, error)) mapTree = MapLeaves::Parse(bytes, error);
  if (!mapTree) VM::Services::Error(path + ": " + error);
  return mapTree.has_value();
}

// A number that is the whole word.
template <typename Number>
bool ParseWord(std::string_view word, Number& value) {
  auto [end, status] = std::from_chars(word.data(), word.data() + word.size(), value);
  return !word.empty() && status == std::errc() && end == word.data() + word.size();
}

// "*n" names inline model n of the map.
bool InlineModelBounds(const std::string& model, Bounds& bounds) {
  int index = 0;
  if (model.size() < 2 || model[0] != '*') return false;
  if (!ParseWord(std::string_view(model).substr(1), index)) return false;
  return mapTree->ModelBounds(index, bounds);
}

void SetDoorsOpen(bool open) {
  if (open == doorsOpen) return;
  for (int num : doors) VM::SendAsyncMsg<SGame::AdjustAreaPortalStateMsg>(int32_t(num), open);
  doorsOpen = open;
}

// Reads "{ key value ... }" blocks from the map's entity text; each block but the world gets an
// entity at its origin, linked into the map: a point box, or the box of its inline model.
// Returns false after reporting a broken text.
bool SpawnEntities() {
  bool first = true;
  bool havePlayerStart = false;
  while (true) {
    auto [more, token] = VM::SendMsg<SGame::GetEntityTokenMsg>();
    if (!more || token.empty()) break;
    if (token != "{") {
      VM::Services::Error("SpawnEntities: found " + token + " when expecting {");
      return false;
    }
    float origin[3] = {};
    std::string classname;
    std::string model;
    while (true) {
      auto [moreKey, key] = VM::SendMsg<SGame::GetEntityTokenMsg>();
      if (!moreKey || key.empty()) {
        VM::Services::Error("SpawnEntities: EOF without closing brace");
        return false;
      }
      if (key == "}") break;
      auto [moreValue, value] = VM::SendMsg<SGame::GetEntityTokenMsg>();
      if (!moreValue) {
        VM::Services::Error("SpawnEntities: EOF without closing brace");
        return false;
      }
      if (key == "origin") {
        std::istringstream(value) >> origin[0] >> origin[1] >> origin[2];
      } else if (key == "classname") {
        classname = value;
      } else if (key == "model") {
        model = value;
      }
    }
    if (first) {
      first = false;
      continue;
    }
    // The client module places portals and their cameras, and adds the real-time lights, from
    // the entity text itself.
    if (classname.compare(0, 12, "misc_portal_") == 0 || classname == "light_dynamic") continue;
    if (numEntities >= kMaxGameEntities - 1) {
      VM::Services::Error("SpawnEntities: no free entities");
      return false;
    }
    if (classname == "info_player_start" && !havePlayerStart) {
      havePlayerStart = true;
      std::memcpy(spawnOrigin, origin, sizeof(origin));
    }
    int num = numEntities++;
    GameEntity& entity = entities[num];
    entity.inUse = 1;
    State(num).number = num;
    std::memcpy(State(num).origin, origin, sizeof(origin));
    std::memcpy(State(num).pos.trBase, origin, sizeof(origin));
    entity.box = kPointEntityBox;
    if (!model.empty()) {
      Bounds bounds;
      if (!InlineModelBounds(model, bounds)) {
        VM::Services::Error("SpawnEntities: " + classname + " has no model " + model);
        return false;
      }
      for (int i = 0; i < 3; ++i) {
        entity.box.mins[i] = bounds.mins[i] - origin[i];
        entity.box.maxs[i] = bounds.maxs[i] - origin[i];
      }
    }
    // The client draws inline models and items from the entity state.
    if (model.size() > 1 && model[0] == '*') State(num).modelindex = std::atoi(model.c_str() + 1);
    if (classname.compare(0, 5, "item_") == 0) State(num).eType = TestGame::kItemEntityType;
    Link(num);
    if (classname == "func_door") doors.push_back(num);
  }
  VM::SendAsyncMsg<SGame::LocateGameDataAgainMsg>(int32_t(numEntities), int32_t(sizeof(GameEntity)),
                                                  int32_t(sizeof(PlayerState)));
  return true;
}

// A client's text as it may stand inside a quoted print: without quotes and control characters,
// which would end the argument or the line, and cut to at most maxLength bytes of whole characters.
std::string PrintableText(const std::string& text, std::size_t maxLength) {
  std::string printable;
  for (std::size_t at = 0; at < text.size();) {
    // One character: a byte and the UTF-8 continuation bytes (10xxxxxx) after it.
    std::size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    const auto first = static_cast<unsigned char>(text[at]);
    if (first != '"' && first >= ' ' && first != 0x7F) {
      if (printable.size() + (end - at) > maxLength) break;
      printable.append(text, at, end - at);
    }
    at = end;
  }
  return printable;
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

// A user command's angle: 65536 steps to the turn.
float ShortToDegrees(int32_t angle) { return float(angle & 0xFFFF) * (360.0f / 65536.0f); }

void PlacePlayer(int clientNum, const float origin[3]) {
  std::memcpy(players[clientNum].origin, origin, sizeof(players[clientNum].origin));
  std::memcpy(State(clientNum).origin, origin, sizeof(players[clientNum].origin));
  Link(clientNum);
}

void MovePlayer(int clientNum, float forward, float right) {
  const float* at = players[clientNum].origin;
  const float moved[3] = {at[0] + forward, at[1] + right, at[2]};
  PlacePlayer(clientNum, moved);
}

// The player the server's console speaks for: the first connected client that is not a bot, or -1.
int LocalPlayer() {
  for (int i = 0; i < kMaxGameClients; ++i) {
    const ClientInfo& client = clients[std::size_t(i)];
    if (client.connected && !client.bot && entities[i].inUse) return i;
  }
  return -1;
}

// A finite number that is the whole word.
bool ParseCoordinate(const std::string& word, float& value) {
  return ParseWord(word, value) && std::isfinite(value);
}

// "setviewpos x y z": the local player's origin; the eye stands the view height above it.
void SetViewPos(std::istringstream& words) {
  float origin[3];
  std::string word;
  bool parsed = true;
  for (float& coordinate : origin) {
    parsed = parsed && words >> word && ParseCoordinate(word, coordinate);
  }
  if (!parsed || words >> word) {
    Print("usage: setviewpos <x> <y> <z>");
    return;
  }
  const int clientNum = entities == nullptr ? -1 : LocalPlayer();
  if (clientNum >= 0) PlacePlayer(clientNum, origin);
}

}  // namespace

void Init(int time) {
  levelTime = time;
  numEntities = kFirstMapEntity;
  clients = {};
  mapTree.reset();
  std::memset(spawnOrigin, 0, sizeof(spawnOrigin));
  doors.clear();
  doorsOpen = false;
  LocateGameData();
  if (!LoadMap() || !SpawnEntities()) return;
  // Doors start open.
  SetDoorsOpen(true);
  VM::SendAsyncMsg<SGame::SetConfigStringMsg>(int32_t(2), std::string("testgame"));
  VM::Services::AddCommand("addbot", "adds a bot that walks in circles");
  VM::Services::AddCommand("door", "opens or closes the map's doors: door open|close");
  VM::Services::AddCommand("kick", "drops a client from the game: kick <client number>");
  VM::Services::AddCommand("setviewpos",
                           "places the local player: setviewpos <x> <y> <z>; the eye " +
                               std::to_string(kViewHeight) + " units above, looking along +x");
  Print("Test game started with " + std::to_string(numEntities - kFirstMapEntity) + " entities");
}

void Shutdown() {
  // The server keeps the map's portal state across a restart of the game.
  if (entities != nullptr) SetDoorsOpen(false);
  doors.clear();
  mapTree.reset();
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
  ps.viewheight = kViewHeight;
  std::memcpy(ps.origin, spawnOrigin, sizeof(ps.origin));
  State(clientNum).number = clientNum;
  std::memcpy(State(clientNum).origin, ps.origin, sizeof(ps.origin));
  entities[clientNum].inUse = 1;
  entities[clientNum].box = kPlayerBox;
  Link(clientNum);
  VM::SendMsg<SGame::SendServerCommandMsg>(
      int32_t(-1), "print \"" + clients[std::size_t(clientNum)].name + " entered the game\n\"");
}

void ClientUserinfoChanged(int clientNum) {
  if (!ValidClient(clientNum)) return;
  auto [info] = VM::SendMsg<SGame::GetUserinfoMsg>(int32_t(clientNum), int32_t(1024));
  clients[std::size_t(clientNum)].name = PrintableText(UserinfoValue(info, "name"), kMaxNameLength);
}

void ClientDisconnect(int clientNum) {
  if (!ValidClient(clientNum)) return;
  clients[std::size_t(clientNum)] = {};
  if (entities == nullptr) return;
  entities[clientNum].shared.linked = 0;
  entities[clientNum].inUse = 0;
}

void ClientCommand(int clientNum, const std::string& command) {
  if (!ValidClient(clientNum)) return;
  if (command.rfind("say ", 0) == 0) {
    VM::SendMsg<SGame::SendServerCommandMsg>(
        int32_t(-1), "print \"" + clients[std::size_t(clientNum)].name + ": " +
                         PrintableText(command.substr(4), kMaxChatLength) + "\n\"");
  }
}

void RunClientMove(int clientNum) {
  if (!ValidClient(clientNum) || entities == nullptr) return;
  auto [cmd] = VM::SendMsg<SGame::GetUsercmdMsg>(int32_t(clientNum));
  ClientInfo& client = clients[std::size_t(clientNum)];
  // In 64 bits: the client chooses both times.
  const int64_t msec =
      client.lastMoveTime == 0 ? 0 : int64_t(cmd.serverTime) - int64_t(client.lastMoveTime);
  client.lastMoveTime = cmd.serverTime;
  players[clientNum].commandTime = cmd.serverTime;
  // The view and the game's own buttons go to the entity, for whoever watches the player.
  for (int i = 0; i < 3; ++i) {
    players[clientNum].viewangles[i] = ShortToDegrees(cmd.angles[i]);
    State(clientNum).angles[i] = players[clientNum].viewangles[i];
  }
  State(clientNum).generic1 = int32_t(cmd.aux3) | int32_t(cmd.aux4) << 8;
  if (msec <= 0 || msec > kMaxMoveMsec) return;
  MovePlayer(clientNum, float(cmd.forwardmove) / 127.0f * kMoveSpeed * float(msec),
             float(cmd.rightmove) / 127.0f * kMoveSpeed * float(msec));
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
      auto [pending, text] =
          VM::SendMsg<SGame::BotGetConsoleMessageMsg>(int32_t(i), int32_t(kMaxBotMessage));
      if (pending == 0 && text.empty()) break;
    }
    MovePlayer(i, kMoveSpeed * float(msec), 0);
  }
}

void ConsoleCommand(const std::string& line) {
  std::istringstream words(line);
  std::string name;
  std::string argument;
  words >> name;
  if (name == "setviewpos") {
    SetViewPos(words);
    return;
  }
  words >> argument;
  if (name == "addbot") {
    AddBot(argument.empty() ? "bot" : argument);
  } else if (name == "door") {
    if (argument == "open" || argument == "close") {
      SetDoorsOpen(argument == "open");
    } else {
      Print("usage: door open|close");
    }
  } else if (name == "kick") {
    // The engine checks the slot: only what is no number at all is refused here.
    int32_t clientNum = 0;
    if (!ParseWord(argument, clientNum)) {
      Print("usage: kick <client number>");
      return;
    }
    VM::SendMsg<SGame::DropClientMsg>(clientNum, std::string("kicked by the game"));
  }
}

}  // namespace SGameWorld
