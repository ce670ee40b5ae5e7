// What happens to a client slot without the network: dropping, userinfo, bot slots, entering the
// world and the heartbeat request.
#pragma once

#include "engine/network/Protocol.h"

struct client_t;

// Zombie (or free, for a bot); tells the sgame and says goodbye.
void SV_DropClient(client_t& client, const char* reason);
// The form everything outside the slot code uses: a zombie is left alone.
void SV_DropClientUnlessZombie(client_t& client, const char* reason);
// Null text means empty; a bad number drops.
void SV_SetUserinfo(int clientNum, const char* text);
void SV_BotFreeClient(int clientNum);
// Points the slot at the game entity of its own number.
void SV_AttachGentity(client_t& client);
// Makes the client active with a full first snapshot due now and tells the sgame it has begun.
void SV_ActivateClient(client_t& client);
// The step from primed: logs it, keeps the command and activates the client.
void SV_ClientEnterWorld(client_t& client, const usercmd_t& cmd);
// The next frame sends heartbeats to every master.
void SV_RequestHeartbeatNow();
// Releases the queued messages of a slot.
void SV_FreeClientQueue(client_t& client);
