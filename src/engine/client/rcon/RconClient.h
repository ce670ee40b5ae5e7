// The remote console client: "rcon" sends a command to a server that knows the remote-console
// password, in the clear or encrypted under a key made from it, at level 2 bound to a fresh server
// challenge; "rconDiscover" asks a server which level it demands. The server's "print" answers
// are logged like any other print. Main thread, except that the requests waiting for a challenge
// are guarded by a mutex of their own.
#pragma once

#include <string>

#include "engine/network/NetAddress.h"
#include "engine/rcon/RconMessage.h"

// Where requests go: the current server from CA_CONNECTED on, else "rcon.client.destination".
netadr_t CL_RconAddress();
// Sends a request, or logs "Invalid rcon message: %s" with why it cannot be sent.
void CL_RconSend(const RconMessage& message);
// A "challengeResponse" outside the handshake: the oldest waiting request to the sender takes the
// challenge and is sent. False when none waits for it.
bool CL_RconChallengeResponse(const netadr_t& from, const std::string& challenge);
// "rconInfoResponse": only from the server a pending "rconDiscover" asked, and it only raises
// "rcon.client.secure" (a server takes any level at or above its own).
void CL_RconInfoResponse(const netadr_t& from, const std::string& info);
// Forgets the waiting requests and the pending discovery.
void CL_ClearRconRequests();
