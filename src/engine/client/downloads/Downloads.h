// The packages a gamestate names that the client does not have, fetched before the level loads,
// and the step that loads the level once nothing is missing. Main thread only.
#pragma once

struct msg_t;

// Starts the next download of clc.downloadList, or completes.
//
// FIXME: until package downloads exist, a missing package ends the connection with a drop that
// names every package missing.
void CL_NextDownload();
// A download block of a server message (svc_download), read whole.
//
// FIXME: until package downloads exist nothing is ever requested: every block is answered with
// "stopdl".
void CL_ParseDownload(msg_t* message);
// Ends the download phase: the level loads in fresh subsystems (states CA_LOADING, CA_PRIMED) and
// the server is told at once.
void CL_DownloadsComplete();
