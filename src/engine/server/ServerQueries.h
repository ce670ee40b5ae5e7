// The replies to the connectionless status and info queries. Main thread only.
#pragma once

#include "engine/core/Command.h"
#include "engine/network/NetAddress.h"

// "getstatus [challenge]": the server-info cvars and one line per connected player.
void SVC_Status(const netadr_t& from, const Cmd::Args& args);
// "getinfo [challenge]": the summary a server browser or a master server lists.
void SVC_Info(const netadr_t& from, const Cmd::Args& args);
