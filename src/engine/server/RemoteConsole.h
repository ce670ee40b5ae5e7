// The remote console: operators run commands on the server over connectionless packets.
#pragma once

#include "engine/core/Command.h"
#include "engine/network/NetAddress.h"

// "rcon" or "srcon": checks and runs one remote command and replies with its output.
void SVC_RemoteCommand(const netadr_t& from, const Cmd::Args& args);
// "rconinfo": what a remote-console client needs to know to talk to this server.
void SVC_RconInfo(const netadr_t& from);
