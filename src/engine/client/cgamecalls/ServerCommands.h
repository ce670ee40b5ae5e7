// The engine's first look at each reliable server command before the cgame module sees it: the
// engine's own commands are consumed, configstring changes applied, and big configstrings
// assembled from their pieces. Main thread only; called in sequence order.
#pragma once

#include <string>

// True when the module is to receive the command; output (a copy of the command at first) is
// what it receives. A server's "disconnect" and every malformed command drop.
bool CL_HandleServerCommand(const std::string& command, std::string& output);
