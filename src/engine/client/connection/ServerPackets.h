// What servers send the client: out-of-band answers, and the sequenced server messages of the
// connected server (the gamestate, server commands and snapshots), and the server time the client
// derives from the snapshots. A malformed message ends the connection through a drop, never more.
// Main thread only.
#pragma once

struct msg_t;
struct netadr_t;

// Every packet for the client, from the network or the loopback queue.
void CL_PacketEvent(const netadr_t& from, msg_t* message);
void CL_ConnectionlessPacket(const netadr_t& from, msg_t* message);
// A sequenced message positioned after its netchan header.
void CL_ParseServerMessage(msg_t* message);
void CL_ParseGamestate(msg_t* message);
void CL_ParseSnapshot(msg_t* message);
// Applies configstring 1, the system information: the server id, the server's packages (unless
// a local server runs) and the system-information cvars. True when packages are missing.
bool CL_SystemInfoChanged();
// "configstrings"
void CL_Configstrings_f();
// "cl_shownet": 1 the size of every message; 2 and up every command and the decoders' traces; 3
// also every valid snapshot.
int CL_ShowNet();

// Once per frame: the first snapshot of a level, and the server time of the frame.
void CL_SetCGameTime();
