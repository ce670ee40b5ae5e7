// Engine-to-module calls with a fixed meaning, shared by the engine and the modules.
#pragma once

#include <cstdint>

#include "common/ipc/Message.h"

namespace VM {

// Module start, right after the handshake: the engine's millisecond clock.
using InitMsg = IPC::SyncMessage<IPC::Message<IPC::Id(0, 0), uint32_t>>;

}  // namespace VM
