#include "engine/server/ClientConnect.h"

void SVC_DirectConnect(const netadr_t&, const Cmd::Args&) {}
void SV_UserinfoChanged(client_t&) {}
void SV_UserinfoCommand(client_t&, const Cmd::Args&) {}
void SV_DisconnectCommand(client_t&, const Cmd::Args&) {}
void SV_SendClientGameState(client_t&) {}
