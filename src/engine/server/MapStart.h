// Starting a map ("map", "devmap"), restarting it ("map_restart") and ending the server.
#pragma once

#include <string>

// Starts the map from its package; a failure is a drop.
void SV_SpawnServer(std::string pakName, std::string mapName);
// Frees the configstrings and resets the per-map state.
void SV_ClearServer();
// "sv_maxclients" kept within minimum..64.
void SV_BoundMaxClients(int minimum);
void SV_MapRestart_f();
