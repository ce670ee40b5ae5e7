// The cgame module's calls of keys, bindings, the console keys, its buttons and the mouse mode.
// Every key it sends is validated first; an invalid one is the key (0, 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ipc/Channel.h"
#include "engine/client/cgame/CGameSyscalls.h"
#include "engine/core/Key.h"

namespace CGameCalls {

// Serves the minor when it is one of these calls; false for any other minor.
bool KeyCall(uint32_t minor, IPC::Reader& reader, IPC::Channel& channel);

// For each command the keys whose binding for the team runs it; empty lists for a team outside
// 0..3.
std::vector<std::vector<CGame::KeyValue>> GetKeysForBinds(int team,
                                                          const std::vector<std::string>& commands);
// Sets "cl_consoleKeys" to the names of the valid keys.
void SetConsoleKeys(const std::vector<CGame::KeyValue>& keys);
// The character the scancode types on the current layout, else on a US keyboard; 0 for none.
int CharForScancode(int scancode);
// One flag per key: its down flag, for KP_NUMLOCK whether Num Lock is on.
std::vector<uint8_t> KeysDown(const std::vector<CGame::KeyValue>& keys);

}  // namespace CGameCalls
