// Starting a module process: the native executable, or the NaCl loader that runs a sandboxed one.
#pragma once

#include <string>
#include <vector>

#include "common/ipc/Socket.h"

namespace FS {
class File;
}

namespace VM {

// Makes sure the module's end of a socket pair does not sit on descriptor 0, 1 or 2, which a module
// process gets closed or redirected.
[[nodiscard]] IPC::Socket KeepOffStandardStreams(IPC::Socket moduleEnd);

// Starts argv[0] with argv and an empty environment. The child gets descriptors 0 and 1 closed,
// the log file (when given) as its standard error, and moduleEnd under its own descriptor number
// (the one argv names); nothing else of the engine, its end of the pair included. Returns the
// child's pid. A spawn failure drops; file actions that cannot be built are fatal.
int SpawnProcess(const IPC::Socket& engineEnd, const IPC::Socket& moduleEnd,
                 const std::vector<std::string>& argv, const FS::File* logFile);

}  // namespace VM
