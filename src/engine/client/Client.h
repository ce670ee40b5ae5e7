// What the engine's initialisation, frame loop, event loop, drop handling and shutdown call and
// read of the client.
//
// FIXME: the client is not built yet. These entry points have their real signatures and do the
// least their callers rely on: CL_Init registers every cvar and command the client owns, the
// client stays disconnected, and nothing is drawn or sent.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/network/NetAddress.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/gl/GLConfig.h"

struct msg_t;

enum connstate_t : int {
  CA_UNINITIALIZED = 0,
  CA_DISCONNECTED = 1,
  CA_CONNECTING = 2,
  CA_CHALLENGING = 3,  // sending "connect"
  CA_CONNECTED = 4,    // waiting for the gamestate
  CA_DOWNLOADING = 5,
  CA_LOADING = 6,
  CA_PRIMED = 7,
  CA_ACTIVE = 8,
};

// Bits of clientStatic_t::keyCatchers: who receives key and mouse input.
constexpr int KEYCATCH_CONSOLE = 0x1;
constexpr int KEYCATCH_CGAME = 0x4;

// The client state that survives connections.
struct clientStatic_t {
  connstate_t state;
  int keyCatchers;
  int realtime;
  int frametime;
  int framecount;
  // The renderer runs; CL_StartSubsystems starts it only when it does not.
  bool rendererStarted;
  // What the renderer reported at its start.
  GLConfig glconfig;
  GLConfigExt glconfig2;
};
extern clientStatic_t cls;

// The state of the current connection.
struct clientConnection_t {
  bool demoplaying;
};
extern clientConnection_t clc;

// The renderer's entry points while the renderer runs; empty otherwise.
extern refexport_t re;

void CL_Init();
void CL_Frame(int msec);
// Prepares the local client for a map its own listen server is about to start.
void CL_MapLoading();
// A packet for the client: from the network while no server runs, or from the loopback.
void CL_PacketEvent(const netadr_t& from, msg_t* message);

void CL_Disconnect(bool showMainMenu);
// Stops all sounds and the renderer and clears the hunk.
void CL_ShutdownAndClearHunk();
// Starts the renderer unless it runs (nothing while "cl_running" is 0), then audio. A renderer
// that cannot start is fatal.
void CL_StartSubsystems();
// Hands the bot debug-draw bytes of the server's game to the renderer, or drops them when none
// runs; data is left empty.
void CL_SetBotDebugDrawStream(std::vector<uint8_t>& data);
void CL_ShutdownCGame();
void CL_SendDisconnect();
void CL_StopRecord();
bool CL_VideoRecording();
void CL_CloseAVI();
void DL_Shutdown();
// Sends a command to the server reliably.
void CL_AddReliableCommand(const char* command);
void CL_LoadRSAKeys();
// Releases the records of the cvars CL_Init registered (the pedantic shutdown); the client's
// cvar_t pointers are invalid afterwards.
void CL_ReleaseCvars();
// Clears the whole client state (disconnected, time 0).
void CL_ClearState();
