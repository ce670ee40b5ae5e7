#include "engine/server/ClientPackets.h"

void SV_UserMove(client_t&, msg_t*, bool) {}
bool SV_ClientCommand(client_t&, msg_t*, bool) { return false; }
