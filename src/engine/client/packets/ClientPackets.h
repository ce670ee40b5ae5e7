// The client's packets to its server: the acknowledgements, every unacknowledged client command
// and the latest user commands, delta-coded and repeated over the last packets to ride out loss;
// and the rule for how often one leaves. Main thread only.
#pragma once

struct msg_t;
struct usercmd_t;

// Builds and sends one packet now.
void CL_WritePacket();
void CL_WritePacketUnlessDemo();
// The client step of every frame: a packet when one is due.
void CL_SendCmd();

// One user command against the one before it (the first against an all-zero command).
void MSG_WriteDeltaUsercmd(msg_t* message, const usercmd_t& from, const usercmd_t& to);
