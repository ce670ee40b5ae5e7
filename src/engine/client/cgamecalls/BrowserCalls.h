// The cgame module's calls of the server browser (minors 83 to 91). Main thread only.
#pragma once

#include <cstdint>

#include "common/ipc/Channel.h"

namespace CGameCalls {

// Serves the message when it is one of the browser's; false for another minor.
bool BrowserCall(uint32_t minor, IPC::Reader& reader, IPC::Channel& channel);

}  // namespace CGameCalls
