// The cgame module's own system calls (major 0) and its command buffer's records, as the client
// serves them. Main thread only.
#pragma once

#include <cstdint>

#include "common/ipc/Channel.h"

// Installs the handlers in the module host; the client's start runs it.
void CL_InstallCGameCalls();

namespace CGameCalls {

// One major-0 message of the module: read whole, served with the channel's permissions of its
// kind, answered when synchronous. Unknown minors, malformed messages and the operations' own
// failures drop.
void QVMSyscall(uint32_t minor, IPC::Reader& reader, IPC::Channel& channel);

}  // namespace CGameCalls
