// Packages a connecting client lacks, sent in blocks over its connection or by an HTTP redirect.
#pragma once

#include "engine/core/Command.h"

struct client_t;
struct msg_t;

// Adds a redirect, an error or the due blocks to a message being built for the client.
void SV_WriteDownloadToClient(client_t& client, msg_t* message);
// The start of an error block: no download any more. The caller writes the text for the player.
void SV_WriteDownloadError(client_t& client, msg_t* message);
// Closes the file and frees the window; the client downloads nothing any more.
void SV_CloseDownload(client_t& client);

// The client commands "download", "nextdl", "stopdl", "donedl" and "wwwdl".
void SV_DownloadCommand(client_t& client, const Cmd::Args& args);
void SV_NextDownloadCommand(client_t& client, const Cmd::Args& args);
void SV_StopDownloadCommand(client_t& client, const Cmd::Args& args);
void SV_DoneDownloadCommand(client_t& client, const Cmd::Args& args);
void SV_WWWDownload(client_t& client, const Cmd::Args& args);
