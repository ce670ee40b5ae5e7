// "<kind>-native-dll.so": the misbehaving module as a library; its kind comes from the file it was
// loaded from.
#include <dlfcn.h>

#include "game/testmodules/Misbehave.h"

extern "C" __attribute__((visibility("default"))) int vmMain(int socketFd) {
  IPC::Socket socket{IPC::UniqueFd(socketFd)};
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&vmMain), &info) == 0 || info.dli_fname == nullptr) return 1;
  return TestModules::Misbehave(TestModules::KindFromPath(info.dli_fname, "-native-dll.so"),
                                std::move(socket), true);
}
