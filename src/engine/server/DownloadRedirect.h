// Sending a downloading client to an HTTP package server instead of streaming the file. The
// client's reports on that download ("wwwdl", SV_WWWDownload) are declared with the other download
// commands in Downloads.h. Main thread only.
#pragma once

struct client_t;
struct msg_t;

// With "sv_wwwDownload" on, writes the redirect for the package the client asked for. False when
// the package must be streamed (or refused) instead.
bool SV_WriteDownloadRedirect(client_t& client, msg_t* message);
