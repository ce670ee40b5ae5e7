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

std::vector<netField_t> PlayerStateFields() {
  return {
      {"origin[0]", 0, Net::kFloatField, 0},
      {"origin[1]", 4, Net::kFloatField, 0},
      {"origin[2]", 8, Net::kFloatField, 0},
      {"ping", 12, 16, 0},
      {"viewheight", 80, -8, 0},
      {"clientNum", 84, 8, 0},
  };
}

}  // namespace TestGame
