// The filesystem calls of the gamelogic modules (system-call major 6): a snapshot of the filesystem
// with the loaded zip packages' descriptors, and operations confined to "game/" in the home path.
#pragma once

#include <cstdint>
#include <string>

#include "common/ipc/Channel.h"

namespace FS {

// Serves one major-6 message of the module vmName and replies on channel. Main thread only.
void HandleFileSystemSyscall(uint32_t minor, IPC::Reader& reader, const std::string& vmName,
                             IPC::Channel& channel);

}  // namespace FS
