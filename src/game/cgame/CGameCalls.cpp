// The engine calls the test game's client module answers.
#include "common/vm/ModuleRuntime.h"
#include "game/common/TestGame.h"

void VM::VMHandleSyscall(uint32_t id, IPC::Reader& reader) {
  if (!TestGame::HandleCommonCall(id, reader)) TestGame::UnknownCall(id);
}
