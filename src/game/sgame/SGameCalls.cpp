// The engine calls the test game's server module answers.
#include "common/ipc/CommonMessages.h"
#include "common/vm/ModuleRuntime.h"
#include "game/common/TestGame.h"

void VM::VMHandleSyscall(uint32_t id, IPC::Reader& reader) {
  if (TestGame::HandleCommonCall(id, reader)) return;
  switch (id) {
    case GetNetcodeTablesMsg::id:
      EngineChannel().HandleMsg<GetNetcodeTablesMsg>(
          reader, [](std::vector<netField_t>& fields, uint32_t& playerStateSize) {
            fields = TestGame::PlayerStateFields();
            playerStateSize = TestGame::kPlayerStateSize;
          });
      break;
    default:
      TestGame::UnknownCall(id);
  }
}
