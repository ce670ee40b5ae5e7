// The configstring table: index 0 is the server info, 1 the system info, the rest the sgame's.
#pragma once

#include <string>

struct client_t;

// Null means empty; an index outside 0..1023 drops.
void SV_SetConfigstring(int index, const char* text);
// Sends every modified configstring to the clients that have the gamestate.
void SV_UpdateConfigstrings();
// Sends one configstring as reliable commands: "cs", or "bcs0"/"bcs1"/"bcs2" pieces when long.
void SV_SendConfigstring(int index, client_t& client);
