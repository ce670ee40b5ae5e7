// What a client's sequenced packets carry: acknowledgements, reliable client commands and user
// commands.
#pragma once

struct client_t;
struct msg_t;

// Reads and runs the user commands of a move; delta tells whether the client wants the next
// snapshot delta-coded.
void SV_UserMove(client_t& client, msg_t* message, bool delta);
// Reads and executes one client command; false means stop reading this message.
bool SV_ClientCommand(client_t& client, msg_t* message, bool premaprestart);
