// The engine calls the test game's client module answers. For a level it loads the world named by
// the server information, registers the world's inline models and its shader and walks the entity
// text for its portals; every frame it reads each new snapshot in order and logs it with its server
// commands; "print" commands go to its log, and so do the messages of its life; it draws the newest
// snapshot and its status line (Drawing.h). Its command "cg_send <text>" sends the text to the
// server as a reliable command. With "cg_inputTest" 1 a level also takes the input the input tests
// send. Its server browser menu is ServerMenu.h.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ipc/CommonMessages.h"
#include "common/vm/EngineServices.h"
#include "common/vm/ModuleRuntime.h"
#include "engine/client/cgame/CGameMessages.h"
#include "engine/client/cgame/CGameSyscalls.h"
#include "game/cgame/DemoModel.h"
#include "game/cgame/Drawing.h"
#include "game/cgame/Lights.h"
#include "game/cgame/Portals.h"
#include "game/cgame/ServerMenu.h"
#include "game/common/TestGame.h"

namespace {

// The engine keeps this many snapshots; older ones are gone.
constexpr int32_t kSnapshotRing = 32;
// Inline models are "*1", "*2", … up to this many.
constexpr int kMaxInlineModels = 255;
constexpr int32_t kTokenBuffer = 1024;
constexpr const char* kSendCommand = "cg_send";

// The newest snapshot logged, once one of the level was.
int32_t lastSnapshot = 0;
bool snapshotLogged = false;
// The newest snapshot, drawn at every frame until the next one.
CGame::Snapshot latest;

// Set to "1", the level takes the input of the input tests (TakeInput).
constexpr const char* kInputTestCvar = "cg_inputTest";
constexpr int32_t kScancodeKind = 3;
constexpr int32_t kScancodeE = 8;
constexpr int32_t kScancodeQ = 20;
bool takeKeys = false;

using TestGame::Print;

// The value of key in an info string ("\key\value…"); empty when absent.
std::string InfoValue(std::string_view info, std::string_view key) {
  std::size_t at = 0;
  while (at < info.size() && info[at] == '\\') {
    const std::size_t keyEnd = info.find('\\', at + 1);
    if (keyEnd == std::string_view::npos) break;
    std::size_t valueEnd = info.find('\\', keyEnd + 1);
    if (valueEnd == std::string_view::npos) valueEnd = info.size();
    if (info.substr(at + 1, keyEnd - at - 1) == key) {
      return std::string(info.substr(keyEnd + 1, valueEnd - keyEnd - 1));
    }
    at = valueEnd;
  }
  return {};
}

// FNV-1a of the player state, for the log.
std::string Hash(const playerState_t& ps) {
  uint32_t hash = 2166136261u;
  for (uint8_t byte : ps.bytes) hash = (hash ^ byte) * 16777619u;
  char text[9];
  std::snprintf(text, sizeof(text), "%08x", hash);
  return text;
}

// The input tests' level: relative mouse motion at the full sensitivity, two buttons of the game's
// own, "+attack" bound to the E key, and the Q key taken by the module (its binding never runs).
void TakeInput() {
  VM::SendAsyncMsg<CGame::SetUserCmdValueMsg>(int32_t(0), int32_t(0), 1.0f);
  VM::SendAsyncMsg<CGame::SetMouseModeMsg>(int32_t(0));
  VM::SendAsyncMsg<CGame::RegisterButtonCommandsMsg>(std::string("attack,use"));
  VM::SendAsyncMsg<CGame::SetBindingMsg>(CGame::KeyValue{kScancodeKind, kScancodeE}, int32_t(0),
                                         std::string("+attack"));
  takeKeys = true;
}

bool TakesKey(uint32_t kind, uint32_t id) {
  return takeKeys && kind == uint32_t(kScancodeKind) && id == uint32_t(kScancodeQ);
}

// The renderer's answers about the demo map's rooms A, B and C (A sees B through the door and
// never C; the light hangs in B), for the engine's tests of the module's world queries.
void LogWorldQueries() {
  const CGame::Vec3 roomA{-144, 0, 64}, roomB{128, 0, 64}, roomC{384, 0, 64};
  auto [seesB] = VM::SendMsg<CGame::InPVSMsg>(roomA, roomB);
  auto [seesC] = VM::SendMsg<CGame::InPVSMsg>(roomA, roomC);
  auto [seesCBeyond] = VM::SendMsg<CGame::InPVVSMsg>(roomA, roomC);
  auto [batch] = VM::SendMsg<CGame::BatchInPVSMsg>(roomA, std::vector<CGame::Vec3>{roomB, roomC});
  auto [ambient, directed, direction, lit] = VM::SendMsg<CGame::LightForPointMsg>(roomB);
  char line[200];
  std::snprintf(line, sizeof(line),
                "Test game client world queries: A sees B %d, A sees C %d, beyond %d, batch %d%d, "
                "light %d, ambient %.2f, directed %.2f",
                int(seesB), int(seesC), int(seesCBeyond), batch.size() > 0 ? int(batch[0]) : -1,
                batch.size() > 1 ? int(batch[1]) : -1, int(lit), ambient[0], directed[0]);
  Print(line);
}

// A 16-unit square projected down onto room A's floor, for the engine's test of the decal query.
void LogMark() {
  const std::vector<CGame::Vec3> square{{-152, -8, 0}, {-152, 8, 0}, {-136, 8, 0}, {-136, -8, 0}};
  auto [points, fragments] =
      VM::SendMsg<CGame::MarkFragmentsMsg>(square, CGame::Vec3{0, 0, -20}, int32_t(64), int32_t(8));
  char line[64];
  std::snprintf(line, sizeof(line), "Test game client mark: %d fragments", int(fragments.size()));
  Print(line);
}

void LevelInit(int32_t /*serverMessageNum*/, int32_t clientNum,
               const CGame::GLConfigBytes& /*config*/, const CGame::Configstrings& strings) {
  const std::string world = "maps/" + InfoValue(strings.texts[0], "mapname") + ".bsp";
  VM::SendAsyncMsg<CGame::LoadWorldMapMsg>(world);
  std::vector<int32_t> handles{0};
  while (int(handles.size()) <= kMaxInlineModels) {
    auto [handle] = VM::SendMsg<CGame::RegisterModelMsg>("*" + std::to_string(handles.size()));
    if (handle == 0) break;
    handles.push_back(handle);
  }
  const int models = int(handles.size()) - 1;
  auto [white] = VM::SendMsg<CGame::RegisterShaderMsg>(std::string("white"), int32_t(0));
  std::vector<std::string> tokens;
  for (;;) {
    auto [more, token] = VM::SendMsg<CGame::GetEntityTokenMsg>(kTokenBuffer);
    if (!more) break;
    tokens.push_back(std::move(token));
  }
  Drawing::LevelInit(std::move(handles), white, !tokens.empty(), Portals::FromEntityTokens(tokens),
                     Lights::FromEntityTokens(tokens));
  DemoModel::LevelInit(world == "maps/demo.bsp");
  if (world == "maps/demo.bsp") {
    LogWorldQueries();
    LogMark();
  }
  snapshotLogged = false;
  latest = {};
  if (VM::Services::GetCvar(kInputTestCvar) == "1") TakeInput();
  Print("Test game client loaded the level as client " + std::to_string(clientNum) + ": " + world +
        ", " + std::to_string(models) + " inline models, " + std::to_string(tokens.size()) +
        " entity tokens");
}

void ServerCommand(const std::string& command) {
  Print("Test game client server command: " + command);
  constexpr std::string_view kPrint = "print ";
  if (command.compare(0, kPrint.size(), kPrint) == 0) {
    std::string text = command.substr(kPrint.size());
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
      text = text.substr(1, text.size() - 2);
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    Print("Test game client print: " + text);
  }
}

// Every snapshot since the last one logged, in order; then the newest one drawn.
void DrawActiveFrame(int32_t serverTime, bool /*demoPlayback*/) {
  auto [newest, newestTime] = VM::SendMsg<CGame::GetCurrentSnapshotNumberMsg>();
  // Snapshot numbers are message numbers, which may be anything a 32-bit word holds (a demo's):
  // they are counted with wrap-around.
  const int64_t behind =
      snapshotLogged ? int64_t(int32_t(uint32_t(newest) - uint32_t(lastSnapshot))) : 1;
  const int32_t count = int32_t(std::clamp<int64_t>(behind, 0, kSnapshotRing));
  for (int32_t i = count - 1; i >= 0; --i) {
    const int32_t n = int32_t(uint32_t(newest) - uint32_t(i));
    auto [snapshot] = VM::SendMsg<CGame::GetSnapshotMsg>(n);
    if (!snapshot.valid) continue;
    lastSnapshot = n;
    snapshotLogged = true;
    Print("Test game client snapshot " + std::to_string(n) + " time " +
          std::to_string(snapshot.serverTime) + " entities " +
          std::to_string(snapshot.entities.size()) + " ps " + Hash(snapshot.ps));
    for (const std::string& command : snapshot.serverCommands) ServerCommand(command);
    latest = std::move(snapshot);
  }
  if (latest.valid) Drawing::Frame(latest, serverTime);
}

void Command(const std::string& line) {
  if (ServerMenu::Command(line)) return;
  const std::string prefix = std::string(kSendCommand) + " ";
  if (line.compare(0, prefix.size(), prefix) != 0) return;
  VM::SendMsg<CGame::SendClientCommandMsg>(line.substr(prefix.size()));
}

// The start (0) is logged with the message after it: a host may serve no log call at the start.
bool startToLog = false;

void PrintLifeMessage(uint32_t id) {
  char number[16];
  std::snprintf(number, sizeof(number), "%x", id);
  Print(std::string("Test game client message ") + number);
}

// The engine's messages of the module's life, for the tests that follow it: the start (0), the
// menus (9), the level (1), its player-state table (0x20000) and the shutdown (2).
void LogLifeMessage(uint32_t id) {
  if (id == VM::InitMsg::id) {
    startToLog = true;
    return;
  }
  if (id != VM::GetNetcodeTablesMsg::id && id != CGame::LevelInitMsg::id &&
      id != CGame::ShutdownMsg::id && id != CGame::InitWithoutLevelMsg::id) {
    return;
  }
  if (startToLog) PrintLifeMessage(VM::InitMsg::id);
  startToLog = false;
  PrintLifeMessage(id);
}

}  // namespace

