// The cgame kinds of the misbehaving module: a cgame that answers the engine's calls as one that
// does nothing would, until one message of its life (the level's start, a frame or its shutdown),
// where it breaks the protocol, crashes or exits. The cgame's file name is fixed, so its kind is
// the name of the directory it is installed in ("<dir>/cgame-crash-level/cgame-native-exe").
#pragma once

#include <string_view>

#include "common/ipc/Socket.h"

namespace TestModules {

bool IsCGameKind(std::string_view kind);
// Kinds that end their process, which cannot run in the engine's own.
bool CGameKindEndsProcess(std::string_view kind);
// Serves the engine over socket as the kind says until the exit message or a closed socket.
void MisbehaveAsCGame(std::string_view kind, const IPC::Socket& socket);

}  // namespace TestModules
