// The engine calls the test game's client module answers: the menus and the level as the client
// hands them over, and the player state's field table.
#include <string>

#include "common/vm/EngineServices.h"
#include "common/vm/ModuleRuntime.h"
#include "engine/client/cgame/CGameMessages.h"
#include "game/common/TestGame.h"

namespace {

// To every log target: the terminal, the log file and the console.
constexpr uint32_t kAllLogTargets = 0x7;

void Print(const std::string& text) { VM::Services::Log(text, kAllLogTargets); }

void LevelInit(int32_t /*serverMessageNum*/, int32_t clientNum,
               const CGame::GLConfigBytes& /*config*/, const CGame::Configstrings& /*strings*/) {
  Print("Test game client loaded the level as client " + std::to_string(clientNum));
}

}  // namespace

void VM::VMHandleSyscall(uint32_t id, IPC::Reader& reader) {
  if (TestGame::HandleCommonCall(id, reader)) return;
  IPC::Channel& engine = EngineChannel();
  switch (id) {
    case CGame::InitWithoutLevelMsg::id:
      engine.HandleMsg<CGame::InitWithoutLevelMsg>(reader, [](const CGame::GLConfigBytes&) {});
      break;
    case CGame::LevelInitMsg::id:
      engine.HandleMsg<CGame::LevelInitMsg>(reader, LevelInit);
      break;
    case CGame::ShutdownMsg::id:
      engine.HandleMsg<CGame::ShutdownMsg>(reader, [] {});
      break;
    default:
      TestGame::UnknownCall(id);
  }
}
