// What the engine's initialisation, frame loop, event loop, drop handling and shutdown call and
// read of the client. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/client/avi/AviCapture.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/connection/Connection.h"
#include "engine/client/connection/ServerPackets.h"
#include "engine/client/demo/record/DemoRecord.h"
#include "engine/client/downloads/Downloads.h"
#include "engine/client/identity/IdentityKey.h"
#include "engine/client/packets/ReliableCommands.h"
#include "engine/client/state/ClientState.h"
#include "engine/client/subsystems/ClientSubsystems.h"

// Registers the client's cvars and commands, loads the identity key and sets "cl_running".
void CL_Init();
// One client frame of msec milliseconds (of the capture's frame length while a video is captured):
// the connection's checks, the user command and packet, the handshake, the server time, the
// screen, audio, the Mumble link and the console.
void CL_Frame(int msec);
// Hands the bot debug-draw bytes of the server's game to the renderer, or drops them when none
// runs; data is left empty.
void CL_SetBotDebugDrawStream(std::vector<uint8_t>& data);

// Releases the records of the cvars CL_Init registered (the pedantic shutdown); the client's
// cvar_t pointers are invalid afterwards.
void CL_ReleaseCvars();
