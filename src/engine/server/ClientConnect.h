// Admission of a connecting client, its userinfo, and the gamestate that primes it.
#pragma once

#include "engine/core/Command.h"
#include "engine/network/NetAddress.h"

struct client_t;

// The connectionless "connect" request (args: "connect", userinfo).
void SVC_DirectConnect(const netadr_t& from, const Cmd::Args& args);
// Recomputes name, rate and snapshot interval, and records "ip".
void SV_UserinfoChanged(client_t& client);
// The client commands "userinfo" and "disconnect".
void SV_UserinfoCommand(client_t& client, const Cmd::Args& args);
void SV_DisconnectCommand(client_t& client, const Cmd::Args& args);
// Sends every configstring and baseline; the client becomes primed.
void SV_SendClientGameState(client_t& client);
