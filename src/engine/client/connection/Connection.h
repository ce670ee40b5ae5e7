// The client's connection to a server: "connect", "reconnect", "disconnect" and "clientinfo",
// leaving a server, the local player's hand-over to its own listen server, and the duties of every
// frame (the user information resent, a silent server timed out). Main thread only.
#pragma once

void CL_Connect_f();
void CL_Reconnect_f();
// Leaves the game through a drop without error ("Disconnecting.").
[[noreturn]] void CL_Disconnect_f();
void CL_Clientinfo_f();

// Leaves the current server and returns to CA_DISCONNECTED with a cgame module for the menus;
// resetCheats also forces "sv_cheats" to "1". Every step runs even when one drops; the first drop
// is passed on at the end.
void CL_Disconnect(bool resetCheats);
// Tells the server goodbye: "disconnect" and three packets, while connected.
void CL_SendDisconnect();
// Run by the listen server's map start: the local player connects to it over the loopback, or
// stays connected and waits for the next gamestate.
void CL_MapLoading();

// From CA_CHALLENGING on: a changed user information goes to the server as "userinfo".
void CL_CheckUserinfo();
// From CA_CONNECTED on: the sixth frame in a row beyond "cl_timeout" drops the connection.
void CL_CheckTimeout();
