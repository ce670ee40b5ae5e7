// Client commands for the server: queued numbered, and repeated in every packet until the server
// acknowledges them. Main thread only.
#pragma once

// Queues the text without its leading control characters and blanks; nothing when that leaves
// nothing. The 257th unacknowledged command drops the connection ("Client command overflow").
void CL_AddReliableCommand(const char* command);
// "cmd": its arguments, each escaped, as one command for the server.
void CL_ForwardToServer_f();
