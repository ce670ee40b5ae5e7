// The handshake the client repeats until its server answers: "getchallenge" while connecting,
// then the "connect" request with the user information and the identity key. Main thread only.
#pragma once

// Sends the next handshake packet when one is due (3 seconds after the last, or at once after
// connectTime was set to -99999).
void CL_CheckForResend();
