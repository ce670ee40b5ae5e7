#include "engine/server/Connectionless.h"

Cvar::Cvar<ServerPrivate> sv_private(
    "server.private",
    "Controls how much the server advertises: 0 - Advertise everything, 1 - Don't advertise but "
    "reply to status queries, 2 - Only accept direct connections. ",
    Cvar::NONE, ServerPrivate::NO_ADVERTISE);

void SV_ConnectionlessPacket(const netadr_t&, msg_t*) {}
bool SVC_RateLimit(netadr_t) { return true; }
