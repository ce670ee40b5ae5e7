// Modules that break the engine's protocol on purpose, each in its own way, for the engine's tests.
// The engine passes a module nothing but its socket, so the way is chosen by the module's file
// name: "<kind>-native-exe" or "<kind>-native-dll.so" (the tests install copies under such names),
// and for the cgame kinds (MisbehaveCGame.h) by the directory of "cgame-native-exe".
#pragma once

#include <string>
#include <string_view>

#include "common/ipc/Socket.h"

namespace TestModules {

// The kind named by a module's path: its file name without suffix, or for "cgame" its directory.
std::string KindFromPath(std::string_view path, std::string_view suffix);

// Behaves as kind says over socket and returns the exit status. Kinds that end their process are
// refused in process (status 1).
int Misbehave(std::string_view kind, IPC::Socket socket, bool inProcess);

}  // namespace TestModules
