#include "engine/server/RemoteConsole.h"

// FIXME: the remote console comes with its own code; until then requests get no reply.
void SVC_RemoteCommand(const netadr_t&, const Cmd::Args&) {}
void SVC_RconInfo(const netadr_t&) {}
