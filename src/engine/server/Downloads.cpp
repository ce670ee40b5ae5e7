#include "engine/server/Downloads.h"

#include "engine/server/ClientConnect.h"
#include "engine/server/ServerState.h"

void SV_CloseDownload(client_t& client) {
  client.downloadFile.reset();
  client.downloadName[0] = '\0';
  for (auto& block : client.downloadBlocks) block.reset();
}

// FIXME: package downloads come with their own code; until then nothing is offered.
void SV_WriteDownloadToClient(client_t&, msg_t*) {}
void SV_DownloadCommand(client_t& client, const Cmd::Args&) { SV_CloseDownload(client); }
void SV_NextDownloadCommand(client_t&, const Cmd::Args&) {}
void SV_StopDownloadCommand(client_t& client, const Cmd::Args&) { SV_CloseDownload(client); }
void SV_DoneDownloadCommand(client_t& client, const Cmd::Args&) {
  if (client.state != CS_ACTIVE) SV_SendClientGameState(client);
}
void SV_WWWDownload(client_t&, const Cmd::Args&) {}