void VM::VMHandleSyscall(uint32_t id, IPC::Reader& reader) {
  LogLifeMessage(id);
  if (TestGame::HandleCommonCall(id, reader)) return;
  IPC::Channel& engine = EngineChannel();
  switch (id) {
    case CGame::InitWithoutLevelMsg::id:
      engine.HandleMsg<CGame::InitWithoutLevelMsg>(reader, [](const CGame::GLConfigBytes& config) {
        Drawing::Init(config);
        VM::Services::AddCommand(kSendCommand, "sends the text to the server");
        ServerMenu::RegisterCommands();
      });
      break;
    case CGame::LevelInitMsg::id:
      engine.HandleMsg<CGame::LevelInitMsg>(reader, LevelInit);
      break;
    case CGame::ShutdownMsg::id:
      engine.HandleMsg<CGame::ShutdownMsg>(reader, [] { takeKeys = false; });
      break;
    case CGame::DrawActiveFrameMsg::id:
      engine.HandleMsg<CGame::DrawActiveFrameMsg>(reader, DrawActiveFrame);
      break;
    case CGame::KeyDownEventMsg::id:
      engine.HandleMsg<CGame::KeyDownEventMsg>(
          reader, [](uint32_t kind, uint32_t keyId, bool, bool& consumed) {
            consumed = TakesKey(kind, keyId);
          });
      break;
    case CGame::KeyUpEventMsg::id:
      engine.HandleMsg<CGame::KeyUpEventMsg>(reader, [](uint32_t, uint32_t) {});
      break;
    case CGame::MouseEventMsg::id:
      engine.HandleMsg<CGame::MouseEventMsg>(reader, [](int32_t, int32_t) {});
      break;
    case CGame::MousePosEventMsg::id:
      engine.HandleMsg<CGame::MousePosEventMsg>(reader, [](int32_t, int32_t) {});
      break;
    case CGame::TextInputEventMsg::id:
      engine.HandleMsg<CGame::TextInputEventMsg>(reader, [](uint32_t) {});
      break;
    case CGame::UpdateClientStateMsg::id:
      engine.HandleMsg<CGame::UpdateClientStateMsg>(reader,
                                                    [](const CGame::ClientStateRecord& state) {
                                                      ServerMenu::Frame();
                                                      Drawing::Status(state);
                                                    });
      break;
    case CGame::ConsoleLineMsg::id:
      engine.HandleMsg<CGame::ConsoleLineMsg>(reader, [](const std::string&) {});
      break;
    case CGame::FocusEventMsg::id:
      engine.HandleMsg<CGame::FocusEventMsg>(reader, [](bool focused) {
        // Relative motion is refused while the window has no focus: asked again when it comes.
        if (focused && takeKeys) VM::SendAsyncMsg<CGame::SetMouseModeMsg>(int32_t(0));
      });
      break;
    case OnValueChangedMsg::id:
      engine.HandleMsg<OnValueChangedMsg>(
          reader, [](const std::string& name, const std::string& text, bool& accepted,
                     std::string& description) {
            accepted = Drawing::CvarChanged(name, text, description);
          });
      break;
    case VMCommandMsg::id:
      engine.HandleMsg<VMCommandMsg>(reader, Command);
      break;
    default:
      TestGame::UnknownCall(id);
  }
}
