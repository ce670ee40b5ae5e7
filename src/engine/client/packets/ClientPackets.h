// The client's packets to its server: the acknowledgements, every unacknowledged client command
// and the latest user commands, delta-coded and repeated over the last packets to ride out loss;
// and the rule for how often one leaves. Main thread only.
#pragma once

// Builds and sends one packet now.
void CL_WritePacket();
void CL_WritePacketUnlessDemo();
// The client step of every frame: a packet when one is due.
void CL_SendCmd();
