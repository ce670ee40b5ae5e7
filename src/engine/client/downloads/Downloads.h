// The packages a gamestate names that the client does not have, fetched before the level loads:
// in blocks inside the server's messages, or over HTTP when the server redirects the client to a
// package server; and the step that loads the level once nothing is missing. Main thread only.
#pragma once

#include <vector>

#include "engine/filesystem/BasePaks.h"

struct msg_t;

// The gamestate's part, given the packages it lacks: those fetched over HTTP that still do not
// match are deleted and remembered, then clc.downloadList is rebuilt. A name that cannot be a
// file in "pkg/" drops ("Invalid package name %s") before anything is asked or written.
void CL_BuildDownloadList(const std::vector<FS::MissingPak>& missing);
// Starts the next download of clc.downloadList, or completes.
void CL_NextDownload();
// A download block of a server message (svc_download), read whole.
void CL_ParseDownload(msg_t* message);
// Ends the download phase: after a download the packages are reloaded and the server is told
// ("donedl"); otherwise the level loads in fresh subsystems (states CA_LOADING, CA_PRIMED) and the
// server is told at once.
void CL_DownloadsComplete();
// Forgets the names of the current download and whether anything was fetched.
void CL_ClearDownloadInfo();
// The per-frame step of an HTTP download (state CA_DOWNLOADING with clc.wwwDownload set).
void CL_WWWDownload();
// Ends the HTTP transfers, if any.
void DL_StopDownload();
// Ends the HTTP transfers and releases libcurl.
void DL_Shutdown();
