// Entry point of a module built as a shared library, "<name>-native-dll.so": the engine calls
// vmMain on a thread of its own with the descriptor of the module's end of the socket pair, which
// the module owns from then on. The library exports nothing else (see module.map), so its copy of
// the common code never mixes with the engine's.
#include "common/vm/ModuleRuntime.h"

extern "C" __attribute__((visibility("default"))) int vmMain(int socketFd) {
  return VM::RunModule(IPC::Socket(IPC::UniqueFd(socketFd)));
}
