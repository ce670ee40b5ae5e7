// Packets from outside any connection: status and info queries, challenges, connection requests,
// remote-console requests and pings, with the rate limit that keeps the server from reflecting
// traffic at a third party.
#pragma once

#include "engine/core/Cvar.h"
#include "engine/network/NetAddress.h"

struct msg_t;

extern Cvar::Cvar<ServerPrivate> sv_private;

// The whole packet, from its 0xFF header on; at most one reply goes out.
void SV_ConnectionlessPacket(const netadr_t& from, msg_t* message);
// True when a getstatus or getinfo request from this address must be ignored.
bool SVC_RateLimit(netadr_t from);
