// The listen server's entry points for the engine's start-up, frame loop, event loop and shutdown.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/network/NetAddress.h"

struct msg_t;

// Registers the server's cvars and operator commands; run once by the engine's initialisation.
void SV_Init();
// One server frame of msec milliseconds.
void SV_Frame(int msec);
// Ends the running server, telling its clients finalMessage; does nothing when none runs.
void SV_Shutdown(const char* finalMessage);
// The first half of SV_Shutdown: goodbye to the clients and the sgame shutdown.
void SV_BeginShutdown(const char* finalMessage);
// A packet for the server while it runs.
void SV_PacketEvent(const netadr_t& from, msg_t* message);
// Run by every map start while the client runs ("cl_running"), before the map loads, so that the
// local client reconnects to the new map; the application points it at the client.
void SV_SetMapLoadingCallback(void (*callback)());
// Takes the bot debug-draw bytes the sgame module hands over (and leaves data empty); the
// application points it at the client. Without it they are dropped.
void SV_SetBotDebugDrawCallback(void (*callback)(std::vector<uint8_t>& data));

// Milliseconds the last server frame spent in the sgame module, for "com_speeds".
extern int serverGameMsec;
