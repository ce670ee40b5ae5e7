/*
 * Answers the engine calls common to both modules, and gives them logging and a fatal end.
 * HandleCommonCall picks by message id and returns false with the reader untouched for other ids,
 * so a module can go on to its own calls before UnknownCall.
 */
#include "game/common/TestGame.h"

#include "common/ipc/CommonMessages.h"
#include "common/vm/EngineServices.h"
#include "common/vm/ModuleRuntime.h"

namespace TestGame {

namespace {

// One bit for each of the three log targets.
constexpr uint32_t kAllLogTargets = 0x7;

}  // namespace

bool HandleCommonCall(uint32_t id, IPC::Reader& reader) {
  switch (id) {
    case VM::InitMsg::id:
      VM::EngineChannel().HandleMsg<VM::InitMsg>(reader, [](uint32_t /*engineTime*/) {});
      return true;
    case VM::GetNetcodeTablesMsg::id:
      VM::EngineChannel().HandleMsg<VM::GetNetcodeTablesMsg>(
          reader, [](std::vector<netField_t>& fields, uint32_t& playerStateSize) {
            fields = PlayerStateFields();
            playerStateSize = kPlayerStateSize;
          });
      return true;
    default:
      return false;
  }
}

void Print(const std::string& text) { VM::Services::Log(text, kAllLogTargets); }

void UnknownCall(uint32_t id) { Sys::Drop("Unknown engine call 0x%x", id); }

}  // namespace TestGame
