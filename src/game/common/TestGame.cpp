#include "game/common/TestGame.h"

#include "common/ipc/CommonMessages.h"
#include "common/vm/ModuleRuntime.h"

namespace TestGame {

bool HandleCommonCall(uint32_t id, IPC::Reader& reader) {
  switch (id) {
    case VM::InitMsg::id:
      VM::EngineChannel().HandleMsg<VM::InitMsg>(reader, [](uint32_t /*engineTime*/) {});
      return true;
    default:
      return false;
  }
}

void UnknownCall(uint32_t id) { Sys::Drop("Unknown engine call 0x%x", id); }

}  // namespace TestGame
